/*
 * Declares the suite's four test classes, which one test main runs on a shared QApplication.
 * QtTest finds the private slots through the meta-object and runs them in the order of
 * declaration. A slot ending in _data fills the table for its namesake, which then runs once for
 * each row, so the two names must stay in step.
 */
#pragma once
#include <QObject>

class CodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void alignedTypedLists();
    void refusesMalformed_data();
    void refusesMalformed();
    void refusesEveryTruncation();
    void envelopes();
    void unencodableValue();
};

class ChannelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginItem_data();
    void loginItem();
    void loginItemRefusedChange();
    void malformedCallIsRefused();
    void unknownChannelIsNotImplemented();
    void readQrCode_data();
    void readQrCode();
    void readQrCodeRunsOffTheMainThread();
    void readQrCodeNonStringTouchesNoFile();
};

class ShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pluginsRegisteredOnceInTableOrder();
    void quitHookRegisteredByPlugin();
    void windowStaysHiddenUntilShown();
    void windowStepRunsBetweenTheStateAndTheProfileSteps();
    void reopen();
    void quitRequestsNeverQuit();
    void terminationSignalAsksTheHook();
};

class ProcessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots of this class; if a check fails here, QtTest runs none of
    // them.
    void initTestCase();
    void terminationSignalRunsTheExitSequence_data();
    void terminationSignalRunsTheExitSequence();
    /// Ten runs killed with SIGKILL leave no core socket behind for the next.
    void killedRunsLeaveNoSockets();
    void secondLaunchHandsOverAndEnds();
    void secondLaunchStartsNoCore();
    void appLinksReachTheRunningCopyOnce();
    void badBaseUrlIsRefused();
    void demoRunShowsTheFirstWindow();
    void runsBesideATrayHost();
};
