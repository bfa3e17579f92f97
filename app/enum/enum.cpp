/*
 * Converts group kinds to their names in core reports and to and from their spelling in profile
 * files, walking the enumeration's own value table.
 */
#include "enum/enum.h"

namespace mv {

QStringList groupTypeValueList() {
    QStringList out;
    for (auto t : enumValues<GroupType>()) {
        const QString text = enumText(t);
        // "GroupType.URLTest" becomes "URLTest".
        out << text.mid(text.lastIndexOf(u'.') + 1);
    }
    return out;
}

std::string_view groupTypeConfigName(GroupType t) {
    switch (t) {
    case GroupType::Selector:
        return "select";
    case GroupType::URLTest:
        return "url-test";
    case GroupType::Fallback:
        return "fallback";
    case GroupType::LoadBalance:
        return "load-balance";
    case GroupType::Relay:
        return "relay";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

GroupType parseProfileGroupType(const QString &text) {
    // Only the configuration spelling matches: "url-test" is found, while "URLTest" and empty text
    // end in the throw.
    for (auto t : enumValues<GroupType>())
        if (text == QLatin1String(groupTypeConfigName(t).data(), qsizetype(groupTypeConfigName(t).size())))
            return t;
    throw UnimplementedError(QStringLiteral("unimplemented group type \"%1\"").arg(text));
}

} // namespace mv
