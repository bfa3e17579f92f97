/*
 * Checks the bundled vocabulary from two sides. Its content is read and examined entry by entry,
 * and then the program's own texts are looked up in it: notices as SourceText rows, and literals
 * scanned from the source tree. A Chinese source text is its own key, so changing one character in
 * the program without the same change in the vocabulary shows up here as a missing text.
 * problemsAreReported and scannerReadsLiterals work on inline input instead.
 */
#include "l10n_tests.h"
#include "source_scan.h"

#include "controller/controller_notices.h"
#include "controller/start_failure.h"
#include "core/core_ending.h"
#include "l10n/app_localizations.h"
#include "l10n/app_text.h"
#include "platform/proxy_delay_test_mode.h"
#include "views/home/plan_gate.h"
#include "views/root/app_root.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace mv;

namespace {

QByteArray bundledVocabulary() {
    QFile f(QStringLiteral(":/l10n/vocabulary/app_translations.json"));
    // A resource that cannot be opened gives an empty array, which bundledVocabularyIsSound
    // reports before it tries to read the document.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void VocabularyTest::bundledVocabularyIsSound() {
    const QByteArray bytes = bundledVocabulary();
    QVERIFY(!bytes.isEmpty());
    const AppTranslationsFile file = readAppTranslations(bytes);
    // The problems are joined into the failure message, so one run shows them all.
    QVERIFY2(file.problems.isEmpty(), qPrintable(file.problems.join(u'\n')));
    // The shared table must equal a fresh read of the resource; the other slots can then use
    // appTranslations() and still be testing the bundled document.
    QCOMPARE(appTranslations(), file.table);
    // Every form is translated: no Chinese left in the English forms.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    // The pattern matches Chinese characters only, so full-width punctuation left in a translation
    // does not fail here.
    for (auto it = file.table.cbegin(); it != file.table.cend(); ++it) {
        QVERIFY2(!it->en.contains(han), qPrintable(it.key()));
        QVERIFY2(!it->ru.contains(han), qPrintable(it.key()));
    }
}

void VocabularyTest::exactKeys() {
    const AppTranslationTable &table = appTranslations();
    // Blanks at either end, ASCII quotes, full-width and ASCII colons belong to the key.
    for (const char *key : {"已经注册？ ", "1人 ", " 或 ", "积分还支持通过 ", " 联系客服，兑换为 ",
                            " 积分兑换人民币比例为 ", "用户名必须以字母开头，支持\"_\"和\"-\"，长度5-16位",
                            "更新时间：{date}", "我的邀请码:{value}", "最新官网   {url}"}) {
        QVERIFY2(table.contains(QString::fromUtf8(key)), key);
    }
    // The key exists only with its trailing blank. Lookup does not trim, so a caller that drops
    // the blank misses the translation.
    QVERIFY(!table.contains(QStringLiteral("已经注册？")));
    // The translation keeps the blanks at both ends as well; without them the words on either side
    // would run together.
    QCOMPARE(table.value(QStringLiteral(" 或 ")).en, QStringLiteral(" or "));

    // The adjacent literals form a single key, and each \n in them is a real line break, so the
    // vocabulary entry has to contain the same breaks.
    const QString deletion =
        QStringLiteral("提交注销申请后：\n\n1. 当前账号会立即退出，账号数据将进入 7 天冷静期。\n\n2. "
                       "冷静期内使用本账号重新登录，注销申请会自动撤销，账号恢复正常。\n\n3. "
                       "7 天内未重新登录，冷静期结束后账号及相关数据将被永久删除，且无法恢复。");
    QVERIFY(table.contains(deletion));
    // The key has six line breaks, two before each numbered point, and the English form needs six
    // too to keep its paragraphs apart.
    QCOMPARE(table.value(deletion).en.count(u'\n'), deletion.count(u'\n'));
    QVERIFY(table.contains(QStringLiteral("请稍候，正在确认您的支付状态...\n如已完成支付，请耐心等待")));
}

void VocabularyTest::problemsAreReported() {
    const QByteArray broken = R"({"areas": [{"area": "a", "texts": [
        {"zh": "好", "en": "Good", "ru": "Хорошо"},
        {"zh": "好", "en": "Fine", "ru": "Ладно"},
        {"zh": "缺", "en": "Missing"},
        {"zh": "{n}个", "en": "{n} items", "ru": "{count} шт."},
        {"en": "orphan", "ru": "сирота"}
    ]}]})";
    const AppTranslationsFile file = readAppTranslations(broken);
    // Five entries give four problems, and reading goes on after each: the second "好" is a repeat,
    // "缺" has no Russian form, the Russian form of "{n}个" names {count} instead of {n}, and the
    // last entry has no source text.
    QCOMPARE(file.problems.size(), 4);
    QVERIFY(file.problems[0].startsWith(QStringLiteral("repeated source text")));
    QVERIFY(file.problems[1].startsWith(QStringLiteral("missing form")));
    QVERIFY(file.problems[2].contains(QStringLiteral("{count}")));
    QCOMPARE(file.table.value(QStringLiteral("好")).en, QStringLiteral("Fine")); // the later entry wins
    // An entry that lacks a form is left out of the table altogether, not stored half filled.
    QVERIFY(!file.table.contains(QStringLiteral("缺")));

    // Text that is not JSON, a root that is no object, and "areas" that is no array are all
    // refused as a whole: an empty table and the same single problem.
    for (const QByteArray &bad : {QByteArray("not json"), QByteArray("[]"), QByteArray("{\"areas\": 3}")}) {
        const AppTranslationsFile result = readAppTranslations(bad);
        QVERIFY(result.table.isEmpty());
        QCOMPARE(result.problems, QStringList{QStringLiteral("not a vocabulary document")});
    }
}

void VocabularyTest::existingSourceTexts() {
    // Texts the delay tests hand to the text layer.
    const AppTranslationTable &table = appTranslations();
    // These texts come from functions, not from literals at a text call, so the scan of the source
    // tree cannot vouch for them.
    for (const ProxyDelayTestMode mode : {ProxyDelayTestMode::url, ProxyDelayTestMode::tcp}) {
        QVERIFY(table.contains(delayTestModeLabel(mode)));
        QVERIFY(table.contains(delayTestModeStartMessage(mode)));
    }
    QVERIFY(table.contains(kDelayTestCompleteTemplate));
    QVERIFY(table.contains(speedTestVpnConnectedMessage()));
    // The mode label is translated on its own first and then passed in as a parameter, so that the
    // English sentence does not receive the Chinese label. The numbers 3 and 1 are passed as
    // integers and written out by appText.
    const QVariantMap params{{QStringLiteral("mode"), appText(delayTestModeLabel(ProxyDelayTestMode::tcp),
                                                              {QStringLiteral("en"), {}})},
                             {QStringLiteral("available"), 3},
                             {QStringLiteral("unavailable"), 1}};
    QCOMPARE(appText(kDelayTestCompleteTemplate, {QStringLiteral("en"), params}),
             QStringLiteral("TCP speed test complete. Available: 3. Unavailable: 1."));
}

void VocabularyTest::noticeTextsAreTranslated_data() {
    // Notices raised from named texts rather than literals at the call (the
    // source scan below covers the literals).
    QTest::addColumn<SourceText>("notice");
    // The first half of each pair becomes part of the row name, so a failure says which notice
    // lacks its translation.
    const QList<std::pair<const char *, QString>> controller{
        {"notSignedIn", ControllerNotices::notSignedIn},
        {"noPlan", ControllerNotices::noPlan},
        {"expired", ControllerNotices::expired},
        {"usedUp", ControllerNotices::usedUp},
        {"setupBlocked", ControllerNotices::setupBlocked},
        {"tunRefused", ControllerNotices::tunRefused},
        {"selectionBusy", ControllerNotices::selectionBusy},
        {"selectionNoProfile", ControllerNotices::selectionNoProfile},
        {"selectionLoadFailed", ControllerNotices::selectionLoadFailed},
        {"selectionUnreadable", ControllerNotices::selectionUnreadable},
        {"selectionUnsafe", ControllerNotices::selectionUnsafe},
        {"selectionFailedKept", ControllerNotices::selectionFailedKept},
        {"selectionUnverifiedKept", ControllerNotices::selectionUnverifiedKept},
        {"selectionContextChanged", ControllerNotices::selectionContextChanged},
        {"selectionSaveFailedRestored", ControllerNotices::selectionSaveFailedRestored},
        {"selectionUnconfirmed", ControllerNotices::selectionUnconfirmed},
        {"traySwitchFailed", ControllerNotices::traySwitchFailed},
        {"resumeFailed", ControllerNotices::resumeFailed},
        {"resumeRefused", ControllerNotices::resumeRefused},
        {"appLinkRefused", ControllerNotices::appLinkRefused},
    };
    for (const auto &[name, text] : controller)
        QTest::addRow("controller %s", name) << SourceText(text);

    // Covers a lost stream, a signal, an exit code, and a crash with no ending attached. The
    // notice text depends on these, so a new kind of ending needs a row here.
    const CoreCrash crashes[] = {{QStringLiteral("socket done"), CoreEnding::streamEnded()},
                                 {QStringLiteral("socket done"), CoreEnding::exitedWithSignal(9, true)},
                                 {QStringLiteral("socket done"), CoreEnding::exitedWithCode(3, true)},
                                 {QStringLiteral("panic"), std::nullopt}};
    for (const CoreCrash &crash : crashes)
        QTest::addRow("core crash %s", qPrintable(crash.noticeText().text)) << crash.noticeText();

    // The same port goes along with each cause. The params returned with the text travel into the
    // row, because a placeholder left unfilled would fail the check for braces.
    for (const StartFailureCause cause :
         {StartFailureCause::unknown, StartFailureCause::portInUse, StartFailureCause::coreMissing,
          StartFailureCause::configurationRefused}) {
        const StartFailureNotice notice = startFailureNotice({cause, 7890});
        QTest::addRow("start failure %d", int(cause)) << SourceText(notice.text, notice.params);
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QTest::newRow("plan gate, signed out") << SourceText(checkVipAndFlow(GlobalUserState{}, now).notice);
    // This row and the next use the same empty user state and differ only in the flag. The result
    // is dereferenced, so both cases must give a reason.
    QTest::newRow("speed test, connected")
        << SourceText(*getSpeedTestBlockReason(GlobalUserState{}, true, now));
    QTest::newRow("speed test, signed out")
        << SourceText(*getSpeedTestBlockReason(GlobalUserState{}, false, now));
    QTest::newRow("sign-in not remembered") << SourceText(AppRoot::kSignInNotRememberedText);
}

void VocabularyTest::noticeTextsAreTranslated() {
    QFETCH(SourceText, notice);
    QVERIFY(!notice.text.isEmpty());
    // Looked up in the table directly, so a missing entry is reported by its source text before
    // any translation is shown.
    QVERIFY2(appTranslations().contains(notice.text), qPrintable(notice.text));
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString locale : {QStringLiteral("en"), QStringLiteral("ru")}) {
        const QString shown = appText(notice, locale);
        // A Chinese character left over means the source text came through untranslated; a brace
        // means a placeholder for which the notice brought no parameter.
        QVERIFY2(!shown.contains(han) && !shown.contains(u'{'), qPrintable(shown));
    }
}

void VocabularyTest::scannerReadsLiterals() {
    const QString source = QStringLiteral(R"src(
        auto a = appText(QStringLiteral("首页"));
        auto b = context.tr(u"更新时间：{date}"_s, params);
        auto c = appText("多行\n文字" "续");
        auto d = appText(variable);
        auto e = gettr("不算");
        Text { text: L10n.lang.tr('切换') + L10n.lang.message("stop") }
        auto f = appText("含\"引号\"");
        m_seams.notify(QStringLiteral("通知"), {});
        globalState().showNotifier(SourceText(u"已下线{count}台"_s, params));
    )src");
    // The variable argument and gettr give no entry. showNotifier gives none either, since its
    // first argument is a SourceText and not a quote; that text is reported once, under
    // SourceText.
    const QList<ScannedText> found = scanSourceTexts(source);
    QStringList texts;
    for (const ScannedText &t : found)
        texts << t.call + u':' + t.text;
    // In the raw string above, \n is a backslash and a letter; here it is a real line break, which
    // shows that the escape was decoded.
    QCOMPARE(texts,
             (QStringList{QStringLiteral("appText:首页"), QStringLiteral("tr:更新时间：{date}"),
                          QStringLiteral("appText:多行\n文字续"), QStringLiteral("tr:切换"),
                          QStringLiteral("message:stop"), QStringLiteral("appText:含\"引号\""),
                          QStringLiteral("notify:通知"), QStringLiteral("SourceText:已下线{count}台")}));
    QCOMPARE(found.first().line, 2);
}

void VocabularyTest::sourceTreeUsesKnownTexts() {
    const AppTranslationTable &table = appTranslations();
    const MessageCataloguePtr messages = bundledMessages(QStringLiteral("en"));
    QStringList unknown;
    int scanned = 0;
    // Reads the sources from disk under the root compiled into the test, so that directory must
    // exist on the machine that runs it.
    QDirIterator files(QStringLiteral(MAROVANE_SOURCE_ROOT "/app"), {"*.cpp", "*.h", "*.qml"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        for (const ScannedText &t : scanSourceTexts(QString::fromUtf8(file.readAll()))) {
            ++scanned;
            // message() takes a key of the keyed tables, while the other calls take a Chinese
            // source text. The English table is enough for the keys, because tablesAgree holds
            // each supported locale to the same set.
            const bool known = t.call == u"message" ? messages->contains(t.text) : table.contains(t.text);
            // Unknown texts are collected with file, line and call instead of failing on the
            // first, so one run lists all the places to correct.
            if (!known)
                unknown << QStringLiteral("%1:%2: %3(\"%4\")").arg(path).arg(t.line).arg(t.call, t.text);
        }
    }
    QVERIFY2(unknown.isEmpty(),
             qPrintable(QStringLiteral("texts missing from the vocabulary:\n") + unknown.join(u'\n')));
    // An empty list of unknown texts proves nothing by itself: with a wrong root the loop visits
    // no file and the check above passes.
    QVERIFY2(scanned > 0, "the scan found no text calls at all; is the source root right?");
}
