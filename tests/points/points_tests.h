#pragma once
// The points centre and its traffic exchange card: the view-models against
// the fake backend on the manual clock, and the page in a window.
#include <QObject>

#include <memory>

namespace mv::test {

class FakeBackendProcess;

class PointsModelsTest : public QObject {
    Q_OBJECT
public:
    PointsModelsTest();
    ~PointsModelsTest() override;
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void planTitles_data();
    void planTitles();
    void gridFiltersAndSorts_data();
    void gridFiltersAndSorts();
    void confirmationAndShortfall_data();
    void confirmationAndShortfall();
    void exchangeAcceptedRefreshesBalanceAndPlans();
    void exchangeFailures_data();
    void exchangeFailures();
    void remainingTrafficAndTiers_data();
    void remainingTrafficAndTiers();
    void trafficConfirmAndReceipt();
    void pendingExchangeAcrossARestart();
    void trafficFailures_data();
    void trafficFailures();

private:
    std::unique_ptr<FakeBackendProcess> m_fake;
};

class PointsScreensTest : public QObject {
    Q_OBJECT
public:
    PointsScreensTest();
    ~PointsScreensTest() override;
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pointsCentrePage();

private:
    std::unique_ptr<FakeBackendProcess> m_fake;
};

} // namespace mv::test
