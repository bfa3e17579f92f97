#pragma once
#include <QObject>

/// The readers of the account, plan, order and service records: every
/// decoder against its edge cases, the rules each record states for itself,
/// and the fake backend's fixtures.
class AccountRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decoderEdgeCases_data();
    void decoderEdgeCases();
    void userInfoRules();
    void globalUserStateIsMemoryOnly();
    void usdtOrderStatus_data();
    void usdtOrderStatus();
    void sessionsAndCancellation();
    void pages_data();
    void pages();
    void trafficExchange_data();
    void trafficExchange();
    void feedbackAndAnnouncements();
    void fixturesDecode();
};

/// The account API's request bodies, reply checks and argument checks.
class AccountRepliesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginBodies();
    void loginReplies_data();
    void loginReplies();
    void subscriptionReplies_data();
    void subscriptionReplies();
    void argumentsAndPaths();
};
