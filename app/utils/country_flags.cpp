/*
 * Offers the CountryUtils lookups to QML; flagSource() alone remembers its answers, as each lookup
 * searches the country table.
 */
#include "utils/country_flags.h"

#include "utils/country_utils.h"

namespace mv {

QString CountryFlags::countryCode(const QString &nodeName) const {
    return CountryUtils::getCountryCode(nodeName);
}

QUrl CountryFlags::flagSource(const QString &nodeName) const {
    const auto known = m_sources.constFind(nodeName);
    if (known != m_sources.cend()) return *known;
    // Emptied whole before the insert, so names still in use are simply looked up again.
    if (m_sources.size() >= kRemembered) m_sources.clear();
    const QUrl source = CountryUtils::flagSource(nodeName);
    m_sources.insert(nodeName, source);
    return source;
}

bool CountryFlags::isAutoSelection(const QString &nodeName) const {
    return CountryUtils::isAutoSelection(nodeName);
}

QUrl CountryFlags::fallbackSource() const {
    return CountryUtils::fallbackFlagSource();
}

} // namespace mv
