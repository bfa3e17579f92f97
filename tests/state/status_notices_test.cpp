/*
 * Checks the model that queues short notices and shows them one at a time. A raised message gets
 * an id and either goes on screen or waits; it leaves after 3 s on the manual clock, when it is
 * cancelled, or when its action is triggered, and the next one takes its place. Views read the
 * notice through the model's single row or its shown properties, and the text is translated only
 * when it is read.
 */
#include "state_tests.h"

#include "controller/controller_notices.h"
#include "core/core_ending.h"
#include "l10n/app_localizations.h"
#include "state/status_notices.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>

namespace mv::test {

using namespace std::chrono_literals;

namespace {
// Reads the text stored in the notice, which is the source text; the model's own shownText() gives
// the translated one. With nothing on screen shown() is empty, hence the check.
QString shownText(const StatusNoticeModel &m) {
    return m.shown() ? m.shown()->text : QString();
}
} // namespace

// Three notices raised together take turns: "one" from 0 to 3 s, "two" from 3 to 6 s, "three" from
// 6 to 9 s.
void StatusNoticeTest::noticesShownInTurn() {
    ManualClockScope scope;
    StatusNoticeModel model;
    model.message(QStringLiteral("one"));
    model.message(QStringLiteral("two"));
    model.message(QStringLiteral("three"));
    // Waiting notices are not rows: three were raised, but only the one on screen counts.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0), StatusNoticeModel::TextRole).toString(), QStringLiteral("one"));
    scope.clock.advance(2999ms);
    QCOMPARE(shownText(model), QStringLiteral("one"));
    scope.clock.advance(1ms);
    QCOMPARE(shownText(model), QStringLiteral("two"));
    scope.clock.advance(3s);
    QCOMPARE(shownText(model), QStringLiteral("three"));
    scope.clock.advance(3s); // 9 s in all
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.waitingCount(), std::size_t(0));
}

// The first notice is swiped away at 1 s, so its twin is on screen from 1 s to 4 s; then the queue
// is empty, because the third was cancelled while it waited.
void StatusNoticeTest::dismissedNoticesAndTwins() {
    ManualClockScope scope;
    StatusNoticeModel model;
    const QString first = model.message(QStringLiteral("same"));
    const QString second = model.message(QStringLiteral("same"));
    const QString third = model.message(QStringLiteral("third"));
    // Equal texts still get different ids, so cancelling one leaves its twin alone.
    QVERIFY(first != second);
    model.cancelMessage(third); // waiting: never shown
    scope.clock.advance(1s);
    model.cancelMessage(first); // swiped away: the next one at once, with its own 3 s
    QCOMPARE(model.shown()->id, second);
    // This is 3.999 s after the start. Had the second notice inherited the first one's timer, it
    // would have gone at 3 s.
    scope.clock.advance(2999ms);
    QCOMPARE(model.shown()->id, second);
    scope.clock.advance(1ms);
    QCOMPARE(model.rowCount(), 0);

    int pressed = 0;
    const QString withAction = model.message(QStringLiteral("retry?"),
                                             MessageActionState{QStringLiteral("Retry"), [&] { ++pressed; }});
    QCOMPARE(model.data(model.index(0), StatusNoticeModel::ActionLabelRole).toString(),
             QStringLiteral("Retry"));
    // Triggering the action runs the callback once and also removes the notice, without any time
    // passing.
    model.triggerAction(withAction);
    QCOMPARE(pressed, 1);
    QCOMPARE(model.rowCount(), 0);
}

// The chip needs both flags, loading and narrow layout. The first call leaves it hidden and so
// sends no signal; showing it and hiding it again give the two that are counted.
void StatusNoticeTest::loadingChipOnlyInNarrowLayout() {
    StatusNoticeModel model;
    QSignalSpy changed(&model, &StatusNoticeModel::loadingChipVisibleChanged);
    model.setLoadingState(true, false);
    QVERIFY(!model.loadingChipVisible());
    model.setLoadingState(true, true);
    QVERIFY(model.loadingChipVisible());
    model.setLoadingState(false, true);
    QVERIFY(!model.loadingChipVisible());
    QCOMPARE(changed.count(), 2);
}

void StatusNoticeTest::noticesInTheChosenLanguage() {
    // Callers raise the Chinese source text; the model shows it in the
    // language chosen when it is on screen, and follows a switch.
    ManualClockScope scope;
    AppLocalizations::load({QStringLiteral("en"), {}, {}});
    // The notifier tells the model about a language switch, so it can announce new data for a
    // notice already on screen.
    StatusNoticeModel model(&languageNotifier());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.message(ControllerNotices::selectionBusy);
    // The code travels as an argument beside the source text and is filled in for each language,
    // so the same notice reads "(код выхода 3)" and later "(exit code 3)".
    model.message(SourceText(CoreCrash::kExitedWithCodeText, {{QStringLiteral("code"), 3}}));
    model.message(QStringLiteral("not in the vocabulary"), MessageActionState{QStringLiteral("重试"), [] {}});

    QCOMPARE(model.shown()->text, ControllerNotices::selectionBusy); // kept as the source
    QCOMPARE(model.data(model.index(0), StatusNoticeModel::TextRole).toString(),
             QStringLiteral("A node switch is in progress. Please wait."));
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), model.shownText());

    AppLocalizations::load({QStringLiteral("ru"), {}, {}});
    // Counted from before the messages were raised: putting them in the queue changed no data, and
    // the switch announced exactly one change, for the single row.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.shownText(), QStringLiteral("Идёт переключение узла. Подождите."));
    scope.clock.advance(3s);
    QCOMPARE(model.shownText(), QStringLiteral("Процесс ядра завершился (код выхода 3)"));
    AppLocalizations::load({QStringLiteral("en"), {}, {}});
    QCOMPARE(model.shownText(), QStringLiteral("The core process exited (exit code 3)"));

    // A text from outside is shown as it came; the action's label is translated too.
    scope.clock.advance(3s);
    QCOMPARE(model.shownText(), QStringLiteral("not in the vocabulary"));
    QCOMPARE(model.data(model.index(0), StatusNoticeModel::ActionLabelRole).toString(),
             QStringLiteral("Retry"));

    AppLocalizations::load({QStringLiteral("zh"), {}, QStringLiteral("CN")});
    // Takes the last notice off the screen, so the one raised next is shown at once. Chinese is
    // the source language, so its text comes back unchanged.
    scope.clock.advance(3s);
    model.message(ControllerNotices::selectionBusy);
    QCOMPARE(model.shownText(), ControllerNotices::selectionBusy);
}

void StatusNoticeTest::cardHearsEachChangeOnce() {
    // The card reads the notice on screen from the model's properties: one
    // change from one notice straight to the next (it fades through), none
    // for a notice dropped while it waited.
    ManualClockScope scope;
    StatusNoticeModel model;
    QSignalSpy shown(&model, &StatusNoticeModel::shownChanged);
    QCOMPARE(model.shownId(), QString());
    const QString first = model.message(QStringLiteral("一"));
    const QString second =
        model.message(QStringLiteral("二"), MessageActionState{QStringLiteral("重试"), [] {}});
    const QString third = model.message(QStringLiteral("三"));
    // Only the first notice reached the screen; the two that wait behind it do not signal.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(model.shownId(), first);
    QCOMPARE(model.shownActionLabel(), QString());
    model.cancelMessage(third);
    QCOMPARE(shown.count(), 1);
    scope.clock.advance(3s);
    // Going from the first notice to the second is a single signal, with no empty state in between
    // that the card would see.
    QCOMPARE(shown.count(), 2);
    QCOMPARE(model.shownId(), second);
    QCOMPARE(model.shownText(), QStringLiteral("二"));
    QCOMPARE(model.shownActionLabel(), QStringLiteral("重试"));
    model.cancelMessage(second); // swiped away, nothing waiting: the card goes
    QCOMPARE(shown.count(), 3);
    QCOMPARE(model.shownId(), QString());
    QCOMPARE(model.shownText(), QString());
    // The second notice's 3 s would end here. As it was cancelled, nothing more may be signalled.
    scope.clock.advance(3s);
    QCOMPARE(shown.count(), 3);
}

} // namespace mv::test
