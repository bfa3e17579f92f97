#include "utils/country_flags.h"

#include "utils/country_utils.h"

namespace mv {

QString CountryFlags::countryCode(const QString &nodeName) const {
    return CountryUtils::getCountryCode(nodeName);
}

QUrl CountryFlags::flagSource(const QString &nodeName) const {
    return CountryUtils::flagSource(nodeName);
}

bool CountryFlags::isAutoSelection(const QString &nodeName) const {
    return CountryUtils::isAutoSelection(nodeName);
}

QUrl CountryFlags::fallbackSource() const {
    return CountryUtils::fallbackFlagSource();
}

} // namespace mv
