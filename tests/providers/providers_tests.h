#pragma once
#include <QObject>

class CellContainerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listenerHearsOnlyValueChanges_data();
    void listenerHearsOnlyValueChanges();
    void listenersSeeRecordAlreadyWritten();
    void dependenciesAreRecordedOnEachCompute();
    void diamondRecomputesOnceWithConsistentInputs();
    void selectionNotifiesOnlyWhenProjectionChanges();
    void familyMembersAreSharedAndDisposedOnLaterTurn();
    void notifierOfDisposedCellStillWritesRecord();
    void failingCellIsReportedOnceAndOthersWork();
    void keepAliveAndInvalidate();
    void asynchronousCells();
};

class CellWatchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelFollowsCell();
    void viewModelFollowsCells();
};
