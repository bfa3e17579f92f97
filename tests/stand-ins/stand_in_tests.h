#pragma once
#include <QObject>

/// Requests, replies and the operations that need no traffic.
class CoreProtocolTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replyShapes_data();
    void replyShapes();
    void malformedLinesAreAnsweredOrDropped();
    void initialisationIsPerProcess();
    void setupFailures_data();
    void setupFailures();
    void proxiesReportForms();
    void changeProxyRules_data();
    void changeProxyRules();
    void configFilesByPath();
    void deleteFileStaysBelowHome();
    void providersGeoAndIpContext();
    void exitsWhenTheConnectionCloses();
    void exitsOnTerminate();
    void exitsWhenItsParentDies();
};

/// The fault plan and the transcript.
class CoreFaultTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exitBeforeConnecting();
    void stderrLineAndLateConnection();
    void answerOverrides_data();
    void answerOverrides();
    void refusedListenerAndPretendedSwitch();
    void garbageLines();
    void delayedAndReorderedReplies();
    void exitAfterRequestsAndOnCommand();
    void errorLogsWithOrigin();
    void transcriptOfReceivedLines();
};

/// The mixed port with local upstream proxies and an origin.
class CoreDataPlaneTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void fetchThroughEachInbound_data();
    void fetchThroughEachInbound();
    void changeProxyMovesTraffic();
    void downloadShowsInTraffic();
    void routingByModeAndRule();
    void delayTests();
    void stopListenerRefusesConnections();
    void requestAndLogEvents();
    void manyShortConnectionsKeepMemoryFlat();

private:
    struct Fixture;
    Fixture *m_fx = nullptr;
};

/// Hostile requests and configuration files: bounded nesting, alias
/// expansion and reads.
class CoreHostileInputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deepRequests_data();
    void deepRequests();
    void hostileConfigFiles_data();
    void hostileConfigFiles();
};
