/*
 * Declares the test classes for the diagnostics code as QObjects, because Qt Test finds tests
 * through the meta-object system. It runs the private slots in the order declared. A slot ending
 * in _data is not a test: it fills the table for the slot of the same name, which then runs once
 * per row.
 */
#pragma once
#include <QObject>

class SanitizerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_data();
    void text();
    void subscriptionMarker();
    void structuredValues();
    void uris_data();
    void uris();
    void sensitiveKeys_data();
    void sensitiveKeys();
};

class CoreLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classification_data();
    void classification();
    void logListText_data();
    void logListText();
    void failureTest_data();
    void failureTest();
};

class ClassificationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorKinds();
    void httpClientFailures();
    void platformCodes();
    void stackCleaning();
    void nativeFrames();
    void capturedStackNamesOwnSources();
};

class CommonPrintTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* Not a test: Qt Test calls a slot of this name before each test function of the class. */
    void init();
    void namedDiagnosticContent();
    void caughtErrorContent();
    void coreLineWithoutStack();
    void nativeFramesComeFirst();
    void identifiersAndFacts();
    void reportingRules();
    void deduplication();
    void reporterFailures();
    void stackSymbolisedWhenTheReportIsBuilt();
    void noSecretLeaves();
};

class DiagnosticExceptionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginGate();
    void fromErrorFacts();
    void stateCellObserver();
};
