/*
 * Checks that QML bindings to L10n are evaluated again when the language changes. One object is
 * built from inline QML with a bound property for several kinds of text call, and its values are
 * first read in English. applySetting then switches to Russian and to Chinese while the same
 * object stays alive, so new values can only come from its bindings.
 */
#include "l10n_tests.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mv;

void QmlLanguageTest::bindingsFollowLanguageSwitch() {
    // Loaded before the object exists, so that its bindings are first evaluated in English.
    AppLocalizations::load({QStringLiteral("en"), {}, {}});
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The source is compiled from this string; the URL passed with it serves as its name and base
    // address and needs no file behind it.
    component.setData(R"(
        import QtQml
        import Marovane.App
        QtObject {
            property string home: L10n.lang.tr("首页")
            property string updated: L10n.lang.tr("更新时间：{date}", { date: "05-01" })
            property string stop: L10n.lang.message("stop")
            property string mode: L10n.lang.modeLabel("global")
            property string empty: L10n.lang.emptyTip("URL")
            property string locale: L10n.locale
            property int languageCount: L10n.languages.length
        })",
                      QUrl(QStringLiteral("qrc:/tst_l10n/Bindings.qml")));
    std::unique_ptr<QObject> object(component.create());
    // create() returns null when the QML does not compile, for example on a failed import, so this
    // check must precede the property reads.
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("home").toString(), QStringLiteral("Home"));
    QCOMPARE(object->property("updated").toString(), QStringLiteral("Updated: 05-01"));
    QCOMPARE(object->property("stop").toString(), QStringLiteral("Stop"));
    QCOMPARE(object->property("mode").toString(), QStringLiteral("Global"));
    QCOMPARE(object->property("empty").toString(), QStringLiteral("URL cannot be empty"));
    QCOMPARE(object->property("languageCount").toInt(), 4);

    // The language page applies a setting: every bound text follows.
    QSignalSpy changed(&l10n(), &L10n::languageChanged);
    // Taken as a starting value because earlier loads may have moved the counter; what matters is
    // one step per applied setting.
    const int revision = l10n().revision();
    l10n().applySetting(QStringLiteral("ru"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(l10n().revision(), revision + 1);
    QCOMPARE(object->property("home").toString(), QStringLiteral("Главная"));
    QCOMPARE(object->property("updated").toString(), QStringLiteral("Обновлено: 05-01"));
    QCOMPARE(object->property("stop").toString(), QStringLiteral("Стоп"));
    QCOMPARE(object->property("mode").toString(), QStringLiteral("Глобальный"));
    QCOMPARE(object->property("locale").toString(), QStringLiteral("ru"));

    l10n().applySetting(QStringLiteral("zh_CN"));
    QCOMPARE(object->property("home").toString(), QStringLiteral("首页"));
    QCOMPARE(object->property("stop").toString(), QStringLiteral("暂停"));
    // An empty setting stands for following the system and is named in the current language. A
    // language keeps its own name, "日本語", even while Chinese is shown.
    QCOMPARE(l10n().settingName(QString()), QStringLiteral("跟随系统"));
    QCOMPARE(l10n().settingName(QStringLiteral("ja")), QStringLiteral("日本語"));
}
