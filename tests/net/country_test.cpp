/*
 * Checks how a free-form node name becomes a country code, and how that code becomes a flag image.
 * QtTest runs countryCode and wholeWord once per row of their _data functions, which pin the
 * matching rules case by case. flagImages and tableIsSound walk the whole country table instead,
 * so a row added there is checked without a new test case here. The tests share no state and can
 * run in any order.
 */
#include "net_tests.h"

#include "utils/country_flags.h"
#include "utils/country_utils.h"

#include <QImage>
#include <QSet>

using mv::CountryUtils;

void CountryTest::countryCode_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    const auto row = [](const char *tag, const QString &name, const char *code) {
        QTest::newRow(tag) << name << QString::fromLatin1(code);
    };
    // Chinese, English and code forms.
    row("chinese name", u"香港 01"_qs, "hk");
    // Upper-case input still gives the lower-case code, which is also the base name of the image
    // file.
    row("code with hyphen", u"HK-02"_qs, "hk");
    row("code before digits", u"HK01"_qs, "hk");
    row("english name", u"Hong Kong 3"_qs, "hk");
    row("code after chinese", u"日本jp"_qs, "jp");
    row("code in brackets", u"[SG] node"_qs, "sg");
    // A bracketed code is returned even though the table has no such row; the fallback to a real
    // image comes later, in flagSource.
    row("bracket code outside the table", u"relay [zz]"_qs, "zz");
    row("no country", u"Node 01"_qs, "un");
    row("empty", QString(), "un");
    // Aliases stand as whole words.
    row("alias uk", u"UK London"_qs, "gb");
    row("alias england", u"England-01"_qs, "gb");
    row("alias usa", u"USA 1"_qs, "us");
    row("alias inside a word", u"Bengaluru"_qs, "un");
    // "Busan" contains the letters "usa", so a plain substring search would place it in the United
    // States.
    row("abbreviation inside a word", u"Busan 01"_qs, "un");
    row("america", u"america-east"_qs, "us");
    // The longest name wins.
    row("nigeria over niger", u"Nigeria 02"_qs, "ng");
    row("niger", u"Niger 01"_qs, "ne");
    // The shorter name hides inside the longer one: "Romania" contains "oman" and "Somalia"
    // contains "mali". Taking the first hit instead of the longest could return the wrong country.
    row("romania over oman", u"Romania"_qs, "ro");
    row("somalia over mali", u"Somalia"_qs, "so");
    row("south sudan", u"South Sudan"_qs, "ss");
    row("dominican republic", u"Dominican Republic"_qs, "do");
    row("papua new guinea", u"Papua New Guinea"_qs, "pg");
    row("south georgia", u"South Georgia"_qs, "gs");
    row("american samoa", u"American Samoa"_qs, "as");
    row("尼日利亚", u"尼日利亚 02"_qs, "ng");
    // Chinese has no spaces to separate words, so length has to decide here as well: 赤道几内亚
    // contains 几内亚, 南苏丹 contains 苏丹 and 印度尼西亚 contains 印度.
    row("赤道几内亚", u"赤道几内亚"_qs, "gq");
    row("南苏丹", u"南苏丹"_qs, "ss");
    row("索马里", u"索马里"_qs, "so");
    row("北马里亚纳群岛", u"北马里亚纳群岛"_qs, "mp");
    row("印度尼西亚", u"印度尼西亚 雅加达"_qs, "id");
    row("中国香港", u"中国香港 IPLC 01"_qs, "hk");
    row("中国台湾", u"中国台湾"_qs, "tw");
    // Two countries in one name.
    row("longer of two names", u"Japan - Hong Kong relay"_qs, "hk");
    // Both names are two characters long and 日本 comes first in the text, yet hk wins because its
    // table row is earlier. Reordering the table can therefore change results.
    row("equal lengths: earlier row", u"日本-香港 中转"_qs, "hk");
    // Length is compared across scripts: the 14 characters of "United Kingdom" beat the two of 美国.
    row("chinese and english", u"美国 United Kingdom"_qs, "gb");
    // A flag emoji already in the name.
    row("emoji", u"🇯🇵 Tokyo 01"_qs, "jp");
    row("emoji before another name", u"🇸🇬 via 香港"_qs, "sg");
    row("first of two emoji", u"🇭🇰🇯🇵"_qs, "hk");
    // Unlike a bracketed code, a flag without a table row is not passed through: the result is
    // "un", not "ac".
    row("emoji outside the table", u"🇦🇨 Ascension"_qs, "un");
}

void CountryTest::countryCode() {
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(CountryUtils::getCountryCode(name), code);
    // The path is relative, without ":/" or "qrc:/", and is built from the code alone, whether or
    // not such an image exists.
    QCOMPARE(CountryUtils::getCountryFlagPath(name), u"assets/images/country/flags/"_qs + code + u".png"_qs);
}

void CountryTest::wholeWord_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::newRow("alone") << u"hk"_qs << u"hk"_qs << true;
    QTest::newRow("ignoring case") << u"a HK b"_qs << u"hk"_qs << true;
    // A regular expression's \b would not do here, because it counts digits as word characters and
    // sees no boundary between "hk" and "01".
    QTest::newRow("digits separate") << u"hk01"_qs << u"hk"_qs << true;
    QTest::newRow("hyphens separate") << u"x-hk-y"_qs << u"hk"_qs << true;
    QTest::newRow("chinese separates") << u"香港hk节点"_qs << u"hk"_qs << true;
    QTest::newRow("letter before") << u"thk"_qs << u"hk"_qs << false;
    QTest::newRow("letter after") << u"hkg"_qs << u"hk"_qs << false;
    // The hit at index 1 is rejected because of the "t" before it, so the search has to go on to
    // the one at index 4.
    QTest::newRow("second occurrence") << u"thk hk"_qs << u"hk"_qs << true;
    QTest::newRow("absent") << u"jp"_qs << u"hk"_qs << false;
}

void CountryTest::wholeWord() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QCOMPARE(CountryUtils::containsWholeWord(text, key), found);
}

void CountryTest::flagImages() {
    // Every code of the table has a loadable image in the resources.
    QStringList missing;
    for (const auto &row : CountryUtils::table().countries) {
        const QImage image(u":/"_qs + CountryUtils::flagPathForCode(row.code));
        // Loading the image proves that the file decodes, and hasFlagImage must agree. Codes are
        // collected rather than failed one by one, so a single run names every gap.
        if (image.isNull() || !CountryUtils::hasFlagImage(row.code)) missing << row.code;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));

    // A code without an image shows the "un" image; QML sees the same through the helper.
    const QUrl un(u"qrc:/assets/images/country/flags/un.png"_qs);
    QCOMPARE(CountryUtils::fallbackFlagSource(), un);
    QVERIFY(!CountryUtils::hasFlagImage(u"zz"_qs));
    QCOMPARE(CountryUtils::flagSource(u"relay [zz]"_qs), un);
    QCOMPARE(CountryUtils::flagSource(u"Node 01"_qs), un);
    mv::CountryFlags helper;
    QCOMPARE(helper.flagSource(u"香港 01"_qs), QUrl(u"qrc:/assets/images/country/flags/hk.png"_qs));
    QCOMPARE(helper.countryCode(u"HK-02"_qs), u"hk"_qs);
    // Read by property name, as a QML binding does, so renaming the property fails here.
    QCOMPARE(helper.property("fallbackSource").toUrl(), un);
}

void CountryTest::autoSelection() {
    QVERIFY(CountryUtils::isAutoSelection(u"♻️ 自动连接"_qs));
    QVERIFY(CountryUtils::isAutoSelection(u"Auto Select"_qs));
    QVERIFY(CountryUtils::isAutoSelection(u"香港 AUTO"_qs));
    QVERIFY(!CountryUtils::isAutoSelection(u"香港 01"_qs));
    // 自动 alone is not enough, although the longer 自动连接 above is accepted.
    QVERIFY(!CountryUtils::isAutoSelection(u"自动"_qs));
}

void CountryTest::tableIsSound() {
    const auto &table = CountryUtils::table();
    // The exact size is pinned, so adding or removing a country means changing this number too.
    QCOMPARE(table.countries.size(), std::size_t(256));
    QSet<QString> codes;
    for (const auto &row : table.countries) {
        QVERIFY2(!codes.contains(row.code), qPrintable(row.code));
        codes.insert(row.code);
        // The first name of a row must be Chinese; the emptiness test comes first because first()
        // needs a non-empty list.
        QVERIFY2(!row.names.isEmpty() && CountryUtils::isChinese(row.names.first()), qPrintable(row.code));
        // The row's own Chinese and English names lead back to it.
        for (const QString &name : row.names)
            QCOMPARE(CountryUtils::getCountryCode(name), row.code);
    }
    // Runs after the loop above because it needs the complete set of codes: an alias must lead to
    // a country that has a row.
    for (const auto &alias : table.aliases)
        QVERIFY2(codes.contains(alias.code), qPrintable(alias.alias));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_net_tests.cpp"
