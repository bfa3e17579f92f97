#pragma once
#include "common/common_print.h"
#include "core/core_ending.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace mv::test {

/// The outcome of a coroutine started by a test, filled in when it ends.
template<class T> struct Pending {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);

    bool done() const { return *finished; }
    const T &get() const { return **value; }
    /// The message of the exception the coroutine ended with, or "".
    QString errorMessage() const {
        if (!*error) return {};
        try {
            std::rethrow_exception(*error);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }
};

template<class T> Pending<T> launch(QCoro::Task<T> task) {
    Pending<T> p;
    [](QCoro::Task<T> t, Pending<T> p) -> QCoro::Task<> {
        try {
            *p.value = co_await t;
        } catch (...) {
            *p.error = std::current_exception();
        }
        *p.finished = true;
    }(std::move(task), p);
    return p;
}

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
    void coreExitingBeforeConnecting();
    void garbageLinesReportedAndReadingGoesOn();
    void secondConnectionReplacesFirst();
    void requestLines_data();
    void requestLines();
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
