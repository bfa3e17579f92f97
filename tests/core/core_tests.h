#pragma once
#include "common/common_print.h"
#include "core/core_ending.h"
#include "support/launch.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace mv::test {

/// Events whose content names this error code.
inline int countCode(const std::vector<ErrorLogEvent> &events, const QString &code) {
    int n = 0;
    for (const auto &e : events)
        if (e.content.split(u'\n').contains(QStringLiteral("error_code=") + code)) ++n;
    return n;
}

inline const ErrorLogEvent *findCode(const std::vector<ErrorLogEvent> &events, const QString &code) {
    for (const auto &e : events)
        if (e.content.split(u'\n').contains(QStringLiteral("error_code=") + code)) return &e;
    return nullptr;
}

inline int countTitle(const std::vector<ErrorLogEvent> &events, const QString &title) {
    int n = 0;
    for (const auto &e : events)
        if (e.title == title) ++n;
    return n;
}

} // namespace mv::test

class CoreBridgeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsCoreAndTalks();
    void socketIsPrivateAndStaleFileRemoved();
    void peerCredentialCheck();
    void concurrentCallsAnsweredInReverse();
    void lateReplyAfterTimeoutIgnored();
    void callWaitsForConnection();
    void callWithoutConnectionGivesUp();
    void shutdownEndsWaitingCalls();
    void destroyEndsCallsWaitingForAConnection();
    void coreExitingBeforeConnecting();
    void garbageLinesReportedAndReadingGoesOn();
    void secondConnectionReplacesFirst();
    void requestLines_data();
    void requestLines();
    void repliesCutAnyWayOnTheWire();
    void connectionEndEndsSentCalls();
    void longRepliesLeaveTheirDataToTheCaller();
    void endingsToldOnce_data();
    void endingsToldOnce();
    void restartExpectationEndsWithTheRestart();
};

class CoreOperationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupsFromProxiesMap();
    void jsonLineKeepsOrderAndRepeatedKeys();
    void unansweredOperationsGiveTheirDefaults();
    void delayTestTimesOutAtSixSeconds();
    void initCopiesMissingGeoFiles();
    void operationsAgainstCore_data();
    void operationsAgainstCore();
    void ipGeoContextAnswers_data();
    void ipGeoContextAnswers();
    void deleteFileStaysInsideHome();
};

class CoreEventsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deliveredLaterInOrder();
    void logLinesReportedByLevel();
    void expectedRestartSilencesCrashesUntilItEnds();
    void malformedEventsDoNotStopTheQueue();
    void listenerRemovedMeanwhileHearsNothing();
};

class ProxyMapTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupsFromMapText_data();
    void groupsFromMapText();
    void entriesKeepEverythingButTheirMembers();
    void mapErrorsNameTheirPlace_data();
    void mapErrorsNameTheirPlace();
    void dataValueFound_data();
    void dataValueFound();
    void longLinesKeepDataText_data();
    void longLinesKeepDataText();
};

class ProxySelectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void safeGlobalSelection();
    void unsafeReferences_data();
    void unsafeReferences();
    void sortByDelayAndName();
    void resolutionStopsAtRepeatedGroup();
    void candidates();
    void planAndExecute();
    void plansRefused_data();
    void plansRefused();
    void appliedAndRolledBack();
};

class ProxySwitchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void planAgainstCore_data();
    void planAgainstCore();
};

Q_DECLARE_METATYPE(mv::CoreEnding)
