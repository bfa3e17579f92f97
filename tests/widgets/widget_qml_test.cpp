/*
 * Builds small QML snippets in a QmlScene window, works them with clicks, keys and method calls,
 * and checks the result through properties, signals and the shared cell container. Items are found
 * by objectName, so those names are a contract between the widgets and these tests. What needs
 * turns of the event loop, such as a popup opening, is polled with the QTRY macros, while plain
 * QCOMPARE and QVERIFY check what must already hold. A failed check returns from the test function
 * at once. The language and the cells outlive a scene, so tests that write cells save the old
 * values first and put them back at the end.
 */
#include "app_context.h"
#include "l10n/l10n.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/launch.h"
#include "support/qml_scene.h"
#include "views/dashboard/dashboard_view_model.h"
#include "views/root/view_services.h"
#include "widgets/dialog_requests.h"
#include "widgets/system_back_block.h"
#include "widgets_tests.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using mv::test::QmlScene;

namespace {

// Fails the test when the scene did not build.
#define MV_SCENE(name, ...)                                                                                  \
    QmlScene name(__VA_ARGS__);                                                                              \
    QVERIFY2(name.window, qPrintable(name.error));                                                           \
    QVERIFY(name.ready)

// Markup-like sample of 19 characters that rich text would reduce to one bold "x". It is pasted
// between double quotes into QML source, so it must hold no double quote, backslash or line break,
// or the snippets would no longer parse as intended.
const char *const kHostile = "<img src=x><b>x</b>";

// Null counts as not open, so QTRY_VERIFY can poll a lookup by name before the popup has been
// created. In Qt Quick Controls "opened" turns true once the enter transition has finished, so a
// click sent after this check meets a popup that has stopped moving.
bool isOpen(QObject *popup) {
    return popup && popup->property("opened").toBool();
}
// Unlike "opened", "visible" stays true while the exit transition runs. Waiting for this to turn
// false therefore means the popup is fully closed, which matters before the same popup is opened
// again.
bool isVisible(QObject *popup) {
    return popup && popup->property("visible").toBool();
}

} // namespace

// Qt Test runs this once before the first test. English is fixed here because several tests
// compare against literal English text such as "No data" and "timeout", which would otherwise
// depend on the language in force.
void WidgetQmlTest::initTestCase() {
    mv::l10n().applySetting(QStringLiteral("en"));
}

void WidgetQmlTest::galleryShowsOutsideTextLiterally() {
    MV_SCENE(scene, "Gallery { anchors.fill: parent; objectName: \"g\" }", QSize(1000, 1180));
    auto *gallery = scene.find("g");
    QVERIFY(gallery);
    // Every text item that shows markup-like text shows it as plain text.
    const auto items = scene.window->findChildren<QQuickItem *>();
    // Counts the texts that really carried the sample. Without it the loop would also pass on a
    // gallery that shows no markup at all.
    int hostileShown = 0;
    for (auto *item : items) {
        // The classes behind Text and TextEdit are private in Qt, so they are matched by class
        // name. inherits() also accepts types derived from them, such as labels and text areas.
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit")) continue;
        const QString text = item->property("text").toString();
        if (!text.contains(QLatin1Char('<'))) continue;
        // Automatic format detection fails this check as well as rich text does: the format must
        // be set to plain explicitly, even where the text at hand would happen to be shown
        // literally.
        QVERIFY2(item->property("textFormat").toInt() == Qt::PlainText, qPrintable(text));
        if (text.contains(QLatin1String(kHostile))) ++hostileShown;
    }
    QVERIFY2(hostileShown >= 5, qPrintable(QString::number(hostileShown)));
    // Shown literally, the markup is as wide as its characters, not one bold "x".
    auto *literal = scene.find("galleryHostile");
    QVERIFY(literal);
    QVERIFY(literal->property("implicitWidth").toDouble() > 100);
}

// The answer is a JavaScript expression pasted after "return" in the scope's willPop function, and
// pops is how often the scope must then emit popped. Both direct answers and promises are covered,
// as the guard accepts either.
void WidgetQmlTest::backGuard_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("pops");
    QTest::newRow("refuses") << QByteArray("false") << 0;
    QTest::newRow("allows") << QByteArray("true") << 1;
    QTest::newRow("promise refuses") << QByteArray("Promise.resolve(false)") << 0;
    QTest::newRow("promise allows") << QByteArray("Promise.resolve(true)") << 1;
    // The number 1 is truthy in JavaScript but is not the boolean true, so it must count as a
    // refusal. A guard that tested mere truthiness would pop here.
    QTest::newRow("not a bool") << QByteArray("1") << 0;
}

// Sends two back actions by different routes, the Escape key and a direct popRequest, and then a
// third after the answer is in. The count of questions and the count of popped signals are checked
// separately, since a guard could ask correctly and still pop twice.
void WidgetQmlTest::backGuard() {
    QFETCH(QByteArray, answer);
    QFETCH(int, pops);
    MV_SCENE(scene, "property int asked: 0\n"
                    "CommonPopScope { objectName: \"scope\"; anchors.fill: parent; focus: true\n"
                    "  willPop: function() { window.asked += 1; return " +
                        answer + " } }");
    auto *scope = scene.object(QStringLiteral("scope"));
    // The signal is declared in QML and has no C++ member to point at, so the string-based SIGNAL
    // form is needed here and for the other QML signals in these tests.
    QSignalSpy popped(scope, SIGNAL(popped()));
    scope->setProperty("focus", true);
    scene.key(Qt::Key_Escape);
    QMetaObject::invokeMethod(scope, "popRequest");
    // A refusing guard stays in place and is asked by both routes, which gives 2. An allowing
    // guard is asked by the first, and the second finds the pop already decided, which gives 1.
    QTRY_COMPARE(scene.window->property("asked").toInt(), pops ? 1 : 2);
    mv::test::drainPendingWork(); // a promise's answer comes on a later turn
    QCOMPARE(popped.size(), pops);
    // Once popped, further back actions are not asked about.
    QMetaObject::invokeMethod(scope, "popRequest");
    QCOMPARE(popped.size(), pops);
}

void WidgetQmlTest::backGuardPopsAStackPageOnce() {
    MV_SCENE(scene, "StackView { id: stack; objectName: \"stack\"; anchors.fill: parent\n"
                    "  initialItem: Item {}\n"
                    "  Component.onCompleted: stack.push(page, {}, StackView.Immediate) }\n"
                    "Component { id: page\n"
                    "  CommonPopScope { objectName: \"page\"; willPop: () => true } }");
    auto *stack = scene.object(QStringLiteral("stack"));
    QCOMPARE(stack->property("depth").toInt(), 2);
    auto *page = scene.object(QStringLiteral("page"));
    QVERIFY(page);
    QMetaObject::invokeMethod(page, "popRequest");
    QMetaObject::invokeMethod(page, "popRequest");
    QTRY_COMPARE(stack->property("depth").toInt(), 1);
}

// Puts content 2000 high into a window of 300 by 400 to check that the dialog is bounded by the
// window and not by its content. The title carries markup to show that it is kept literally, and
// the end of the test checks what a dismissal reports.
void WidgetQmlTest::dialogContentFollowsTheWindow() {
    MV_SCENE(scene,
             "CommonDialog { objectName: \"d\"; title: \"" + QByteArray(kHostile) +
                 "\"\n Rectangle { width: 100; height: 2000 } }",
             QSize(300, 400));
    auto *dialog = scene.object(QStringLiteral("d"));
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(isOpen(dialog));
    auto *content = scene.find("dialogContent");
    QCOMPARE(content->width(), 260.0);
    // Taller content scrolls inside a box that keeps the whole dialog
    // (title and paddings included) inside the window.
    QCOMPARE(content->property("contentHeight").toDouble(), 2000.0);
    // The dialog may take 400 - 24 = 376, and the content box gets what the title and paddings
    // leave. With a chromeHeight of 100, say, the box would be 276 high and the content of 2000
    // would scroll inside it.
    QCOMPARE(content->height(), 400.0 - 24 - dialog->property("chromeHeight").toDouble());
    QVERIFY2(dialog->property("height").toDouble() <= 400 - 24,
             qPrintable(QString::number(dialog->property("height").toDouble())));
    QCOMPARE(scene.find("dialogTitle")->property("text").toString(), QLatin1String(kHostile));
    QVERIFY(!scene.find("dialogActions")->isVisible()); // no actions given
    QSignalSpy finished(dialog, SIGNAL(finished(QVariant)));
    scene.key(Qt::Key_Escape);
    QTRY_COMPARE(finished.size(), 1);
    // Dismissal still emits finished, with an undefined value that arrives here as an invalid
    // QVariant. A caller can so tell "closed without a choice" from a real value.
    QVERIFY(!finished.first().first().isValid());
}

// Opens one sheet four times and closes it a different way each time. The spy is never cleared, so
// its size must climb 1, 2, 3, 4. A closing that emitted finished twice, or not at all, would
// upset the next count.
void WidgetQmlTest::sheetDismissal() {
    MV_SCENE(scene,
             "Rectangle { anchors.fill: parent; color: \"white\" }\n"
             "AdaptiveSheet { objectName: \"sheet\"; title: \"Mode\"\n"
             "  Button { objectName: \"pick\"; text: \"pick\"; onClicked: sheet.closeWith(\"global\") }\n"
             "  id: sheet }",
             QSize(1000, 700));
    auto *sheet = scene.object(QStringLiteral("sheet"));
    QSignalSpy finished(sheet, SIGNAL(finished(QVariant)));
    QCOMPARE(sheet->property("sheetType").toString(), QStringLiteral("sideSheet"));

    // A tap on the scrim: no value.
    QMetaObject::invokeMethod(sheet, "open");
    QTRY_VERIFY(isOpen(sheet));
    QCOMPARE(sheet->property("width").toDouble(), 360.0);
    // The window is 1000 wide and the sheet 360, so its left edge lies at 1000 - 360 = 640.
    QCOMPARE(sheet->property("x").toDouble(), 640.0); // right edge on the window's
    // x = 100 is left of the sheet's edge at 640, so the click lands on the scrim and not on the
    // sheet.
    scene.clickAt({100, 300});
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!finished.last().first().isValid());
    // finished can arrive while the sheet is still sliding out. Opening it again before it is gone
    // would mix two transitions, so each round waits for it to be invisible.
    QTRY_VERIFY(!isVisible(sheet));

    // The close button: no value.
    QMetaObject::invokeMethod(sheet, "open");
    QTRY_VERIFY(isOpen(sheet));
    scene.click(scene.find("sheetClose"));
    QTRY_COMPARE(finished.size(), 2);
    QVERIFY(!finished.last().first().isValid());
    QTRY_VERIFY(!isVisible(sheet));

    // Escape: no value; the content closing it: its value.
    QMetaObject::invokeMethod(sheet, "open");
    QTRY_VERIFY(isOpen(sheet));
    scene.key(Qt::Key_Escape);
    QTRY_COMPARE(finished.size(), 3);
    QTRY_VERIFY(!isVisible(sheet));
    QMetaObject::invokeMethod(sheet, "open");
    QTRY_VERIFY(isOpen(sheet));
    // The button inside the sheet calls closeWith("global"), which is how content hands a value to
    // whoever listens for finished.
    scene.click(scene.find("pick"));
    QTRY_COMPARE(finished.size(), 4);
    QCOMPARE(finished.last().first().toString(), QStringLiteral("global"));
}

// Checks that the window's width picks the form: 600 gives a bottom sheet with a handle and no
// close button, and 900 gives a side sheet. The width is changed while the sheet is open, so the
// form must follow a live resize and not just be chosen on opening.
void WidgetQmlTest::sheetFormFollowsTheWidth() {
    MV_SCENE(scene,
             "AdaptiveSheet { objectName: \"sheet\"; title: \"Mode\"\n"
             "  Rectangle { width: 100; height: 60 } }",
             QSize(600, 800));
    auto *sheet = scene.object(QStringLiteral("sheet"));
    QCOMPARE(sheet->property("sheetType").toString(), QStringLiteral("bottomSheet"));
    QMetaObject::invokeMethod(sheet, "open");
    QTRY_VERIFY(isOpen(sheet));
    QVERIFY(scene.find("sheetHandle")->isVisible());
    QVERIFY(!scene.find("sheetClose")->isVisible());
    QCOMPARE(sheet->property("width").toDouble(), 600.0);
    // The bottom sheet may take at most nine sixteenths of the height, here 800 * 9 / 16 = 450.
    QVERIFY(sheet->property("height").toDouble() <= 800.0 * 9 / 16);
    auto *title = scene.find("sheetTitle");
    // The title's middle is mapped to window coordinates and compared with the window's middle,
    // 600 / 2 = 300. The slack of 1.5 leaves room for rounding to whole pixels.
    const double titleCentre = title->mapToScene(QPointF(title->width() / 2, 0)).x();
    QVERIFY(std::abs(titleCentre - 300) < 1.5);
    scene.window->setWidth(900);
    QTRY_COMPARE(sheet->property("sheetType").toString(), QStringLiteral("sideSheet"));
}

// Each way of leaving the options dialog calls onChanged exactly once: a new option with its
// value, the current option or Escape with no value. The reports counter tells a repeated
// "nothing" apart from no call at all. The row's value stays "tcp" throughout, because the row
// does not write it and the handler here does not either.
void WidgetQmlTest::optionDialogChoice() {
    MV_SCENE(scene, "property var reported: \"none\"\n property int reports: 0\n"
                    "ListItem { objectName: \"row\"; width: 300; kind: \"options\"; title: \"Test\"\n"
                    "  options: [\"url\", \"tcp\", \"" +
                        QByteArray(kHostile) +
                        "\"]; value: \"tcp\"\n"
                        "  onChanged: v => { window.reported = v; window.reports += 1 } }");
    auto *row = scene.find("row");
    QCOMPARE(scene.find("listItemSubtitle")->property("text").toString(), QStringLiteral("tcp"));
    const auto reported = [&] { return scene.window->property("reported"); };

    // Another option: chosen.
    scene.click(row);
    // The option rows come into being with the dialog, so the lookup is polled first. The dialog
    // must then also be fully open before the click, or the row could still be moving.
    QTRY_VERIFY(scene.find("option_2"));
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("optionsDialog"))));
    QCOMPARE(scene.find("option_2")->property("title").toString(), QLatin1String(kHostile));
    scene.click(scene.find("option_2"));
    QTRY_COMPARE(scene.window->property("reports").toInt(), 1);
    QCOMPARE(reported().toString(), QLatin1String(kHostile));

    // The current option: nothing.
    QTRY_VERIFY(!scene.object(QStringLiteral("optionsDialog")));
    scene.click(row);
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("optionsDialog"))));
    scene.click(scene.find("option_1"));
    QTRY_COMPARE(scene.window->property("reports").toInt(), 2);
    // An undefined value in a QML var property can reach C++ as an invalid or a null variant, so
    // both are accepted.
    QVERIFY(reported().isNull() || !reported().isValid());

    // Escape: nothing; keyboard choice: Down then Enter picks the next one.
    QTRY_VERIFY(!scene.object(QStringLiteral("optionsDialog")));
    scene.click(row);
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("optionsDialog"))));
    scene.key(Qt::Key_Escape);
    QTRY_COMPARE(scene.window->property("reports").toInt(), 3);
    QTRY_VERIFY(!scene.object(QStringLiteral("optionsDialog")));
    scene.click(row);
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("optionsDialog"))));
    // The list starts at the current option, "tcp" at index 1, so one step down reaches index 2,
    // the markup sample.
    scene.key(Qt::Key_Down);
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.window->property("reports").toInt(), 4);
    QCOMPARE(reported().toString(), QLatin1String(kHostile));
}

// Both reports are false because the row reports a change without making it: checked stays true
// until the owner alters it. Had the first tap flipped the row itself, the second report would be
// true.
void WidgetQmlTest::switchRowReports() {
    MV_SCENE(scene,
             "property var reports: []\n"
             "ListItem { objectName: \"row\"; width: 300; kind: \"switch\"; title: \"Proxy\"; checked: true\n"
             "  onChanged: v => window.reports = window.reports.concat([v]) }");
    auto *row = scene.find("row");
    // The point 40 pixels from the left edge is on the title's side of the 300 pixel row, away
    // from the switch, so this tests the row's own tap handling.
    scene.clickAt(row->mapToScene(QPointF(40, row->height() / 2)).toPoint());
    scene.click(scene.find("listItemSwitch"));
    const auto reports = scene.window->property("reports").toList();
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports[0].toBool(), false); // a row tap: the negated value
    QCOMPARE(reports[1].toBool(), false); // the switch: its new value
}

// Covers a section with no rows, one with a single row and one with two rows but no title. A
// header needs both a title and a row, and a divider belongs to a row that follows another one.
void WidgetQmlTest::sectionsShowHeadersAndDividersOnlyWithRows() {
    MV_SCENE(scene, "Column { width: 300\n"
                    "  SettingsSection { objectName: \"empty\"; width: 300; title: \"Empty\" }\n"
                    "  SettingsSection { objectName: \"one\"; width: 300; title: \"One\"\n"
                    "    ListItem { objectName: \"only\"; title: \"a\" } }\n"
                    "  SettingsSection { objectName: \"two\"; width: 300\n"
                    "    ListItem { objectName: \"r1\"; title: \"a\" }\n"
                    "    ListItem { objectName: \"r2\"; title: \"b\" } } }");
    // The sections name their headers alike, so the search starts from the given section. A lookup
    // over the whole scene could return another section's header.
    const auto header = [&](const char *section) {
        return scene.find(QString::fromLatin1(section))
            ->findChild<QQuickItem *>(QStringLiteral("sectionHeader"));
    };
    QCOMPARE(scene.find("empty")->height(), 0.0); // no rows: not even the header
    QVERIFY(!header("empty")->isVisible());
    QVERIFY(header("one")->isVisible());
    QVERIFY(!scene.find("only")->property("divided").toBool()); // a single row: no divider
    QVERIFY(!header("two")->isVisible());                       // untitled
    QVERIFY(!scene.find("r1")->property("divided").toBool());
    // The second row carries the divider that separates it from the first, which is why the first
    // row has none.
    QVERIFY(scene.find("r2")->property("divided").toBool());
}

// Follows one list through add, edit, select and delete, so each part starts from the state the
// one before left. The page only hosts the list: items, selection and selection mode are read from
// the object in its editor property.
void WidgetQmlTest::listEditorAddRemoveAndDuplicates() {
    MV_SCENE(scene, "ListInputPage { objectName: \"page\"; anchors.fill: parent; title: \"Bypass\"\n"
                    "  items: [\"a.com\", \"b.com\"] }");
    auto *page = scene.object(QStringLiteral("page"));
    auto *editor = page->property("editor").value<QObject *>();
    QVERIFY(editor);
    const auto items = [&] { return editor->property("items").toStringList(); };

    // A duplicate is refused with the message under the field; the dialog stays.
    scene.click(scene.find("listAdd"));
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("addDialog"))));
    // The text is typed without clicking the field first, so this also relies on the dialog giving
    // its field the focus on opening.
    scene.type(QStringLiteral("a.com"));
    scene.key(Qt::Key_Return);
    auto *error = scene.find("addDialogError");
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->property("text").toString(), mv::l10n().lang()->existsTip(QStringLiteral("Value")));
    QVERIFY(isOpen(scene.object(QStringLiteral("addDialog"))));
    // An empty value is refused too.
    auto *field = scene.find("addDialogField");
    // Setting the property replaces the whole text. Typing would add to the "a.com" that the
    // refused attempt left in the field.
    field->setProperty("text", QString());
    scene.click(scene.find("addDialogConfirm"));
    QTRY_COMPARE(error->property("text").toString(), mv::l10n().lang()->emptyTip(QStringLiteral("Value")));
    // A new one (markup included) is added.
    field->setProperty("text", QLatin1String(kHostile));
    scene.key(Qt::Key_Return);
    // A new value goes to the end of the list, which makes it index 2 and gives its row the name
    // entry_2 looked up below.
    QTRY_COMPARE(items(), (QStringList{"a.com", "b.com", kHostile}));
    QTRY_VERIFY(!scene.object(QStringLiteral("addDialog")));
    QTRY_VERIFY(scene.find("entry_2"));
    QCOMPARE(scene.find("entry_2")
                 ->findChild<QQuickItem *>(QStringLiteral("inputListItemText"))
                 ->property("textFormat")
                 .toInt(),
             int(Qt::PlainText));

    // Editing an entry and confirming it unchanged is accepted.
    scene.click(scene.find("entry_0"));
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("addDialog"))));
    QCOMPARE(scene.find("addDialogField")->property("text").toString(), QStringLiteral("a.com"));
    // The duplicate check has to leave out the entry being edited. Otherwise "a.com" would be
    // found in the list and refused as already existing, and the dialog would stay open.
    scene.click(scene.find("addDialogConfirm"));
    QTRY_VERIFY(!scene.object(QStringLiteral("addDialog")));
    QCOMPARE(items().size(), 3);

    // Select two entries with their check boxes and delete them.
    scene.click(scene.find("entry_0")->findChild<QQuickItem *>(QStringLiteral("inputListItemCheck")));
    // Ticking the first check box turns selection mode on, which swaps the add button for the
    // delete and select-all buttons.
    QTRY_VERIFY(editor->property("selecting").toBool());
    QVERIFY(scene.find("listDelete")->isVisible());
    QVERIFY(scene.find("listSelectAll")->isVisible());
    QVERIFY(!scene.find("listAdd")->isVisible());
    scene.click(scene.find("entry_2")); // in selection mode a tap toggles
    QCOMPARE(editor->property("selection").toStringList(), (QStringList{"a.com", kHostile}));
    scene.click(scene.find("listDelete"));
    // Taking "a.com" and the markup entry out of the three leaves "b.com". Deleting also ends
    // selection mode, and Reset appears because the list now differs from the one the page was
    // given.
    QTRY_COMPARE(items(), QStringList{"b.com"});
    QVERIFY(!editor->property("selecting").toBool());
    QVERIFY(scene.find("listReset")->isVisible());

    // Deleting the last entries shows the empty state.
    scene.click(scene.find("listAdd"));
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("addDialog"))));
    scene.key(Qt::Key_Escape); // dismissed: nothing added
    QTRY_VERIFY(!scene.object(QStringLiteral("addDialog")));
    QCOMPARE(items(), QStringList{"b.com"});
    QMetaObject::invokeMethod(editor, "selectAll");
    scene.click(scene.find("listDelete"));
    QTRY_VERIFY(scene.find("listEmpty")->isVisible());
    QCOMPARE(scene.find("nullStatusLabel")->property("text").toString(), QStringLiteral("No data"));
}

// Checks that Reset is offered just while the list differs from the one the page started with, and
// that leaving the page hands back the whole list even when nothing in it has changed in the end.
void WidgetQmlTest::listEditorBackAndReset() {
    MV_SCENE(scene, "ListInputPage { objectName: \"page\"; anchors.fill: parent; title: \"Bypass\"\n"
                    "  items: [\"a\", \"b\", \"c\"] }");
    auto *page = scene.object(QStringLiteral("page"));
    auto *editor = page->property("editor").value<QObject *>();
    QSignalSpy done(page, SIGNAL(done(QVariant)));
    QVERIFY(!scene.find("listReset")->isVisible());
    // The target index counts places with the moved entry still in the list, so 3 means after the
    // last one. Moving index 0 of a, b, c to 3 gives b, c, a, as checked below after the cancelled
    // reset.
    QMetaObject::invokeMethod(editor, "move", Q_ARG(int, 0), Q_ARG(int, 3));
    QTRY_VERIFY(scene.find("listReset")->isVisible()); // a reorder is a change

    // Reset asks first; Cancel changes nothing, Confirm puts the start back.
    scene.click(scene.find("listReset"));
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("messageDialog"))));
    scene.click(scene.find("messageCancel"));
    QTRY_VERIFY(!scene.object(QStringLiteral("messageDialog")));
    QCOMPARE(editor->property("items").toStringList(), (QStringList{"b", "c", "a"}));
    scene.click(scene.find("listReset"));
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("messageDialog"))));
    scene.key(Qt::Key_Return); // Enter confirms
    QTRY_COMPARE(editor->property("items").toStringList(), (QStringList{"a", "b", "c"}));
    // The button hides again because the list equals its starting state, not because it was
    // pressed.
    QTRY_VERIFY(!scene.find("listReset")->isVisible());

    // With a selection the first Escape only clears it; the next one leaves.
    QMetaObject::invokeMethod(editor, "toggle", Q_ARG(QString, QStringLiteral("b")));
    // The message dialog must be gone first, or the Escape meant for the page would go to the
    // dialog. The page then needs the focus back for its key handling.
    QTRY_VERIFY(!scene.object(QStringLiteral("messageDialog")));
    page->setProperty("focus", true);
    scene.key(Qt::Key_Escape);
    QVERIFY(!editor->property("selecting").toBool());
    QCOMPARE(done.size(), 0);
    scene.key(Qt::Key_Escape);
    QTRY_COMPARE(done.size(), 1);
    // The signal's argument is the full list and not a list of changes, so whoever receives it can
    // store it as it is.
    QCOMPARE(done.first().first().toStringList(), (QStringList{"a", "b", "c"}));
}

void WidgetQmlTest::scaffoldSearchAndKeywords() {
    MV_SCENE(scene, "property var searches: []\n"
                    "CommonScaffold { objectName: \"scaffold\"; anchors.fill: parent; title: \"" +
                        QByteArray(kHostile) +
                        "\"\n  searchable: true; keywords: [\"one\", \"two\"]\n"
                        "  onSearch: text => window.searches = window.searches.concat([text]) }");
    auto *scaffold = scene.object(QStringLiteral("scaffold"));
    QCOMPARE(scene.find("scaffoldTitle")->property("text").toString(), QLatin1String(kHostile));
    QCOMPARE(scene.find("scaffoldTitleBar")->height(), 56.0);
    const auto searches = [&] { return scene.window->property("searches").toStringList(); };

    scene.click(scene.find("scaffoldSearch"));
    QTRY_VERIFY(scaffold->property("searching").toBool());
    QVERIFY(!scene.find("scaffoldTitle")->isVisible());
    scene.type(QStringLiteral("ab"));
    // The search is reported once for each character typed, with the whole text so far.
    QCOMPARE(searches(), (QStringList{"a", "ab"}));
    // Close with text: only empties the field and reports the empty text.
    scene.click(scene.find("scaffoldClose"));
    // The first press of Close reports the empty text, so a listener drops its filter although
    // search mode stays on.
    QCOMPARE(searches().last(), QString());
    QVERIFY(scaffold->property("searching").toBool());
    // Close on an empty field: leaves search mode.
    scene.click(scene.find("scaffoldClose"));
    QVERIFY(!scaffold->property("searching").toBool());
    // Escape in search mode leaves it without leaving the page.
    QSignalSpy popped(scaffold, SIGNAL(popped()));
    scene.click(scene.find("scaffoldSearch"));
    QTRY_VERIFY(scaffold->property("searching").toBool());
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(!scaffold->property("searching").toBool());
    // The scaffold has a back action of its own. Escape must be used up by search mode first, so
    // popped may not fire here.
    QCOMPARE(popped.size(), 0);

    // Deleting a keyword chip removes that keyword; an unknown one changes nothing.
    const auto chips = scene.findAll(QStringLiteral("chipDelete"));
    QCOMPARE(chips.size(), 2);
    // The chips come in the order of the keywords, so the first one belongs to "one" and "two" is
    // left.
    scene.click(chips.first());
    QTRY_COMPARE(scaffold->property("keywords").toStringList(), QStringList{"two"});
    // Untyped parameters of a QML function take a QVariant, so the argument must be passed as one
    // for invokeMethod to find the function.
    QMetaObject::invokeMethod(scaffold, "removeKeyword", Q_ARG(QVariant, QStringLiteral("zzz")));
    QCOMPARE(scaffold->property("keywords").toStringList(), QStringList{"two"});
}

namespace {
// Reads the switch from the shared cell container and not from a scene. It therefore survives a
// closed window, and a block left behind by one test would be seen by the next.
bool backBlocked() {
    return mv::cellContainer().read(mv::backBlockProvider);
}
} // namespace

// Search mode needs Escape for itself, so while it is on the window's own back handling is
// blocked. The test starts from an unblocked switch and checks that both ways out, Escape and the
// close button on an empty field, release it.
void WidgetQmlTest::scaffoldSearchHoldsTheWindowsBack() {
    MV_SCENE(scene, "CommonScaffold { objectName: \"scaffold\"; anchors.fill: parent; title: \"T\"\n"
                    "  searchable: true }");
    auto *scaffold = scene.object(QStringLiteral("scaffold"));
    QVERIFY(!backBlocked());
    scene.click(scene.find("scaffoldSearch"));
    QTRY_VERIFY(scaffold->property("searching").toBool());
    // From the frame after search mode shows, the window's back and close wait.
    QTRY_VERIFY(backBlocked());
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(!scaffold->property("searching").toBool());
    QTRY_VERIFY(!backBlocked());
    // The close button on an empty field gives the back handling back too.
    scene.click(scene.find("scaffoldSearch"));
    QTRY_VERIFY(backBlocked());
    scene.click(scene.find("scaffoldClose"));
    QTRY_VERIFY(!backBlocked());
}

// Uses a Repeater whose model is a number, so setting shown creates or removes blocks. The switch
// must follow the number of blocks on screen and not the last block to come or go.
void WidgetQmlTest::backBlocksCountAndSkipTheUnshown() {
    MV_SCENE(scene, "property int shown: 0\n"
                    "Repeater { model: window.shown; SystemBackBlock { objectName: \"block\" } }");
    // The counting object is looked up below the window each time, and its absence counts as zero
    // holds. The lambda goes through scene.window, so it must not be called after the window is
    // reset at the end.
    const auto holds = [&] {
        auto *h = scene.window->findChild<mv::BackBlockHolds *>();
        return h ? h->count() : 0;
    };
    scene.window->setProperty("shown", 2);
    QTRY_COMPARE(holds(), 2);
    QVERIFY(backBlocked());
    // One of two gone: still blocked.
    scene.window->setProperty("shown", 1);
    QTRY_COMPARE(holds(), 1);
    QVERIFY(backBlocked());
    scene.window->setProperty("shown", 0);
    QTRY_VERIFY(!backBlocked());
    // A block removed before its first frame never turns the switch on.
    scene.window->setProperty("shown", 1);
    scene.window->setProperty("shown", 0);
    // Zero holds is already true at this moment, so a polling check would pass too early. Letting
    // the scene settle gives a late hold the chance to show itself before the plain checks.
    MV_SETTLE(scene); // a frame drawn after it went, and the work it queued done
    QCOMPARE(holds(), 0);
    QVERIFY(!backBlocked());
    // A window closing with a block shown lets go of it.
    scene.window->setProperty("shown", 1);
    QTRY_VERIFY(backBlocked());
    // Destroys the window with the block still in it. The release must happen during that
    // destruction, as the next check does not wait.
    scene.window.reset();
    QVERIFY(!backBlocked());
}

// Runs the real dashboard page against the shared cells, so a click is followed from the card
// through the view model to the stored setting. Switch and card body are tested apart because they
// share the same area but do different things.
void WidgetQmlTest::dashboardQuickSwitchOpensItsSheet() {
    auto &cells = mv::cellContainer();
    // Leaves just the two cards under test on the dashboard, so that both are created and the
    // positions clicked do not depend on the default set.
    cells.notifier(mv::appSettingProvider)->updateState([](mv::AppSettingProps settings) {
        settings.dashboardWidgets = {mv::DashboardWidget::tunButton, mv::DashboardWidget::systemProxyButton};
        return settings;
    });
    // These copies serve twice: the expected values below are the negation of what they hold, and
    // they are written back at the end.
    const mv::NetworkProps network = cells.read(mv::networkSettingProvider);
    const mv::ClashConfig config = cells.read(mv::patchClashConfigProvider);
    // Declared before the scene, so it is destroyed after it. The page's bindings point at this
    // object and need it for as long as the window lives.
    mv::DashboardViewModel dashboard(mv::AppContext::current()->viewServices(), nullptr);
    MV_SCENE(scene,
             "required property DashboardViewModel vm\n"
             "DashboardPage { anchors.fill: parent; dashboard: window.vm }",
             QSize(900, 600), {{QStringLiteral("vm"), QVariant::fromValue(&dashboard)}});
    auto *tunCard = scene.find("tunCard");
    QVERIFY(tunCard);
    // One sheet object serves both cards and shows different rows depending on the card tapped, so
    // the pointer stays good for the whole test.
    auto *sheet = scene.object(QStringLiteral("dashboardSheet"));
    QVERIFY(!isOpen(sheet));

    // The switch switches the feature and opens nothing.
    scene.click(tunCard->findChild<QQuickItem *>(QStringLiteral("quickSwitch")));
    QTRY_COMPARE(cells.read(mv::patchClashConfigProvider).tun.enable, !config.tun.enable);
    QVERIFY(!isOpen(sheet));

    // A tap elsewhere on the card opens the feature's sheet with its rows.
    scene.clickAt(tunCard->mapToScene(QPointF(30, tunCard->height() - 20)).toPoint());
    QTRY_VERIFY(isOpen(sheet));
    QCOMPARE(scene.find("sheetTitle")->property("text").toString(), QStringLiteral("TUN"));
    QVERIFY(scene.find("tunRow")->isVisible());
    QVERIFY(!scene.find("systemProxyRow")->isVisible());
    auto *dnsRow = scene.find("autoSetSystemDnsRow");
    QVERIFY(dnsRow->isVisible());
    scene.click(dnsRow);
    QTRY_COMPARE(cells.read(mv::networkSettingProvider).autoSetSystemDns, !network.autoSetSystemDns);
    // Only that field changed.
    mv::NetworkProps expected = network;
    expected.autoSetSystemDns = !network.autoSetSystemDns;
    QVERIFY(cells.read(mv::networkSettingProvider) == expected);
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(!isVisible(sheet));

    // The system proxy card's sheet holds its own rows.
    auto *proxyCard = scene.find("systemProxyCard");
    scene.clickAt(proxyCard->mapToScene(QPointF(30, proxyCard->height() - 20)).toPoint());
    QTRY_VERIFY(isOpen(sheet));
    QVERIFY(scene.find("systemProxyRow")->isVisible());
    QVERIFY(scene.find("bypassDomainRow")->isVisible());
    QVERIFY(!scene.find("tunRow")->isVisible());
    scene.click(scene.find("systemProxyRow"));
    QTRY_COMPARE(cells.read(mv::networkSettingProvider).systemProxy, !network.systemProxy);
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(!isOpen(sheet));

    // Later tests share this container, so the settings are put back here. The dashboard layout
    // returns to the default set.
    cells.notifier(mv::networkSettingProvider)->setValue(network);
    cells.notifier(mv::patchClashConfigProvider)->setValue(config);
    cells.notifier(mv::appSettingProvider)->updateState([](mv::AppSettingProps settings) {
        settings.dashboardWidgets = mv::defaultDashboardWidgets();
        return settings;
    });
}

// Checks the mode card against the stored configuration and the detection card against plain
// window properties. The mode is first set to rule, so that a tap on the rule row is certain to be
// a tap on the current mode.
void WidgetQmlTest::dashboardModeListAndDetectionCard() {
    auto &cells = mv::cellContainer();
    const mv::ClashConfig config = cells.read(mv::patchClashConfigProvider);
    cells.notifier(mv::patchClashConfigProvider)->updateState([](mv::ClashConfig c) {
        c.mode = mv::Mode::rule;
        return c;
    });
    mv::DashboardViewModel dashboard(mv::AppContext::current()->viewServices(), nullptr);
    MV_SCENE(
        scene,
        "property bool loading: true\n property string address\n property string country\n"
        "property int tips: 0\n"
        "required property DashboardViewModel vm\n"
        "Column { width: 320; spacing: 16\n"
        "  OutboundModeCard { width: parent.width; mode: window.vm.mode; onModeSelected: m => "
        "window.vm.selectMode(m) }\n"
        "  NetworkDetectionCard { width: parent.width; loading: window.loading; address: window.address\n"
        "    country: window.country; flag: window.country; onTipRequested: window.tips += 1 } }",
        QSize(800, 600), {{QStringLiteral("vm"), QVariant::fromValue(&dashboard)}});
    // A mode row's tap changes the mode; the mode already shown changes nothing.
    QSignalSpy modes(scene.object(QStringLiteral("outboundModeCard")), SIGNAL(modeSelected(QString)));
    scene.click(scene.find("modeRow_rule"));
    QCOMPARE(modes.size(), 0);
    scene.click(scene.find("modeRow_direct"));
    QTRY_COMPARE(cells.read(mv::patchClashConfigProvider).mode, mv::Mode::direct);
    QCOMPARE(modes.size(), 1);

    // The detection card: checking, an answer, no answer.
    const auto result = [&] {
        return scene.object(QStringLiteral("detectionResult"))->property("currentItem").value<QQuickItem *>();
    };
    QCOMPARE(result()->findChild<QQuickItem *>(QStringLiteral("detectionLoading")) != nullptr, true);
    QVERIFY(scene.find("detectionIcon")->isVisible());
    // loading is still true here, so the checks below also show that a known address takes
    // precedence over the loading state.
    scene.window->setProperty("address", QStringLiteral("203.0.113.7"));
    scene.window->setProperty("country", QStringLiteral("JP"));
    QTRY_COMPARE(result()->objectName(), QStringLiteral("detectionAddress"));
    QCOMPARE(result()->property("text").toString(), QStringLiteral("203.0.113.7"));
    QVERIFY(scene.find("detectionFlag")->isVisible());
    QVERIFY(!scene.find("detectionIcon")->isVisible());
    // A code that is not two letters is shown as written.
    scene.window->setProperty("country", QStringLiteral("EUR"));
    QVERIFY(!scene.find("detectionFlag")->isVisible());
    QCOMPARE(scene.find("detectionCode")->property("text").toString(), QStringLiteral("EUR"));
    // No address together with loading false is the third state, which the card shows as a
    // timeout. With loading still true, the empty address would mean that the check is running.
    scene.window->setProperty("address", QString());
    scene.window->setProperty("loading", false);
    QTRY_COMPARE(result()->objectName(), QStringLiteral("detectionTimeout"));
    QCOMPARE(result()->property("text").toString(), QStringLiteral("timeout"));
    scene.click(scene.find("detectionTip"));
    QCOMPARE(scene.window->property("tips").toInt(), 1);

    cells.notifier(mv::patchClashConfigProvider)->setValue(config);
}

// Compares a splash whose picture exists with one whose logo path leads nowhere. The drawn logo is
// a fallback: it must stay hidden when the image is ready and appear when the image cannot be
// loaded.
void WidgetQmlTest::splashShowsItsPictures() {
    MV_SCENE(scene, "Row { anchors.fill: parent\n"
                    "  SplashScreen { objectName: \"drawn\"; width: 400; height: 400 }\n"
                    "  SplashScreen { objectName: \"missing\"; width: 400; height: 400;"
                    " logoSource: \"qrc:/assets/images/icon/none.svg\" } }");
    // Both splash screens hold parts of the same names, so the search starts from the one asked
    // for.
    const auto part = [&](const char *splash, const char *name) {
        return scene.find(QString::fromLatin1(splash))->findChild<QQuickItem *>(QString::fromLatin1(name));
    };
    constexpr int kReady = 1; // Image.Ready
    QTRY_COMPARE(part("drawn", "splashBackground")->property("status").toInt(), kReady);
    QTRY_COMPARE(part("drawn", "splashLogoImage")->property("status").toInt(), kReady);
    QVERIFY(!part("drawn", "splashLogo")->isVisible());
    // Without its picture the logo is drawn: a gradient circle with a sparkle.
    QTRY_VERIFY(part("missing", "splashLogo")->isVisible());
}

// Starts with a height of 0, as a screen has while its layout is not finished, and then sets the
// missing side. The picture must wait until both sides are known, or it would be decoded at a size
// that is of no use.
void WidgetQmlTest::splashPictureIsReadAtTheScreensSize() {
    MV_SCENE(scene, "SplashScreen { objectName: \"sizing\"; width: 400; height: 0 }");
    QQuickItem *splash = scene.find("sizing");
    QQuickItem *background = splash->findChild<QQuickItem *>(QStringLiteral("splashBackground"));
    constexpr int kNull = 0, kReady = 1; // Image.Null, Image.Ready
    // One side known: nothing is read yet.
    QCOMPARE(background->property("status").toInt(), kNull);
    // Both: the picture is read at the size that covers the screen (the
    // picture is 4 by 3), not at the size it had on the way.
    splash->setHeight(300);
    QTRY_COMPARE(background->property("status").toInt(), kReady);
    // An Image's implicit size is the size it was read at. A 4 by 3 picture covering 400 by 300
    // fits exactly, so it is 400 wide and 400 * 3 / 4 = 300 high.
    QCOMPARE(background->implicitWidth(), 400.0);
    QCOMPARE(background->implicitHeight(), 300.0);
}

// The key decides whether a change of content is animated. The same key with another component
// swaps at once, while a new key starts the transition.
void WidgetQmlTest::fadeThroughSwitchesOnlyOnANewKey() {
    MV_SCENE(scene, "property int k: 0\n property bool alt: false\n"
                    "FadeThroughBox { objectName: \"box\"; width: 200; height: 50; key: window.k\n"
                    "  sourceComponent: window.alt ? b : a }\n"
                    "Component { id: a; Text { text: \"A\"; textFormat: Text.PlainText } }\n"
                    "Component { id: b; Text { text: \"B\"; textFormat: Text.PlainText } }");
    auto *box = scene.object(QStringLiteral("box"));
    const auto shown = [&] {
        auto *item = box->property("currentItem").value<QQuickItem *>();
        return item ? item->property("text").toString() : QString();
    };
    QCOMPARE(shown(), QStringLiteral("A"));
    scene.window->setProperty("alt", true); // same key: updated in place
    QCOMPARE(shown(), QStringLiteral("B"));
    QVERIFY(!box->property("switching").toBool());
    // The content goes back to A under the old key before the key changes, so the fade that
    // follows runs from A to A. This shows that the key alone starts it, even when the component
    // stays the same.
    scene.window->setProperty("alt", false);
    scene.window->setProperty("k", 1); // new key: fades through
    QVERIFY(box->property("switching").toBool());
    // The current item is already the new one while the transition runs, so readers of currentItem
    // need not wait for the fade to end.
    QCOMPARE(shown(), QStringLiteral("A"));
    QTRY_VERIFY(!box->property("switching").toBool());
}

// The handlers add different amounts, 1 for the live card and 10 for the busy button, so the sum
// names the source. The expected 1 means just the live card reacted, while 11 would mean that the
// busy button did too.
void WidgetQmlTest::cardsAndButtonsWithoutActionAreDisabled() {
    MV_SCENE(scene, "property int presses: 0\n"
                    "Column { width: 300\n"
                    "  CommonCard { objectName: \"still\"; width: 200; height: 60 }\n"
                    "  CommonCard { objectName: \"live\"; width: 200; height: 60; clickable: true; "
                    "onClicked: window.presses += 1 }\n"
                    "  AppButton { objectName: \"busy\"; width: 300; text: \"Send\"; busy: true; onClicked: "
                    "window.presses += 10 }\n"
                    "  AppButton { objectName: \"idle\"; width: 300; text: \"Send\"; actionable: false }\n"
                    "  AppCard { objectName: \"plainCard\"; width: 300; Item { objectName: \"inner\"; width: "
                    "10; height: 10 } }\n"
                    "  AppCard { objectName: \"tightCard\"; width: 300; padding: 0; Item { objectName: "
                    "\"tight\"; width: 10; height: 10 } } }");
    QVERIFY(!scene.find("still")->isEnabled());
    scene.click(scene.find("still"));
    scene.click(scene.find("live"));
    scene.click(scene.find("busy"));
    QCOMPARE(scene.window->property("presses").toInt(), 1);
    QVERIFY(!scene.find("busy")->isEnabled());
    QVERIFY(scene.find("appButtonBusy")->isVisible());
    QVERIFY(!scene.find("idle")->isEnabled());
    // Inner spacing 16 unless set.
    auto *inner = scene.find("inner");
    // The child's own origin is mapped into the card, which gives the inset on the left and the
    // top in one value. The other card sets padding to 0 and must give no inset at all.
    QCOMPARE(inner->mapToItem(scene.find("plainCard"), QPointF(0, 0)), QPointF(16, 16));
    QCOMPARE(scene.find("tight")->mapToItem(scene.find("tightCard"), QPointF(0, 0)), QPointF(0, 0));
}

// Opens a page out of a list row and checks the way back: the page's list arrives in the row's
// onChanged, once, and the row becomes visible again. The handler turns undefined into "none", so
// a page closed without a result would be told apart from one that returned its list.
void WidgetQmlTest::openContainerHandsBackThePageResult() {
    MV_SCENE(scene,
             "property var results: []\n"
             "ListItem { objectName: \"row\"; y: 200; width: 300; kind: \"open\"; title: \"Bypass\"\n"
             "  page: Component { ListInputPage { title: \"Bypass\"; items: [\"x\"] } }\n"
             "  onChanged: v => window.results = window.results.concat([v === undefined ? \"none\" : v]) }");
    auto *row = scene.find("row");
    scene.click(row);
    auto *popup = scene.object(QStringLiteral("openContainerPopup"));
    QTRY_VERIFY(isOpen(popup));
    QCOMPARE(row->opacity(), 0.0); // the row's place is blank while open
    QTRY_VERIFY(scene.find("listInputPage"));
    // Leaving the page hands its list back.
    scene.find("listInputPage")->forceActiveFocus();
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(!isVisible(popup));
    auto results = scene.window->property("results").toList();
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().toStringList(), QStringList{"x"});
    QCOMPARE(row->opacity(), 1.0);
}

// Follows a request from the C++ side through the dialog and back to the coroutine waiting on it.
// There are three outcomes: true for Confirm, false for Cancel and an empty optional for a
// dismissal.
void WidgetQmlTest::dialogHostAnswersTheAsker() {
    MV_SCENE(scene, "DialogHost { objectName: \"host\"; anchors.fill: parent }");
    auto *requests = scene.object(QStringLiteral("host"))->property("requests").value<mv::DialogRequests *>();
    QVERIFY(requests);
    // Starts a request without blocking and returns a handle with done() and get(), so the test
    // can work the dialog while the asker is still waiting.
    const auto ask = [&](bool cancelable) {
        mv::MessageDialog dialog;
        dialog.title = QLatin1String(kHostile);
        dialog.message = QStringLiteral("<b>Reset</b> the list?");
        dialog.cancelable = cancelable;
        return mv::test::launch(requests->showCommonDialog(dialog));
    };

    auto confirmed = ask(true);
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("messageDialog"))));
    QCOMPARE(scene.find("dialogTitle")->property("text").toString(), QLatin1String(kHostile));
    QCOMPARE(scene.find("messageText")->property("textFormat").toInt(), int(Qt::PlainText));
    scene.click(scene.find("messageConfirm"));
    QTRY_VERIFY(confirmed.done());
    QCOMPARE(confirmed.get(), std::optional<bool>(true));

    auto cancelled = ask(true);
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("messageDialog"))));
    scene.click(scene.find("messageCancel"));
    QTRY_VERIFY(cancelled.done());
    QCOMPARE(cancelled.get(), std::optional<bool>(false));

    auto dismissed = ask(false);
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("messageDialog"))));
    QVERIFY(!scene.find("messageCancel")->isVisible());
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(dismissed.done());
    // cancelable false hides the Cancel button but does not stop Escape. The result is then empty
    // and not false, so callers must treat "no answer" as a case of its own.
    QCOMPARE(dismissed.get(), std::optional<bool>());
    QCOMPARE(requests->pending(), 0);

    // A dialog still open when the host goes away ends as dismissed.
    auto orphan = ask(true);
    QTRY_VERIFY(isOpen(scene.object(QStringLiteral("messageDialog"))));
    // Closing the window takes the host away with a question still open. That request has to be
    // answered all the same, or the coroutine waiting for it would never continue.
    scene.window.reset();
    QTRY_VERIFY(orphan.done());
    QCOMPARE(orphan.get(), std::optional<bool>());
}

void WidgetQmlTest::dialogHostShowsWhatWaitedForIt() {
    // The program's queue exists before its host (which loads after the
    // first frame): what is asked meanwhile waits, and shows once a host takes it.
    mv::DialogRequests queue;
    mv::MessageDialog first;
    first.message = QStringLiteral("第一");
    first.cancelable = true;
    mv::MessageDialog second = first;
    second.message = QStringLiteral("第二");
    auto firstAnswer = mv::test::launch(queue.showCommonDialog(first));
    auto secondAnswer = mv::test::launch(queue.showCommonDialog(second));
    // No host is attached yet, so neither request can have been shown or answered and both still
    // count as pending.
    QCOMPARE(queue.pending(), 2);

    MV_SCENE(scene, "DialogHost { objectName: \"host\"; anchors.fill: parent }");
    QObject *host = scene.object(QStringLiteral("host"));
    QVERIFY(host->setProperty("requests", QVariant::fromValue(&queue)));
    // Oldest first: the first is on top of the second.
    QTRY_COMPARE(scene.findAll(QStringLiteral("messageText")).size(), 2);
    const auto texts = scene.findAll(QStringLiteral("messageText"));
    QCOMPARE(texts.first()->property("text").toString(), QStringLiteral("第一"));
    QCOMPARE(texts.last()->property("text").toString(), QStringLiteral("第二"));
    // Answers the second dialog while the first is still open. The two get different answers, true
    // for the second and false for the first, so a mix-up between the askers would show.
    scene.click(scene.findAll(QStringLiteral("messageConfirm")).last());
    QTRY_VERIFY(secondAnswer.done());
    QCOMPARE(secondAnswer.get(), std::optional<bool>(true));
    scene.click(scene.find("messageCancel"));
    QTRY_VERIFY(firstAnswer.done());
    QCOMPARE(firstAnswer.get(), std::optional<bool>(false));
    QCOMPARE(queue.pending(), 0);

    // Shown once: a second host taking the same queue shows nothing again.
    QVERIFY(host->setProperty("requests", QVariant()));
    QVERIFY(host->setProperty("requests", QVariant::fromValue(&queue)));
    // The scene holds no message at this moment anyway, so the check waits for queued work to
    // finish. Otherwise a dialog that reappeared a turn later would be missed.
    MV_SETTLE(scene);
    QVERIFY(scene.findAll(QStringLiteral("messageText")).isEmpty());
}

// Each row gives the QML for one control, which is placed between two text fields. The second
// column stays empty when the control takes the focus itself.
void WidgetQmlTest::focusRingOnlyForKeyboardFocus_data() {
    QTest::addColumn<QByteArray>("control");
    // The item that takes the focus, when it is not the control itself.
    QTest::addColumn<QString>("focusName");
    QTest::newRow("wide button") << QByteArray(
                                        "AppButton { objectName: \"target\"; width: 200; text: \"Go\" }")
                                 << QString();
    QTest::newRow("dialog action") << QByteArray("TextButton { objectName: \"target\"; text: \"OK\" }")
                                   << QString();
    QTest::newRow("filled button") << QByteArray("MinFilledButton { objectName: \"target\"; text: \"Add\" }")
                                   << QString();
    QTest::newRow("icon button") << QByteArray(
                                        "MinIconButton { objectName: \"target\"; iconName: \"close\" }")
                                 << QString();
    QTest::newRow("check box") << QByteArray("CommonCheckBox { objectName: \"target\" }") << QString();
    QTest::newRow("switch") << QByteArray("CommonSwitch { objectName: \"target\" }") << QString();
    QTest::newRow("list row") << QByteArray("ListItem { objectName: \"target\"; width: 300; title: \"Row\" }")
                              << QString();
    QTest::newRow("card") << QByteArray("CommonCard { objectName: \"target\"; clickable: true; width: 200; "
                                        "Text { text: \"Card\"; height: 40 } }")
                          << QString();
    // The form field passes the focus on to the input inside it, so the test looks for focus and
    // ring on that inner item.
    QTest::newRow("form field") << QByteArray(
                                       "AppTextField { objectName: \"target\"; width: 260; hint: \"Name\" }")
                                << QStringLiteral("appTextFieldInput");
}

// The fields before and after the control give Tab and Backtab a place to start from, so the focus
// reaches the control from both sides. The ring must follow the way the focus came: shown for the
// keyboard, hidden for the mouse.
void WidgetQmlTest::focusRingOnlyForKeyboardFocus() {
    QFETCH(QByteArray, control);
    QFETCH(QString, focusName);
    MV_SCENE(scene, "Column { x: 20; y: 20; spacing: 12\n"
                    "  TextField { objectName: \"before\"; width: 200 }\n  " +
                        control +
                        "\n"
                        "  TextField { objectName: \"after\"; width: 200 }\n}");
    auto *before = scene.find(QStringLiteral("before"));
    auto *after = scene.find(QStringLiteral("after"));
    auto *target = scene.find(focusName.isEmpty() ? QStringLiteral("target") : focusName);
    QVERIFY(before && after && target);
    QQuickItem *ring = nullptr;
    // Looks at the direct child items alone, so a control has to place its ring immediately under
    // the item that takes the focus, with the name focusRing.
    const auto children = target->childItems();
    for (auto *child : children)
        if (child->objectName() == QLatin1String("focusRing")) ring = child;
    QVERIFY2(ring, "the control carries no focus ring");
    QVERIFY(!ring->isVisible());

    // Focus set from code is just the starting point. The Tab key then moves it on, which gives
    // the control a keyboard reason for its focus.
    before->forceActiveFocus();
    scene.key(Qt::Key_Tab);
    QTRY_VERIFY(target->hasActiveFocus());
    QVERIFY2(ring->isVisible(), "Tab gave the focus but no ring shows");
    // The ring lies round the control, not inside a corner of it.
    QVERIFY(ring->width() >= target->width() - 4 && ring->height() >= target->height() - 4);

    // Focus that a click gives shows no ring.
    scene.click(after);
    QTRY_VERIFY(!target->hasActiveFocus());
    QVERIFY(!ring->isVisible());
    scene.click(target);
    // Some controls may not take the focus on a click, and then there is nothing to check. The
    // condition lets one test serve both kinds.
    if (target->hasActiveFocus()) QVERIFY2(!ring->isVisible(), "a click showed the keyboard ring");

    // Backtab brings it back.
    after->forceActiveFocus();
    // Shift+Tab reaches an application as Key_Backtab with the shift modifier set, so both are
    // sent, as a real keyboard would.
    scene.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(target->hasActiveFocus());
    QVERIFY(ring->isVisible());
}
