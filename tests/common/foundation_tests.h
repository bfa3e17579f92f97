#pragma once
#include <QObject>

class RecordTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyStyles();
    void encodeOrderAndNulls();
    void decodeStrictness_data();
    void decodeStrictness();
    void decodeDefaultsAndTruncation();
    void textForm();
    void variantForm();
    void patchKeepsOrClears();
};

class EnumTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripsEveryValue();
    void wireNamesAndErrors();
    void groupTypeForms();
    void orderAndExtensions();
};

class FormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void traffic_data();
    void traffic();
    void fixedText();
    void yamlRoundTrip();
    void yamlExactForms();
    void yamlDecode();
    void yamlHostileFiles_data();
    void yamlHostileFiles();
    void proxyTypeNames();
    void collections();
    void lineSplitter();
    void delayTestMode();
    void fullDateTime();
};

class TimingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void debounceRunsLastCallOnce();
    void debounceTagsAreIndependent();
    void throttleWindows();
    void retryBounds();
    void sleepAndTimeout();
    void cancelledSleepEndsEarly();
    void timeoutPassesErrorsAndLateAnswers();
    void realClockFires();
    void fixedList();
    void completer();
    void detachedAndAwaited();
};

class PathsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homeLayout();
    void unsafeProfileIds_data();
    void unsafeProfileIds();
    void corePathFollowsExecutable();
    void socketPathIsPrivate();
    void backendAddresses();
    void utilsIdsAndLabels();
    void localIdSourcesCountOnTheirOwn();
    void localeParts();
};
