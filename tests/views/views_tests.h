#pragma once
#include <QObject>

class ProxyModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupChangesGiveExactRowSignals_data();
    void groupChangesGiveExactRowSignals();
    void profileSelectionChangesOneRow();
    void delayResultsArriveOncePerFrame();
    void nestedGroupShowsDelayOfItsNode();
    void newDelayTableRefreshesEveryRow();
};

class ProfileListModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profileChangesGiveExactRowSignals();
};

class AppRootTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splashTimings_data();
    void splashTimings();
    void rootShowsSplashThenTabs();
    void coreExitingAtStartStillEndsTheSplash();
    void closeEndsOnlyThroughTheExitSequence_data();
    void closeEndsOnlyThroughTheExitSequence();
    void connectivityKinds_data();
    void connectivityKinds();
};
