/*
 * Declares four Qt Test suites as QObject classes whose private slots the test runner finds and
 * calls through the meta-object system. A slot whose name ends in _data fills a table, and the
 * slot with the same name without that suffix then runs once per row, so the two must be renamed
 * together.
 */
#pragma once
#include <QObject>

class ConfigDocumentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyObjectSavesDefaults();
    void legacyMigrations_data();
    void legacyMigrations();
    void wrongTypesFailTheLoad_data();
    void wrongTypesFailTheLoad();
    void fullDocumentRoundTrip();
    void copyKeepsOrClears();
    void profileSelection_data();
    void profileSelection();
};

class SettingsRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appSettingDecoding_data();
    void appSettingDecoding();
    void themeFallsBackWhole_data();
    void themeFallsBackWhole();
    void defaultBypassListCoversOnlyPrivateRanges();
    void networkAndVpnDefaults();
    void windowSize_data();
    void windowSize();
    void davHotkeysAndScripts();
    void everyRecordRoundTrips();
};

class ConfigStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* Qt Test calls this before each test function and again before each row, so passwords saved
       by one row are gone from the shared in-memory credential store when the next begins. */
    void init();
    void cleanup();
    void noStoreOrNoDocument();
    void normalisedValuesWrittenBackOnce_data();
    void normalisedValuesWrittenBackOnce();
    void legacyDocumentSavesInCurrentForm();
    void davPasswordOnlyInCredentialStore();
    void refusedCredentialWriteKeepsPrevious();
    void overlappingSavesKeepTheNewest();
    void unreadableDocumentKeptAside_data();
    void unreadableDocumentKeptAside();
    void legacyCoreConfiguration();
};

class RuntimeStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialState();
    void viewMode_data();
    void viewMode();
    void boundedListsCompareByIdentity();
    void delayOrder_data();
    void delayOrder();
    void needSetup_data();
    void needSetup();
    void groupsForMode();
    void trayTitleAndTuples();
    void uiRecordsCompare();
};
