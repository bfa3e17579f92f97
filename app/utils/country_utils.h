#pragma once
// The country a node name speaks of, and the flag image that shows it.
//
// Node names say where their server stands in many ways: "香港 01", "HK-02",
// "Hong Kong 3", "🇯🇵 Tokyo", "[SG] node". The country table (codes, Chinese
// and English names) and the aliases are one data file in the library's
// resources (assets/data/countries.json).
#include "common/record.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace mv {

struct CountryAlias {
    QString alias;
    QString code;
    bool operator==(const CountryAlias &) const = default;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(CountryAlias, alias, code)

/// One row: a lower-case two-letter code and its names, Chinese first, then
/// English in lower case.
struct CountryRow {
    QString code;
    QStringList names;
    bool operator==(const CountryRow &) const = default;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(CountryRow, code, names)

struct CountryTable {
    std::vector<CountryAlias> aliases;
    std::vector<CountryRow> countries;
    bool operator==(const CountryTable &) const = default;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(CountryTable, aliases, countries)

class CountryUtils {
public:
    /// The lower-case two-letter code a node name speaks of; "un" when none.
    ///
    /// First answer wins:
    /// 1. a flag emoji (two regional-indicator letters) of a code in the table;
    /// 2. an alias ("uk", "eng", "england", "uae", "usa") standing as a whole word;
    /// 3. the longest country name the name contains (ties: the earlier row);
    ///    Latin names of three letters or fewer must stand as whole words;
    /// 4. a code of the table standing as a whole word ("HK-02", "jp1");
    /// 5. the first "[xx]" with two Latin letters, answered as written;
    /// 6. "un".
    /// A whole word has no Latin letter (a–z, A–Z) right before or after it;
    /// digits, blanks, hyphens and Chinese characters all separate words.
    static QString getCountryCode(const QString &nodeName);

    /// "assets/images/country/flags/<code>.png" for the name's code.
    static QString getCountryFlagPath(const QString &nodeName);
    /// "assets/images/country/flags/<code>.png".
    static QString flagPathForCode(const QString &code);
    /// The image of the name's flag as QML loads it ("qrc:/assets/…"); the
    /// "un" image when the library has no image for the code.
    static QUrl flagSource(const QString &nodeName);
    /// Whether the library carries an image for the code.
    static bool hasFlagImage(const QString &code);
    /// The fallback image ("un").
    static QUrl fallbackFlagSource();

    /// An automatic-selection entry ("自动连接", or "auto" in any case
    /// anywhere in the name) shows a globe instead of a flag.
    static bool isAutoSelection(const QString &nodeName);

    /// The table in use (read once from the resources).
    static const CountryTable &table();

    /// Whether `key` occurs in `text`, ignoring case, as a whole word.
    static bool containsWholeWord(QStringView text, QStringView key);
    /// Whether the text holds a character in U+4E00–U+9FA5.
    static bool isChinese(QStringView text);
};

} // namespace mv
