#pragma once
#include "support/fake_backend_suite.h"

#include <QObject>

#include <memory>

namespace mv::test {

class FakeBackendProcess;

/// The account data cells over the fake backend: plans cache and its keys,
/// reload failures, the traffic exchange and its crash-safe pending request.
class AccountDataTest : public QObject {
    Q_OBJECT
public:
    AccountDataTest();
    ~AccountDataTest() override;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void plansCacheKeysFollowTheToken();
    void plansReloadFailureKeepsPrevious();
    void trafficExchangeRules();
    void pendingExchangeSurvivesACrash();

private:
    std::unique_ptr<FakeBackendProcess> m_fake;
};

/// The checkout's checks and the payment status polling on scripted answers.
class PaymentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void methodsByPrice_data();
    void methodsByPrice();
    void checkoutFromReply_data();
    void checkoutFromReply();
    void refusedCheckoutUrls_data();
    void refusedCheckoutUrls();
    void pollingOutcomes_data();
    void pollingOutcomes();
    void staleChecksStaySilent();
    void returnBeforeTheBrowserOpened();
};

/// A plan order paid through the fake backend, driven by the lifecycle.
class PaymentBackendTest : public QObject {
    Q_OBJECT
public:
    PaymentBackendTest();
    ~PaymentBackendTest() override;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void planOrderPaidAfterPolls();

private:
    std::unique_ptr<FakeBackendProcess> m_fake;
};

} // namespace mv::test

namespace mv::test {

/// The traffic figures of the packages card and the my-plans page.
class TrafficSummaryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatting_data();
    void formatting();
    void summaries();
    void calendarDays();
};

/// The sign-in sheet, the account tab and the my-plans page over the fake backend.
class AccountViewsTest : public FakeBackendSuite {
    Q_OBJECT
private Q_SLOTS:
    void signInChecksAndFailures_data();
    void signInChecksAndFailures();
    void signInSucceedsAndClosesOnce();
    void signInSheetStartsCleanOnEveryOpening();
    void networkDownKeepsEverything();
    void busyBackendThenRetry();
    void sessionExpiredWhileOpen();
    void signOutLeavesNothing();
};

} // namespace mv::test
