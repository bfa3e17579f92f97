#include "utils/country_utils.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

namespace mv {

namespace {

Q_LOGGING_CATEGORY(lcCountry, "marovane.country")

const QString kFlagFolder = QStringLiteral("assets/images/country/flags/");
const QString kTableResource = QStringLiteral(":/assets/data/countries.json");
const QString kFallbackCode = QStringLiteral("un");

bool isLatinLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isTwoLetterCode(const QString &code) {
    return code.size() == 2 &&
           std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

// How one name of the table is looked for in a node name.
struct NamePattern {
    QString text;
    bool wholeWord = false;
};

struct CompiledRow {
    QString code;
    std::vector<NamePattern> names;
};

// The table with the matching rule of each name worked out once.
struct CompiledTable {
    std::vector<CountryAlias> aliases;
    std::vector<CompiledRow> rows;
    QSet<QString> codes;
};

CountryTable loadTable() {
    QFile file(kTableResource);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcCountry) << "country table missing from the resources:" << kTableResource;
        return {};
    }
    try {
        CountryTable table = fromJsonText<CountryTable>(file.readAll().toStdString());
        // Matching works on lower case; codes that are not two letters cannot name a flag.
        std::erase_if(table.aliases, [](CountryAlias &a) {
            a.alias = a.alias.toLower();
            a.code = a.code.toLower();
            return a.alias.isEmpty() || !isTwoLetterCode(a.code);
        });
        std::erase_if(table.countries, [](CountryRow &row) {
            row.code = row.code.toLower();
            for (QString &name : row.names)
                name = name.toLower();
            return !isTwoLetterCode(row.code);
        });
        return table;
    } catch (const DecodeError &e) {
        qCCritical(lcCountry) << "country table unreadable:" << e.what();
        return {};
    }
}

const CompiledTable &compiled() {
    static const CompiledTable table = [] {
        CompiledTable out;
        const CountryTable &source = CountryUtils::table();
        out.aliases = source.aliases;
        for (const CountryRow &row : source.countries) {
            CompiledRow compiledRow{row.code, {}};
            for (const QString &name : row.names) {
                if (name.isEmpty()) continue;
                const bool chinese = CountryUtils::isChinese(name);
                // Two Latin letters are a code, looked for in step 4; short
                // abbreviations ("usa") must stand alone, or "Busan" would be us.
                if (!chinese && name.size() <= 2) continue;
                compiledRow.names.push_back({name, !chinese && name.size() <= 3});
            }
            out.codes.insert(row.code);
            out.rows.push_back(std::move(compiledRow));
        }
        return out;
    }();
    return table;
}

// The code of the first flag emoji in the text: two regional-indicator
// letters (U+1F1E6–U+1F1FF), each a surrogate pair. Flags in a run are read
// pair by pair from the run's start.
QString flagEmojiCode(QStringView text) {
    auto indicatorAt = [&](qsizetype i) -> int {
        if (i + 1 >= text.size()) return -1;
        if (text[i].unicode() != 0xD83C) return -1;
        const char16_t low = text[i + 1].unicode();
        return low >= 0xDDE6 && low <= 0xDDFF ? low - 0xDDE6 : -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int first = indicatorAt(i);
        if (first < 0) continue;
        const int second = indicatorAt(i + 2);
        if (second < 0) {
            i += 1; // a lone indicator letter
            continue;
        }
        return QString(QChar(u'a' + first)) + QChar(u'a' + second);
    }
    return {};
}

} // namespace

bool CountryUtils::isChinese(QStringView text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5; });
}

bool CountryUtils::containsWholeWord(QStringView text, QStringView key) {
    if (key.isEmpty()) return false;
    for (qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(key, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + key.size();
        const bool startFree = at == 0 || !isLatinLetter(text[at - 1]);
        const bool endFree = end == text.size() || !isLatinLetter(text[end]);
        if (startFree && endFree) return true;
    }
    return false;
}

const CountryTable &CountryUtils::table() {
    static const CountryTable table = loadTable();
    return table;
}

QString CountryUtils::getCountryCode(const QString &nodeName) {
    const CompiledTable &table = compiled();
    const QString t = nodeName.toLower();

    // 1. A flag the name already carries is the plainest statement of its country.
    if (const QString emoji = flagEmojiCode(t); !emoji.isEmpty() && table.codes.contains(emoji)) return emoji;

    // 2. Aliases, as whole words ("Bengaluru" holds "eng" but is not England).
    for (const CountryAlias &a : table.aliases)
        if (containsWholeWord(t, a.alias)) return a.code;

    // 3. The longest name wins: "nigeria" over "niger", "南苏丹" over "苏丹".
    const CompiledRow *best = nullptr;
    qsizetype bestLength = 0;
    for (const CompiledRow &row : table.rows) {
        for (const NamePattern &name : row.names) {
            if (name.text.size() <= bestLength) continue;
            const bool found = name.wholeWord ? containsWholeWord(t, name.text) : t.contains(name.text);
            if (!found) continue;
            best = &row;
            bestLength = name.text.size();
        }
    }
    if (best) return best->code;

    // 4. A code of the table as a whole word.
    for (const CompiledRow &row : table.rows)
        if (containsWholeWord(t, row.code)) return row.code;

    // 5. "[xx]", taken as written even outside the table.
    for (qsizetype at = t.indexOf(u'['); at >= 0 && at + 3 < t.size(); at = t.indexOf(u'[', at + 1)) {
        if (isLatinLetter(t[at + 1]) && isLatinLetter(t[at + 2]) && t[at + 3] == u']')
            return t.mid(at + 1, 2);
    }
    return kFallbackCode;
}

QString CountryUtils::flagPathForCode(const QString &code) {
    return kFlagFolder + code + QStringLiteral(".png");
}

QString CountryUtils::getCountryFlagPath(const QString &nodeName) {
    return flagPathForCode(getCountryCode(nodeName));
}

bool CountryUtils::hasFlagImage(const QString &code) {
    return isTwoLetterCode(code) && QFile::exists(u':' + QChar(u'/') + flagPathForCode(code));
}

QUrl CountryUtils::fallbackFlagSource() {
    return QUrl(QStringLiteral("qrc:/") + flagPathForCode(kFallbackCode));
}

QUrl CountryUtils::flagSource(const QString &nodeName) {
    const QString code = getCountryCode(nodeName);
    if (!hasFlagImage(code)) return fallbackFlagSource();
    return QUrl(QStringLiteral("qrc:/") + flagPathForCode(code));
}

bool CountryUtils::isAutoSelection(const QString &nodeName) {
    return nodeName.contains(QStringLiteral("自动连接")) ||
           nodeName.contains(QStringLiteral("auto"), Qt::CaseInsensitive);
}

} // namespace mv
