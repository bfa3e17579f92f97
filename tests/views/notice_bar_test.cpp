#include "views_tests.h"

#include "controller/controller_notices.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "state/status_notices.h"
#include "support/manual_clock.h"
#include "support/named_items.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

/// Animations run in real time; a loaded machine may draw slowly.
constexpr int kSettle = 10000;

/// The item of that name that a person sees (the card lives in the window's
/// overlay, outside the bar's own items).
QQuickItem *shownItem(QQuickView &view, const QString &name) {
    QList<QQuickItem *> all;
    collectNamed(view.contentItem(), name, all);
    for (QQuickItem *item : all) {
        bool visible = item->isVisible() && item->width() > 0 && item->height() > 0;
        for (QQuickItem *up = item; visible && up; up = up->parentItem())
            visible = up->isVisible() && up->opacity() > 0;
        if (visible) return item;
    }
    return nullptr;
}

QString cardText(QQuickView &view) {
    QQuickItem *text = shownItem(view, QStringLiteral("noticeText"));
    return text ? text->property("text").toString() : QString();
}

QRectF sceneRect(QQuickItem *item) {
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

/// The card on screen once its fade is over.
QQuickItem *settledCard(QQuickView &view) {
    QQuickItem *card = nullptr;
    const bool settled = QTest::qWaitFor(
        [&] {
            card = shownItem(view, QStringLiteral("noticeCard"));
            return card && qFuzzyCompare(card->opacity(), 1.0) && qFuzzyCompare(card->scale(), 1.0) &&
                   qFuzzyIsNull(card->x());
        },
        kSettle);
    return settled ? card : nullptr;
}

/// Drags from the middle of `item` by `dx` sideways, in small steps, as a hand would.
void swipe(QQuickView &view, QQuickItem *item, int dx) {
    const QPoint from = sceneRect(item).center().toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(&view, from + QPoint(dx * step / kSteps, 0), 16);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(dx, 0), 16);
}

/// The notice bar alone over an empty window, bound to `notices`.
struct BarWindow {
    QQuickView view;
    QQmlComponent component{view.engine()};
    QQuickItem *root = nullptr;

    BarWindow(StatusNoticeModel &notices, QSize size) {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        component.setData(QByteArrayLiteral("import QtQuick\nimport Marovane.App\nNoticeBar {}\n"),
                          QUrl(QStringLiteral("qrc:/tst_views/NoticeBarHost.qml")));
        root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("notices"), QVariant::fromValue(&notices)}}));
        if (!root) return;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setContent(QUrl(), &component, root);
        view.resize(size);
        view.show();
    }
};

} // namespace

void NoticeBarTest::cardAtTheTopTrailingCornerSwipedAway_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("direction");
    QTest::newRow("default window, swiped right") << QSize(680, 580) << 1;
    QTest::newRow("small window, swiped left") << QSize(500, 450) << -1;
}

void NoticeBarTest::cardAtTheTopTrailingCornerSwipedAway() {
    QFETCH(QSize, size);
    QFETCH(int, direction);
    // The queue's 3 s run on the manual clock: a notice stays until the test moves on.
    ManualClockScope time;
    l10n().applySetting(QStringLiteral("en"));
    StatusNoticeModel notices(&languageNotifier());
    notices.setTopOffset(64);
    BarWindow window(notices, size);
    QVERIFY2(window.root, qPrintable(window.component.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(&window.view));
    QVERIFY(!shownItem(window.view, QStringLiteral("noticeCard")));

    int retried = 0;
    const QString first = notices.message(ControllerNotices::selectionBusy);
    notices.message(QStringLiteral("not in the vocabulary"),
                    MessageActionState{QStringLiteral("重试"), [&retried] { ++retried; }});

    // At the top trailing corner, 12 from the side, below the header.
    QTRY_COMPARE_WITH_TIMEOUT(cardText(window.view),
                              QStringLiteral("A node switch is in progress. Please wait."), kSettle);
    QQuickItem *card = settledCard(window.view);
    QVERIFY(card);
    const QRectF placed = sceneRect(card);
    QCOMPARE(qRound(placed.right()), size.width() - 12);
    QCOMPARE(qRound(placed.top()), 64);
    QVERIFY2(placed.width() <= std::min(500, size.width() - 24), qPrintable(QString::number(placed.width())));
    QVERIFY(placed.height() >= 54);
    QVERIFY(placed.left() > size.width() / 4); // a short text: the card does not stretch across
    QVERIFY(!shownItem(window.view, QStringLiteral("noticeAction")));

    // A switch of language translates the card on screen.
    l10n().applySetting(QStringLiteral("ru"));
    QTRY_COMPARE_WITH_TIMEOUT(cardText(window.view), QStringLiteral("Идёт переключение узла. Подождите."),
                              kSettle);
    l10n().applySetting(QStringLiteral("en"));
    QTRY_COMPARE_WITH_TIMEOUT(cardText(window.view),
                              QStringLiteral("A node switch is in progress. Please wait."), kSettle);

    // A short drag springs back; a swipe across dismisses it, and the next
    // notice fades in at once.
    card = settledCard(window.view);
    QVERIFY(card);
    swipe(window.view, card, direction * 24);
    QCOMPARE(notices.shownId(), first);
    card = settledCard(window.view);
    QVERIFY2(card, "the card went back to its place");
    QCOMPARE(qRound(sceneRect(card).right()), size.width() - 12);
    swipe(window.view, card, direction * int(card->width() / 2)); // to the card's edge, within the window
    QVERIFY(notices.shownId() != first);
    QTRY_COMPARE_WITH_TIMEOUT(cardText(window.view), QStringLiteral("not in the vocabulary"), kSettle);
    card = settledCard(window.view);
    QVERIFY(card);
    QCOMPARE(qRound(sceneRect(card).right()), size.width() - 12);

    // Its action: a tonal button at the end of the card; pressing it
    // dismisses the notice, then runs the action.
    QQuickItem *action = shownItem(window.view, QStringLiteral("noticeAction"));
    QVERIFY(action);
    QVERIFY(sceneRect(card).contains(sceneRect(action)));
    QTest::mouseClick(&window.view, Qt::LeftButton, {}, sceneRect(action).center().toPoint());
    QCOMPARE(retried, 1);
    QVERIFY(notices.shownId().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!shownItem(window.view, QStringLiteral("noticeCard")), kSettle);
    QTRY_VERIFY_WITH_TIMEOUT(cardText(window.view).isEmpty(), kSettle);

    // The loading chip: at the same trailing edge, below the card when one is shown.
    notices.setLoadingState(true, true);
    QQuickItem *chip = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((chip = shownItem(window.view, QStringLiteral("loadingChip"))) &&
                                 qRound(sceneRect(chip).right()) == size.width() - 12,
                             kSettle);
    QCOMPARE(qRound(sceneRect(chip).top()), 64);
    QCOMPARE(qRound(chip->height()), 54);
    notices.message(QStringLiteral("third"));
    card = settledCard(window.view);
    QVERIFY(card);
    QTRY_COMPARE_WITH_TIMEOUT(qRound(sceneRect(chip).top()), qRound(sceneRect(card).bottom()) + 8, kSettle);
    QCOMPARE(qRound(sceneRect(chip).right()), size.width() - 12);
    notices.setLoadingState(false, true);
    QTRY_VERIFY_WITH_TIMEOUT(!shownItem(window.view, QStringLiteral("loadingChip")), kSettle);
    l10n().applySetting(QStringLiteral("zh_CN"));
}
