/*
 * Declares the QtTest suites for country lookup, the proxy rule and the IP check. QtTest finds
 * private slots by name: one ending in _data supplies rows for its namesake, and cleanup runs
 * after each test, so renaming a slot can change its role.
 */
#pragma once
#include <QObject>
#include <QtTest/QtTest>

class CountryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countryCode_data();
    void countryCode();
    void wholeWord_data();
    void wholeWord();
    void flagImages();
    void autoSelection();
    void tableIsSound();
};

class HttpRuleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void findProxy_data();
    void findProxy();
    void followsTheStateWithoutReinstall();
};

class IpCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void servicesOnHosts();
    void layoutReaders_data();
    void layoutReaders();
    void fastestValidAnswerWins();
    void allFailingGivesEmptySuccess();
    void deadlineEndsTheCheck();
    void cancellation();
};

class ProxyRouteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void requestsReachTheCoreWhileConnected();
};
