#pragma once
#include <QObject>

namespace mv::test {

class GlobalStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopDuringStartEndsStopped();
    void refusedStartReportedAndStopped();
    void oneUpdateCycleWhileConnected();
    void servicesWithoutContext();
    void detectionDebouncedAndPublished();
};

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingStoredGivesDefaultsAndSavesNothing();
    void storedSelectionNormalisedAndSavedOnce();
    void legacyCoreConfigMovedOnce();
    void unreadableConfigKeepsDefaultsAndTouchesNoFile();
    void interruptedUpdateRepairedAndOrphansRemoved();
    void failedAndOverrunStepsAreLoggedAndStartupGoesOn();
};

class StatusNoticeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noticesShownInTurn();
    void dismissedNoticesAndTwins();
    void loadingChipOnlyInNarrowLayout();
};

} // namespace mv::test
