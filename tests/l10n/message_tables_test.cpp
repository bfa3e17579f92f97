/*
 * Checks how the loaded locale decides which message table the keyed texts come from.
 * AppLocalizations::load sets the default locale of the global MessageLookup, and the accessors
 * read through it, so a fresh instance answers in the locale loaded last. lookupLayer builds a
 * lookup of its own and leaves the global one alone. The other slots that compare texts load the
 * locale they need first, because each load stays in force after its slot ends.
 */
#include "l10n_tests.h"

#include "l10n/app_localizations.h"
#include "l10n/app_text.h"
#include "l10n/message_lookup.h"
#include "l10n/placeholders.h"
#include "support/test_context.h"

#include <QTest>

using namespace mv;

namespace {

// Leaving out the country passes an empty QString on, the case loadNaming pins down: such a locale
// is named by its language alone, so loc("ru") loads "ru".
LocaleParts loc(const QString &language, const QString &country = {}) {
    return {language, {}, country};
}

} // namespace

void MessageTablesTest::beforeFirstLoad() {
    // Nothing loaded yet: the app text layer shows the source text, and there
    // is no current instance.
    QVERIFY(!MessageLookup::global().defaultLocale());
    // The checks up to the exception must come before any accessor call: AppLocalizations{}.stop()
    // below sets the default locale, after which appText no longer hands this key back unchanged.
    QCOMPARE(appText(QStringLiteral("首页")), QStringLiteral("首页"));
    QVERIFY_THROWS_EXCEPTION(LocalizationUnavailableError, appLocalizations());

    // A keyed text read before any load gives English and pins "en_US".
    QCOMPARE(AppLocalizations{}.stop(), QStringLiteral("Stop"));
    // The read above did this as a side effect. appText follows the same default, so the key that
    // came back in Chinese a moment ago now gives "Home", although load was never called.
    QCOMPARE(MessageLookup::global().defaultLocale(), QStringLiteral("en_US"));
    QCOMPARE(appText(QStringLiteral("首页")), QStringLiteral("Home"));

    // A later load replaces it.
    AppLocalizations::load(loc(QStringLiteral("ru")));
    // appLocalizations() threw at the start of this slot; after a load it has an instance to
    // return, and the pinned "en_US" has given way to "ru".
    QCOMPARE(appLocalizations().stop(), QStringLiteral("Стоп"));
    QCOMPARE(appText(QStringLiteral("首页")), QStringLiteral("Главная"));
}

void MessageTablesTest::lookupLayer() {
    // A lookup of its own, so that the small table and the default locale set here do not reach
    // the global one.
    MessageLookup lookup;
    auto ja = std::make_shared<MessageCatalogue>(
        MessageCatalogue{{QStringLiteral("stop"), QStringLiteral("停止")}});
    lookup.setDefaultLocale(QStringLiteral("ja_JP"));
    // No table yet: the default text, and the miss is remembered …
    QCOMPARE(lookup.lookup(QStringLiteral("stop"), QStringLiteral("Stop")), QStringLiteral("Stop"));
    // … until a table for that locale is registered.
    lookup.addLocale(QStringLiteral("ja_JP"), ja);
    // Registering the table has to drop the miss remembered for "ja_JP"; if it stayed, this would
    // still give "Stop".
    QCOMPARE(lookup.lookup(QStringLiteral("stop"), QStringLiteral("Stop")), QStringLiteral("停止"));
    // Matching by language part, and the default for a missing key.
    lookup.setDefaultLocale(QStringLiteral("ja-jp"));
    QCOMPARE(lookup.lookup(QStringLiteral("stop"), QStringLiteral("Stop")), QStringLiteral("停止"));
    // The default text has its placeholders filled just like a text from a table: "No {x}" with x
    // = 1 becomes "No 1".
    QCOMPARE(lookup.lookup(QStringLiteral("gone"), QStringLiteral("No {x}"), {{QStringLiteral("x"), 1}}),
             QStringLiteral("No 1"));
    // A name registered already keeps its table.
    lookup.addLocale(QStringLiteral("ja_JP"), std::make_shared<MessageCatalogue>());
    // Had the empty catalogue replaced the first one, the key would be missing and the default
    // "Stop" would come back.
    QCOMPARE(lookup.lookup(QStringLiteral("stop"), QStringLiteral("Stop")), QStringLiteral("停止"));
}

void MessageTablesTest::canonicalNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("short stays") << "en"
                                 << "en";
    // A hyphen alone does not cause a rewrite: this four-character name stays as it is, while the
    // five-character "en-us" below becomes "en_US".
    QTest::newRow("four stays") << "en-u"
                                << "en-u";
    QTest::newRow("app locale") << "zh_CN"
                                << "zh_CN";
    QTest::newRow("hyphen, lower") << "en-us"
                                   << "en_US";
    // The separator may also follow three letters: "fil-ph" splits into "fil" and "ph", and the
    // short second part is put in upper case.
    QTest::newRow("three-letter language") << "fil-ph"
                                           << "fil_PH";
    // Just the separator after the language turns into an underscore. The rest, "Hant-TW", keeps
    // its mixed case and its own hyphen.
    QTest::newRow("script kept") << "zh-Hant-TW"
                                 << "zh_Hant-TW";
    QTest::newRow("no separator") << "english"
                                  << "english";
}

void MessageTablesTest::canonicalNames() {
    QFETCH(QString, name);
    QFETCH(QString, canonical);
    QCOMPARE(MessageLookup::canonicalizedLocale(name), canonical);
}

void MessageTablesTest::tablesAgree() {
    const MessageCataloguePtr en = bundledMessages(QStringLiteral("en"));
    // English is the yardstick for the loop below, so it must exist and hold a known key first;
    // tables that were all empty would agree with each other.
    QVERIFY(en && en->contains(QStringLiteral("vpnEnableDesc")));
    for (const QString &locale : AppLocalizations::supportedLocales()) {
        const MessageCataloguePtr table = bundledMessages(locale);
        QVERIFY2(table, qPrintable(locale));
        // Comparing sets leaves order out of it and fails on an extra key as well as on a missing
        // one.
        QCOMPARE(QSet<QString>(table->keyBegin(), table->keyEnd()),
                 QSet<QString>(en->keyBegin(), en->keyEnd()));
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            QVERIFY2(!it->isEmpty(), qPrintable(locale + u' ' + it.key()));
            // A translation that renames a placeholder no longer receives the argument passed
            // under the old name, so the names are held against English key by key.
            QCOMPARE(placeholderNames(*it), placeholderNames(en->value(it.key())));
        }
    }
    // A locale without a bundled table gives a null pointer, not an empty table; callers can tell
    // the two apart.
    QVERIFY(!bundledMessages(QStringLiteral("de")));
}

void MessageTablesTest::tablesKeptByTheirContext() {
    // A table is read once per context and kept there; a context built later
    // reads its own, and the earlier one's is back when it ends.
    const MessageCataloguePtr outer = bundledMessages(QStringLiteral("ru"));
    QVERIFY(outer && !outer->isEmpty());
    // Compares the pointers, not the contents: reading the table a second time would give an equal
    // one at another address.
    QCOMPARE(bundledMessages(QStringLiteral("ru")), outer);
    {
        // Lives only until the end of this block, so the last check of the slot runs after it has
        // ended.
        test::TestContext inner;
        const MessageCataloguePtr own = bundledMessages(QStringLiteral("ru"));
        QVERIFY(own && own != outer);
        // Here the contents are compared: another object, but the same texts.
        QCOMPARE(*own, *outer);
        QCOMPARE(bundledMessages(QStringLiteral("ru")), own);
    }
    QCOMPARE(bundledMessages(QStringLiteral("ru")), outer);
}

void MessageTablesTest::accessors_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("rule");
    QTest::newRow("zh_CN") << "zh_CN"
                           << "暂停"
                           << "提示"
                           << "规则";
    QTest::newRow("ja") << "ja"
                        << "停止"
                        << "ヒント"
                        << "ルール";
    QTest::newRow("en") << "en"
                        << "Stop"
                        << "tip"
                        << "Rule";
    QTest::newRow("ru") << "ru"
                        << "Стоп"
                        << "подсказка"
                        << "Правило";
    // Expects the same texts as the "en" row, found through the language part of the name.
    QTest::newRow("en_GB by language") << "en_GB"
                                       << "Stop"
                                       << "tip"
                                       << "Rule";
}

void MessageTablesTest::accessors() {
    QFETCH(QString, locale);
    QFETCH(QString, stop);
    QFETCH(QString, tip);
    QFETCH(QString, rule);
    // The name is parsed into its parts before loading. The result is dereferenced unchecked, so a
    // new row needs a name that parses.
    const AppLocalizations l10n = AppLocalizations::load(*Utils::getLocaleForString(locale));
    QCOMPARE(l10n.stop(), stop);
    QCOMPARE(l10n.tip(), tip);
    QCOMPARE(l10n.modeLabel(QStringLiteral("rule")), rule);
    // Any instance reads the locale loaded last.
    QCOMPARE(AppLocalizations{}.stop(), stop);
}

void MessageTablesTest::loadNaming() {
    // A present but empty country names the locale by its language alone.
    AppLocalizations::load(loc(QStringLiteral("ru"), QString()));
    // Simply putting language, underscore and country together would give "ru_", so an empty
    // country has to take the underscore with it.
    QCOMPARE(MessageLookup::global().defaultLocale(), QStringLiteral("ru"));
    AppLocalizations::load({QStringLiteral("zh"), {}, QStringLiteral("CN")});
    QCOMPARE(MessageLookup::global().defaultLocale(), QStringLiteral("zh_CN"));
    QCOMPARE(AppLocalizations{}.cancel(), QStringLiteral("取消"));
}

void MessageTablesTest::unknownLocale() {
    QVERIFY(!initializeMessages(QStringLiteral("de")));
    // A name with a country is accepted because a table exists for its language, "ja".
    QVERIFY(initializeMessages(QStringLiteral("ja_JP")));
    // Loading a locale without a table does not fail: "de" becomes the default locale, and the
    // accessors then give their English defaults with the arguments filled in, as "No nodes yet"
    // shows.
    const AppLocalizations l10n = AppLocalizations::load(loc(QStringLiteral("de")));
    QCOMPARE(MessageLookup::global().defaultLocale(), QStringLiteral("de"));
    QCOMPARE(l10n.cancel(), QStringLiteral("Cancel"));
    QCOMPARE(l10n.nullTip(QStringLiteral("nodes")), QStringLiteral("No nodes yet"));
    // Mode labels fall back to the mode's own name, not to English.
    QCOMPARE(l10n.modeLabel(QStringLiteral("rule")), QStringLiteral("rule"));
    // message() hands an unknown key back as the text, so a misspelt key shows up on screen
    // instead of raising an error.
    QCOMPARE(l10n.message(QStringLiteral("noSuchMessage")), QStringLiteral("noSuchMessage"));
}

void MessageTablesTest::argumentMessages() {
    const AppLocalizations zh = AppLocalizations::load({QStringLiteral("zh"), {}, QStringLiteral("CN")});
    // The argument lands wherever the sentence of that language wants it: at the end here, at the
    // start in emptyTip below. That is why whole sentences are stored, not fragments to be joined.
    QCOMPARE(zh.nullTip(QStringLiteral("代理")), QStringLiteral("暂无代理"));
    QCOMPARE(zh.emptyTip(QStringLiteral("值")), QStringLiteral("值不能为空"));

    const AppLocalizations en = AppLocalizations::load(loc(QStringLiteral("en")));
    QCOMPARE(en.nullTip(QStringLiteral("proxies")), QStringLiteral("No proxies yet"));
    QCOMPARE(en.existsTip(QStringLiteral("rule")), QStringLiteral("Current rule already exists"));
    // The link itself contains the text {code}. Filling placeholders one after another over the
    // growing result could put the invite code inside the link.
    const QString shared =
        en.inviteShareText(QStringLiteral("https://d.example/a?b={code}"), QStringLiteral("AB12"));
    const QStringList lines = shared.split(u'\n');
    // The count is checked before the lines are read by index, so a message with fewer lines fails
    // here and not on an access out of range.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("This VPN gives you permanent internet access."));
    // The link is inserted as it is, even when it looks like a placeholder.
    QCOMPARE(lines[1], QStringLiteral("Download link (Chrome recommended): https://d.example/a?b={code}"));
    QVERIFY(shared.endsWith(QStringLiteral("enter the invite code: AB12")));

    const AppLocalizations ru = AppLocalizations::load(loc(QStringLiteral("ru")));
    QVERIFY(ru.inviteShareText(QStringLiteral("L"), QStringLiteral("C"))
                .endsWith(QStringLiteral("приглашения: C")));
    QCOMPARE(ru.emptyTip(QStringLiteral("Имя")), QStringLiteral("Имя не может быть пустым"));
}

void MessageTablesTest::delegateAndScope() {
    const AppLocalizationDelegate delegate;
    // Support goes by language: the countries TW and GB make no difference, while "de" is turned
    // down.
    QVERIFY(delegate.isSupported({QStringLiteral("zh"), {}, QStringLiteral("TW")}));
    QVERIFY(delegate.isSupported({QStringLiteral("en"), {}, QStringLiteral("GB")}));
    QVERIFY(!delegate.isSupported(loc(QStringLiteral("de"))));
    QVERIFY(!delegate.shouldReload(delegate));
    delegate.load(loc(QStringLiteral("ja")));
    // Loading through the delegate also sets the current instance, which is what
    // appLocalizations() reads.
    QCOMPARE(appLocalizations().show(), QStringLiteral("表示"));

    // A context without a locale stays without texts even though "ja" is loaded at this point; the
    // loaded locale is no substitute for it. maybeOf reports that with an empty result, of by
    // throwing.
    const ClientTextContext bare;
    QVERIFY(!AppLocalizations::maybeOf(bare));
    QVERIFY_THROWS_EXCEPTION(LocalizationUnavailableError, AppLocalizations::of(bare));
    QVERIFY(AppLocalizations::maybeOf(ClientTextContext{loc(QStringLiteral("en"))}));
}

void MessageTablesTest::joinedWords_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("expected");
    // The rows fix where a blank belongs between two joined words: none in Chinese and Japanese,
    // one in English and Russian.
    QTest::newRow("zh_CN") << "zh"
                           << "CN" << QStringLiteral("添加配置");
    QTest::newRow("ja") << "ja"
                        << "" << QStringLiteral("追加プロファイル");
    QTest::newRow("en") << "en"
                        << "" << QStringLiteral("Add Profile");
    QTest::newRow("ru") << "ru"
                        << "" << QStringLiteral("Добавить Профиль");
}

void MessageTablesTest::joinedWords() {
    QFETCH(QString, language);
    QFETCH(QString, country);
    QFETCH(QString, expected);
    const AppLocalizations texts = AppLocalizations::load(loc(language, country));
    QCOMPARE(joinWords(texts.add(), texts.profile()), expected);
}
