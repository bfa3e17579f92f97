#pragma once
#include <QObject>

/// The composition root: the order services are built and destroyed in, the
/// core it stops, and contexts that follow or nest inside one another.
class AppContextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dependenciesOutliveTheirUsers_data();
    void dependenciesOutliveTheirUsers();
    void teardownIsTheReverseOfTheBuild();
    void failedBuildUndoesWhatItBuilt();
    void recordsAndConnectionStateHaveOneOwner();
    void droppedSnapshotsFreedOffTheGuiThread();
    void teardownStopsTheCore();
    void contextsInSequenceShareNothing();
    void accountCellsAreBuiltWithTheContextsServices();
    void nestedContextHandsBackTheOuterOne();
    void macOsServiceOnlyOnMacOs();
};
