/*
 * Declares the Qt Test classes for profile handling. Qt Test finds the private slots through the
 * meta-object and runs them in the order declared here. A slot ending in _data is no test of its
 * own: it fills the table for the slot of the same name, which then runs once per row.
 */
#pragma once
#include <QObject>

namespace mv::test {

class FileReplacementTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rename both halves of such a pair together, or QFETCH finds no table.
    void killedAtEachStepRecoversWholeFile_data();
    void killedAtEachStepRecoversWholeFile();
    void firstTimeReplacementRollsBackToNothing();
    void secondReplacementOfSamePathRefused();
    void refusedCommitStaysOpenUntilRollback();
    void finishedReplacementIgnoresCommitAndRollback();
    void recoveryTable_data();
    void recoveryTable();
    void replacedFilesArePrivate();
};

class CoordinatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownerIdOfProfileFiles_data();
    void ownerIdOfProfileFiles();
    void stagedCandidateMatch_data();
    void stagedCandidateMatch();
    void resolvesCurrentProfile_data();
    void resolvesCurrentProfile();
    void singleFlightSharesOneRun();
    void singleFlightResetStartsAnewAndKeepsNewer();
    void retryLadderWaitsAndStops();
    void downloadRunsOutsideTheExclusiveSection();
    void applyOnlyWhileStillNeeded();
    void fetchFailureNamesItsCause();
};

class CoreSetupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dnsCases_data();
    void dnsCases();
    void patchLaidOverProfile();
    void scriptRunsBeforeThePatch();
    void endlessScriptStopsAtDeadline();
    void emptyProfileIdWritesEmptyMapping();
    void setupStateFollowsSetupKeys();
};

// The tests that save a subscription successfully or offer hostile content start a core; the
// others do without a running one.
class ProfileUpdateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostileProfilesKeepThePrevious_data();
    void hostileProfilesKeepThePrevious();
    void unsafeIdsAndHugeStoredFilesRefused();
    void savedUpdateReplacesAndLabels();
    void stagedCandidateLifecycle();
    void fetchFailuresClassified_data();
    void fetchFailuresClassified();
};

} // namespace mv::test
