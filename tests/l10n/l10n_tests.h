/*
 * Declares four QObject classes whose private slots Qt Test runs as test functions, in the order
 * they are declared here. A slot ending in _data fills the rows for the slot named without that
 * suffix, which then runs once for each row. Since a locale loaded by one slot can still be in
 * force in the next, moving a slot or adding a load to one can change what a later one starts
 * from.
 */
#pragma once
#include <QObject>

// Test objects of the localisation area. They share the process-wide
// language, so tst_l10n runs MessageTablesTest first: it checks the state
// before the first load.

class MessageTablesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Has to stay the first slot: its opening checks need a process in which no locale is loaded
    // yet.
    void beforeFirstLoad();
    void lookupLayer();
    void canonicalNames_data();
    void canonicalNames();
    void tablesAgree();
    void tablesKeptByTheirContext();
    void accessors_data();
    void accessors();
    void loadNaming();
    void unknownLocale();
    void argumentMessages();
    void delegateAndScope();
    void joinedWords_data();
    void joinedWords();
};

class AppTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appTextByLocale_data();
    void appTextByLocale();
    void placeholders_data();
    void placeholders();
    void followsLoadedLocale();
    void contextTr();
    void resolveLocales_data();
    void resolveLocales();
    void resolveOneLocale_data();
    void resolveOneLocale();
    void migratePreference_data();
    void migratePreference();
    void chooseAndShowSetting();
};

class VocabularyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bundledVocabularyIsSound();
    void exactKeys();
    void problemsAreReported();
    void existingSourceTexts();
    void noticeTextsAreTranslated_data();
    void noticeTextsAreTranslated();
    void scannerReadsLiterals();
    void sourceTreeUsesKnownTexts();
};

class QmlLanguageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bindingsFollowLanguageSwitch();
};
