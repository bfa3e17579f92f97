/*
 * Each class is a Qt Test suite. Qt Test runs its private slots one by one in declaration order,
 * and a slot whose name ends in _data isn't run as a test itself: it fills the table of rows for
 * the slot with the same name minus that suffix.
 */
#pragma once
#include <QObject>

class CoreMessageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* The pair is matched by name at run time, so renaming only one of the two compiles but leaves
       the test without its rows. */
    void goldenLines_data();
    void goldenLines();
    void strictness_data();
    void strictness();
    void defaultsAndTruncation();
    void paramsTravelAsText();
    void replyToResult();
};

class CoreReportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupsAndLookups();
    void currentSelectedName_data();
    void currentSelectedName();
    void trackerInfo();
    void logIsStampedWhenRead();
    void trafficKeepsIntOrReal();
    void ipInfoLayouts_data();
    void ipInfoLayouts();
    void resultText();
};

class DateTimeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* A table slot must build its columns with the same names and types that its partner fetches
       with QFETCH, or the test aborts. */
    void parseZoned_data();
    void parseZoned();
    void rejects_data();
    void rejects();
    void localKeepsMicroseconds();
    void durations();
};

class ClashConfigTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults();
    void damagedPartsFallBack_data();
    void damagedPartsFallBack();
    void roundTrip();
    void proxyGroupForms();
    void realTun();
    void dnsDecoding_data();
    void dnsDecoding();
};

class RuleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void malformed_data();
    void malformed();
    void ruleRecord();
};

class ProfileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void minimalObject();
    void roundTripKeepsMicroseconds();
    void transientAndSetFields();
    void newProfilesHaveDistinctSafeIds();
    void lookupAndPath();
};
