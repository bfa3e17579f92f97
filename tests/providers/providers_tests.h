/*
 * Declares the Qt Test suites of the provider tests, whose slots are defined in the matching test
 * sources. Qt Test finds the private slots through the meta-object and runs them in the order
 * declared here. The meta-object code is included at the end of cell_container_test.cpp, so that
 * file must stay in the build even for a program that runs another suite.
 */
#pragma once
#include <QObject>

class CellContainerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* Qt Test pairs a test with its data slot by name: the "_data" suffix marks the source of the
       rows, which is not run as a test itself. Both names have to be changed together. */
    void listenerHearsOnlyValueChanges_data();
    void listenerHearsOnlyValueChanges();
    void listenersSeeRecordAlreadyWritten();
    void dependenciesAreRecordedOnEachCompute();
    void diamondRecomputesOnceWithConsistentInputs();
    void selectionNotifiesOnlyWhenProjectionChanges();
    void familyMembersAreSharedAndDisposedOnLaterTurn();
    void notifierOfDisposedCellStillWritesRecord();
    void providedNotifiersAreBuiltWithTheirServices();
    void failingCellIsReportedOnceAndOthersWork();
    void keepAliveAndInvalidate();
    void asynchronousCells();
};

class CellViewModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewModelFollowsCells();
};

class StateCellsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boundedListsKeepCapacityAndSanitise_data();
    void boundedListsKeepCapacityAndSanitise();
    void delaysAndProvidersChangeOnlyWhatDiffers();
    void delayResultsChangeOneEntryInPlace();
    void loadingStaysAtLeastOneSecond();
    void countersQueriesAndSelections();
    void viewModeFollowsWidth_data();
    void viewModeFollowsWidth();
    void profileLabelsStayUnique_data();
    void profileLabelsStayUnique();
    void configWritesLandFieldByField();
};

class SelectorsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupsShownForMode_data();
    void groupsShownForMode();
    void profileSelectionsAndTitle();
    void setupAndDnsFollowTheirSwitches();
    void overlayOffset_data();
    void overlayOffset();
    void colorSchemeSeed();
    void filterAndColumns_data();
    void filterAndColumns();
    void columnsForWidth_data();
    void columnsForWidth();
    void selectionsAndDelays();
    void managerInputs();
};

class StreamModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logRowsFollowInBatches_data();
    void logRowsFollowInBatches();
    void logRowsCarryTheLine();
    void connectionRowsFollowInBatches();
    void screensBindTheModels();
};
