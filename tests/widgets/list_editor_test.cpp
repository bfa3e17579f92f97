/*
 * Checks the list editor behind the settings pages' lists without any window: moving, adding,
 * replacing, selecting, deleting and going back. Nearly every test starts from the same three
 * entries through setInitialItems, which also sets the content that changed() compares with and
 * reset() returns to. The table tests work out from the expected result whether a signal, a change
 * or a refusal is due, so a row states only its input and outcome.
 */
#include "widgets/list_editor.h"
#include "widgets_tests.h"

#include <QSignalSpy>
#include <QTest>

using mv::ListEditor;

namespace {
// The shared starting content. Tests compare with a fresh copy of it to tell "nothing happened"
// from a real edit.
QStringList abc() {
    return {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
}
} // namespace

// The target is a gap between entries, counted before the entry is taken out, so three entries
// have the gaps 0 to 3.
void ListEditorTest::moves_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("expected");
    // Taking "a" out leaves b, c and shifts gap 3 to index 2, which gives b, c, a.
    QTest::newRow("first below the last") << 0 << 3 << QStringList{"b", "c", "a"};
    QTest::newRow("last to the top") << 2 << 0 << QStringList{"c", "a", "b"};
    QTest::newRow("down by one") << 0 << 2 << QStringList{"b", "a", "c"};
    QTest::newRow("onto itself") << 1 << 1 << abc();
    // Gaps 1 and 2 both touch entry 1, so either one leaves the order as it was.
    QTest::newRow("just below itself") << 1 << 2 << abc();
    QTest::newRow("from outside") << 3 << 0 << abc();
    // Gap 3 is the last one; 4 lies outside and the move is ignored, not clamped to the end.
    QTest::newRow("to outside") << 0 << 4 << abc();
    QTest::newRow("negative") << -1 << 0 << abc();
}

void ListEditorTest::moves() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, expected);
    ListEditor editor;
    editor.setInitialItems(abc());
    QSignalSpy itemsChanged(&editor, &ListEditor::itemsChanged);
    editor.move(from, to);
    QCOMPARE(editor.items(), expected);
    // A move that leaves the order alone must stay silent, and a real one signals exactly once.
    QCOMPARE(itemsChanged.size(), expected == abc() ? 0 : 1);
    QCOMPARE(editor.changed(), expected != abc());
}

// An empty "editing" means a new entry is being added; otherwise it names the entry being
// replaced.
void ListEditorTest::validation_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("editing");
    QTest::addColumn<int>("problem");
    QTest::newRow("new value") << QStringLiteral("d") << QStringLiteral("") << int(ListEditor::NoProblem);
    QTest::newRow("duplicate") << QStringLiteral("b") << QStringLiteral("") << int(ListEditor::Exists);
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("") << int(ListEditor::Empty);
    QTest::newRow("blanks are a value")
        << QStringLiteral("   ") << QStringLiteral("") << int(ListEditor::NoProblem);
    QTest::newRow("not trimmed") << QStringLiteral(" a") << QStringLiteral("") << int(ListEditor::NoProblem);
    // The entry being edited does not count as its own duplicate, so saving it unchanged is
    // allowed.
    QTest::newRow("edit unchanged") << QStringLiteral("b") << QStringLiteral("b")
                                    << int(ListEditor::NoProblem);
    QTest::newRow("edit into another")
        << QStringLiteral("c") << QStringLiteral("b") << int(ListEditor::Exists);
    QTest::newRow("edit to empty") << QStringLiteral("") << QStringLiteral("b") << int(ListEditor::Empty);
}

void ListEditorTest::validation() {
    QFETCH(QString, value);
    QFETCH(QString, editing);
    QFETCH(int, problem);
    ListEditor editor;
    editor.setInitialItems(abc());
    QCOMPARE(int(editor.validate(value, editing)), problem);
    // The edit itself must agree with validate(): it succeeds exactly when no problem was
    // reported, and a refused one leaves the list untouched.
    const bool ok = editing.isEmpty() ? editor.add(value) : editor.replace(editing, value);
    QCOMPARE(ok, problem == ListEditor::NoProblem);
    if (!ok) {
        QCOMPARE(editor.items(), abc());
    } else if (editing.isEmpty()) {
        // A new entry goes to the end.
        QCOMPARE(editor.items().last(), value);
    } else {
        // A replacement keeps its place: editing "b" puts the new value at index 1.
        QCOMPARE(editor.items().at(abc().indexOf(editing)), value);
    }
}

void ListEditorTest::changedFollowsTheStartingContent() {
    ListEditor editor;
    editor.setInitialItems(abc());
    QVERIFY(!editor.changed());
    editor.move(0, 3);
    QVERIFY(editor.changed());
    // changed() compares contents and does not remember that edits took place, so undoing a move
    // by hand clears it.
    editor.move(2, 0); // back to a, b, c
    QVERIFY(!editor.changed());
    // Leaves both an extra entry and a selection behind, so that reset() has to drop the two
    // together.
    editor.add(QStringLiteral("d"));
    editor.toggle(QStringLiteral("d"));
    QVERIFY(editor.changed());
    editor.reset();
    QCOMPARE(editor.items(), abc());
    QVERIFY(!editor.selecting());
    QVERIFY(!editor.changed());
    // Editing replaces the first equal entry only.
    editor.setInitialItems({QStringLiteral("x"), QStringLiteral("y")});
    QVERIFY(editor.replace(QStringLiteral("y"), QStringLiteral("z")));
    QCOMPARE(editor.items(), (QStringList{"x", "z"}));
    // An entry that is not in the list cannot be replaced, and the call says so.
    QVERIFY(!editor.replace(QStringLiteral("gone"), QStringLiteral("w")));
}

void ListEditorTest::deleteRemovesExactlyTheSelection() {
    ListEditor editor;
    editor.setInitialItems(abc());
    editor.toggle(QStringLiteral("a"));
    editor.toggle(QStringLiteral("c"));
    editor.toggle(QStringLiteral("nope")); // not an entry: ignored
    QCOMPARE(editor.selection(), (QStringList{"a", "c"}));
    editor.deleteSelected();
    QCOMPARE(editor.items(), QStringList{"b"});
    QVERIFY(!editor.selecting());
    // Selects what is left now, not the entries the list started with.
    editor.selectAll();
    QCOMPARE(editor.selection(), QStringList{"b"});
    editor.deleteSelected();
    QVERIFY(editor.items().isEmpty());
    // An emptied list still differs from its starting content.
    QVERIFY(editor.changed());
}

void ListEditorTest::backClearsTheSelectionFirst() {
    ListEditor editor;
    editor.setInitialItems(abc());
    editor.toggle(QStringLiteral("b"));
    // True means the press was used up here; false leaves it to the caller.
    QVERIFY(editor.consumeBack()); // the first back only clears the selection
    QVERIFY(!editor.selecting());
    QVERIFY(!editor.consumeBack()); // the next one leaves
    QCOMPARE(editor.items(), abc());
    // A toggled entry is untoggled by a second toggle.
    editor.toggle(QStringLiteral("b"));
    editor.toggle(QStringLiteral("b"));
    QVERIFY(!editor.selecting());
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_widgets_tests.cpp"
