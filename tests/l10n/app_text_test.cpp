/*
 * Checks how Chinese source texts are looked up and filled in for a locale, and how system
 * languages and a stored setting are turned into the locale the app uses. Most checks are tables:
 * a _data function declares columns and rows, and Qt Test runs the function of the same name once
 * per row, where QFETCH must name the same columns and types. Loading a locale or applying a
 * setting changes state shared by the whole process, so the tests that read the loaded locale set
 * it themselves first.
 */
#include "l10n_tests.h"

#include "l10n/app_localizations.h"
#include "l10n/app_text.h"

#include <QTest>

using namespace mv;

// Lets std::optional<QString> travel through QVariant as a column of migratePreference. The macro
// belongs outside any namespace and ahead of the first use of the type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Comparing names instead of LocaleParts makes a failed QCOMPARE print both locales as text.
QString tag(const LocaleParts &locale) {
    return localeName(locale);
}

QList<LocaleParts> locales(const QStringList &tags) {
    QList<LocaleParts> out;
    for (const QString &t : tags)
        out << *localeFromTag(t);
    return out;
}

} // namespace

// The Chinese text itself is the lookup key. English and Russian have wordings of their own, the
// Central Asian languages in the rows share the Russian one, other languages get English, and
// Chinese locales get the key back.
void AppTextTest::appTextByLocale_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    const QString home = QStringLiteral("首页");
    QTest::newRow("en") << home << "en"
                        << "Home";
    QTest::newRow("ru") << home << "ru"
                        << "Главная";
    QTest::newRow("ja shows English") << home << "ja"
                                      << "Home";
    QTest::newRow("fr_FR shows English") << home << "fr_FR"
                                         << "Home";
    QTest::newRow("zh_CN") << home << "zh_CN" << home;
    QTest::newRow("zh_TW") << home << "zh_TW" << home;
    QTest::newRow("zh-Hant-TW") << home << "zh-Hant-TW" << home;
    QTest::newRow("zh") << home << "zh" << home;
    QTest::newRow("kk_KZ reads ru") << home << "kk_KZ"
                                    << "Главная";
    QTest::newRow("ky reads ru") << home << "ky"
                                 << "Главная";
    QTest::newRow("uz-UZ reads ru") << home << "uz-UZ"
                                    << "Главная";
    QTest::newRow("tg reads ru") << home << "tg"
                                 << "Главная";
    QTest::newRow("tk reads ru") << home << "tk"
                                 << "Главная";
    QTest::newRow("empty name") << home << ""
                                << "Home";
    // The piece before the underscore is the language. It is empty here, so the region RU alone
    // does not select Russian.
    QTest::newRow("empty first piece") << home << "_RU"
                                       << "Home";
    // A text without a translation comes back unchanged, so a missing entry shows Chinese and not
    // an empty label.
    QTest::newRow("unknown text, en") << "这句话不在词表里"
                                      << "en"
                                      << "这句话不在词表里";
    QTest::newRow("unknown text, ru") << "这句话不在词表里"
                                      << "ru"
                                      << "这句话不在词表里";
    // Rows whose later wording replaced an earlier one.
    QTest::newRow("rule mode en") << "代理模式"
                                  << "en"
                                  << "Rule-based mode";
    QTest::newRow("rule mode ru") << "代理模式"
                                  << "ru"
                                  << "По правилам";
    QTest::newRow("global mode ru") << "全局模式"
                                    << "ru"
                                    << "Весь трафик";
    QTest::newRow("data remaining") << "剩余流量"
                                    << "en"
                                    << "Data remaining";
    QTest::newRow("invite code ru") << "邀请码"
                                    << "ru"
                                    << "Код";
    QTest::newRow("bullet kept") << "• Marovane币兑换后不可退款"
                                 << "en"
                                 << "• Coin redemptions are non-refundable.";
    QTest::newRow("product name") << "关于Marovane"
                                  << "ru"
                                  << "О Marovane";
}

void AppTextTest::appTextByLocale() {
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // The locale travels with the call here. followsLoadedLocale leaves it out and gets the loaded
    // one.
    QCOMPARE(appText(text, {locale, {}}), expected);
}

// Placeholders are filled after the translation is chosen and are matched by name. Names without a
// parameter stay visible in braces, and parameters without a placeholder are ignored.
void AppTextTest::placeholders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("expected");
    const QString updated = QStringLiteral("更新时间：{date}");
    QTest::newRow("filled") << updated << "en" << QVariantMap{{"date", "2024-05-01"}}
                            << "Updated: 2024-05-01";
    QTest::newRow("missing stays") << updated << "en" << QVariantMap{} << "Updated: {date}";
    // A key that is present with a null or invalid value erases the placeholder, unlike a missing
    // key, which leaves {date} standing.
    QTest::newRow("null is nothing") << updated << "en" << QVariantMap{{"date", QVariant::fromValue(nullptr)}}
                                     << "Updated: ";
    QTest::newRow("invalid is nothing")
        << updated << "en" << QVariantMap{{"date", QVariant()}} << "Updated: ";
    // Inserted values are not scanned again, so a value that looks like a placeholder is shown
    // literally and can't set off another replacement.
    QTest::newRow("not searched again")
        << updated << "en" << QVariantMap{{"date", "{date}"}} << "Updated: {date}";
    QTest::newRow("source text for zh")
        << updated << "zh_CN" << QVariantMap{{"date", "5月1日"}} << "更新时间：5月1日";
    QTest::newRow("numbers") << "{days} 天"
                             << "ru" << QVariantMap{{"days", 30}} << "30 дн.";
    // The parameter "other" matches nothing and {value} has no parameter, yet the text around it
    // is still translated.
    QTest::newRow("unknown name kept") << "共 {value} 个套餐"
                                       << "en" << QVariantMap{{"other", 1}} << "Plans: {value}";
    // The Russian wording puts the day before the month: value=1 and value2=2 give "2.1", value3=3
    // and value4=4 give "4.3". Filling by position would give 1.2 – 3.4.
    QTest::newRow("reordered in ru") << "{value}月{value2}日-{value3}月{value4}日"
                                     << "ru"
                                     << QVariantMap{{"value", 1}, {"value2", 2}, {"value3", 3}, {"value4", 4}}
                                     << "2.1 – 4.3";
    // A name can't start with a digit or contain a space. {1a} and {a b} therefore stay as text
    // although parameters with those exact names are passed.
    QTest::newRow("digit-led name is text")
        << "{1a} {a b} {a}"
        << "zh_CN" << QVariantMap{{"1a", "x"}, {"a b", "y"}, {"a", "z"}} << "{1a} {a b} z";
    // The first brace never forms a valid name, so it stays as text and the search goes on behind
    // it: "{a " is kept and the following {a} becomes "!".
    QTest::newRow("unclosed brace") << "{a {a}"
                                    << "en" << QVariantMap{{"a", "!"}} << "{a !";
    QTest::newRow("untranslated text filled") << "未收录{name}"
                                              << "en" << QVariantMap{{"name", "Bob"}} << "未收录Bob";
}

void AppTextTest::placeholders() {
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(QVariantMap, params);
    QFETCH(QString, expected);
    QCOMPARE(appText(text, {locale, params}), expected);
}

void AppTextTest::followsLoadedLocale() {
    AppLocalizations::load({QStringLiteral("ru"), {}, {}});
    QCOMPARE(appText(QStringLiteral("我的")), QStringLiteral("Профиль"));
    // Japanese is a locale the app can load, but this lookup has no Japanese wording and answers
    // in English.
    AppLocalizations::load({QStringLiteral("ja"), {}, {}});
    QCOMPARE(appText(QStringLiteral("我的")), QStringLiteral("Account"));
    AppLocalizations::load({QStringLiteral("zh"), {}, QStringLiteral("CN")});
    QCOMPARE(appText(QStringLiteral("我的")), QStringLiteral("我的"));
}

void AppTextTest::contextTr() {
    // Russian is loaded so that the two cases below differ: an English answer can then only come
    // from the scope.
    AppLocalizations::load({QStringLiteral("ru"), {}, {}});
    const QVariantMap params{{QStringLiteral("time"), QStringLiteral("10:00")}};
    // Without a scope: the loaded locale.
    QCOMPARE(ClientTextContext{}.tr(QStringLiteral("最近活动：{time}"), params),
             QStringLiteral("Последняя активность: 10:00"));
    // With a scope: the scope's locale.
    const ClientTextContext english{LocaleParts{QStringLiteral("en"), {}, QStringLiteral("US")}};
    QCOMPARE(english.tr(QStringLiteral("最近活动：{time}"), params), QStringLiteral("Last active: 10:00"));
}

// The list is walked in the user's order and the first language the app can serve wins. With
// de_DE, ja_JP the German entry is skipped and ja is taken; if none fits, the result is en.
void AppTextTest::resolveLocales_data() {
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first served language") << QStringList{"de_DE", "ja_JP"} << "ja";
    QTest::newRow("none served") << QStringList{"de_DE", "fr_FR"} << "en";
    QTest::newRow("traditional Chinese") << QStringList{"zh_Hant_TW"} << "zh_CN";
    // Kazakh counts as served through Russian, so it wins here over the English entry behind it.
    QTest::newRow("read as Russian first") << QStringList{"kk_KZ", "en_US"} << "ru";
    QTest::newRow("region dropped") << QStringList{"en-GB", "ru"} << "en";
    QTest::newRow("empty") << QStringList{} << "en";
}

void AppTextTest::resolveLocales() {
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);
    QCOMPARE(tag(resolveAppLocales(locales(preferred))), expected);
    // No list at all must give the same locale as an empty list.
    if (preferred.isEmpty()) QCOMPARE(tag(resolveAppLocales(std::nullopt)), expected);
}

void AppTextTest::resolveOneLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en_GB") << "en_GB"
                           << "en";
    // "in" is the old code for Indonesian, which the app does not serve, so English is used.
    QTest::newRow("deprecated in is Indonesian") << "in"
                                                 << "en";
    QTest::newRow("zh_Hant_TW") << "zh_Hant_TW"
                                << "zh_CN";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "ja";
    QTest::newRow("tg_TJ") << "tg_TJ"
                           << "ru";
    QTest::newRow("upper-case language") << "RU"
                                         << "ru";
    QTest::newRow("de") << "de"
                        << "en";
}

void AppTextTest::resolveOneLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(tag(resolveAppLocale(localeFromTag(locale))), expected);
    // Does not depend on the row: an absent locale resolves to English.
    QCOMPARE(tag(resolveAppLocale(std::nullopt)), QStringLiteral("en"));
}

// Only the languages read as Russian are rewritten. Other stored values stay as they are, even
// zh_TW, which resolves to zh_CN, and de, which has no texts. An absent setting stays absent, so
// following the system is not turned into a fixed choice.
void AppTextTest::migratePreference_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<std::optional<QString>>("kept");
    using S = std::optional<QString>;
    QTest::newRow("kk_KZ") << S("kk_KZ") << S("ru");
    QTest::newRow("tk-TM") << S("tk-TM") << S("ru");
    QTest::newRow("uz") << S("uz") << S("ru");
    QTest::newRow("zh_CN") << S("zh_CN") << S("zh_CN");
    QTest::newRow("zh_TW") << S("zh_TW") << S("zh_TW");
    QTest::newRow("de") << S("de") << S("de");
    QTest::newRow("ja") << S("ja") << S("ja");
    QTest::newRow("absent") << S() << S();
}

void AppTextTest::migratePreference() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(std::optional<QString>, kept);
    QCOMPARE(migrateAppLocalePreference(stored), kept);
}

void AppTextTest::chooseAndShowSetting() {
    // Kazakh comes first, so following this system list means Russian, which no explicit setting
    // below asks for.
    const QList<LocaleParts> system = locales({QStringLiteral("kk_KZ"), QStringLiteral("en_US")});
    QCOMPARE(tag(chooseAppLocale(std::nullopt, system)), QStringLiteral("ru"));
    QCOMPARE(tag(chooseAppLocale(QStringLiteral("ja"), system)), QStringLiteral("ja"));
    QCOMPARE(tag(chooseAppLocale(QStringLiteral("zh_TW"), system)), QStringLiteral("zh_CN"));
    // A stored name that fits no language gives English. It does not fall back to the system list,
    // which would give ru.
    QCOMPARE(tag(chooseAppLocale(QStringLiteral("a_b_c_d"), system)), QStringLiteral("en"));

    // Loads English for the whole process, and the display names below depend on it.
    applyLanguageSetting(QStringLiteral("en"), system);
    QCOMPARE(appLocalizations().stop(), QStringLiteral("Stop"));
    // A language is named in its own script whatever locale is loaded, while the label for
    // following the system is translated.
    QCOMPARE(languageSettingDisplayName(QStringLiteral("ru")), QStringLiteral("Русский"));
    QCOMPARE(languageSettingDisplayName(std::nullopt), QStringLiteral("System default"));
    // A setting the app has no language for is shown as the system default.
    QCOMPARE(languageSettingDisplayName(QStringLiteral("de")), QStringLiteral("System default"));
    // Without a setting the system list decides, kk_KZ leads to Russian, and the same label now
    // reads in Russian.
    applyLanguageSetting(std::nullopt, system);
    QCOMPARE(languageSettingDisplayName(std::nullopt), QStringLiteral("Как в системе"));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_l10n_tests.cpp"
