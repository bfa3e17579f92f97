/*
 * Declares the platform suites as QObject classes whose private slots Qt Test finds and runs
 * through the meta-object system. A slot ending in _data supplies the rows for the slot of the
 * same name, so the two must be renamed together.
 */
#pragma once
#include <QObject>
#include <QTemporaryDir>

class PreferencesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripKeepsOrderAndTypes();
    void refusedWriteKeepsView();
    void unreadableDocumentKeptAside();
    void killedWriterNeverTearsTheFile();
};

/// The one atomic writer of files: mode, no leftovers, the old file kept on failure.
class AtomicFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesWithTheModeAndNoLeftovers_data();
    void writesWithTheModeAndNoLeftovers();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void privateFolder();
};

class SessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function by name, so renaming
    // either would turn it into a test.
    void init();
    void cleanup();
    void writeThenReadKeepsTokensOutOfPreferences();
    void legacyKeysReadOnceThenRemoved();
    void refusedWriteKeepsSessionForThisRunOnly();
    void absentSecretServiceKeepsSignInForThisRun();
    void guestOnlyForJsonTrue();
    void keychainRoundTrip();
    void deviceIdentity();

private:
    QTemporaryDir m_dir;
};

class CommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Run once around the whole suite, unlike init() and cleanup(), so state built here carries
    // over from test to test.
    void initTestCase();
    void cleanupTestCase();
    void checkIsAdmin_data();
    void checkIsAdmin();
    void authorizeCoreKeepsPathOutOfScript();
    void dnsAddAndRestore();
    void dnsAlreadyHoldingFallback();
    void dnsWithoutRouteOrService();
    void missingProgramFails();

private:
    QTemporaryDir m_dir;
};

class InstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installConfigLinks_data();
    void installConfigLinks();
    void oneSubscriptionAtATime();
    void lockIsExclusiveAndCloseOnExec();
    void secondLaunchHandsOverItsLink();
    void linksWaitForAListener();
    void serverTakesOnlyItsOwnLinks();
    void autoLaunchOnlyWhenDifferent();
    void xdgAutostartEntry();
};

/// Helper modes of the test program, used by the tests above on child copies.
int runHelperMode(int argc, char **argv);
