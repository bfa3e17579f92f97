/*
 * Declares four QObject test classes for the widget code, grouped so that each can be passed to
 * QTest::qExec as one test object. Qt Test finds the private slots through the meta-object and
 * calls them in declaration order. A slot ending in _data is not a test itself: it supplies the
 * rows for the slot named without that suffix.
 */
#pragma once
#include <QObject>

class UiTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* Runs before dialogContentBox, which is then called once per row added here. The pairing is
       by name alone, so both slots must be renamed together. */
    void dialogContentBox_data();
    void dialogContentBox();
    void lengthsFollowTheTextScale_data();
    void lengthsFollowTheTextScale();
    void cardColours_data();
    void cardColours();
    void drawingsRecolourOnlyBaselineUpperCase();
    void blankTexts_data();
    void blankTexts();
    void textThatFitsExactlyNeedsNoTooltip();
    void starOutlineBlendsFractionalPointCounts();
    void darkenLowersLightness_data();
    void darkenLowersLightness();
    void blendDarkenFollowsTheBrightness();
    void derivedColoursAreExact_data();
    void derivedColoursAreExact();
    void derivedContainersFollowTheScheme();
    void pureBlackOnlyInTheDarkScheme();
    void focusRingStandsOutOnEveryBackground();
};

class ListEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void moves_data();
    void moves();
    void validation_data();
    void validation();
    void changedFollowsTheStartingContent();
    void deleteRemovesExactlyTheSelection();
    void backClearsTheSelectionFirst();
};

class WidgetQmlTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* Reserved Qt Test name: it runs once, before the first test of this class, and a failure here
       keeps the others from running. */
    void initTestCase();
    void galleryShowsOutsideTextLiterally();
    void backGuard_data();
    void backGuard();
    void backGuardPopsAStackPageOnce();
    void dialogContentFollowsTheWindow();
    void sheetDismissal();
    void sheetFormFollowsTheWidth();
    void optionDialogChoice();
    void switchRowReports();
    void sectionsShowHeadersAndDividersOnlyWithRows();
    void listEditorAddRemoveAndDuplicates();
    void listEditorBackAndReset();
    void scaffoldSearchAndKeywords();
    void scaffoldSearchHoldsTheWindowsBack();
    void backBlocksCountAndSkipTheUnshown();
    void dashboardQuickSwitchOpensItsSheet();
    void dashboardModeListAndDetectionCard();
    void splashShowsItsPictures();
    void splashPictureIsReadAtTheScreensSize();
    void fadeThroughSwitchesOnlyOnANewKey();
    void cardsAndButtonsWithoutActionAreDisabled();
    void openContainerHandsBackThePageResult();
    void dialogHostAnswersTheAsker();
    void dialogHostShowsWhatWaitedForIt();
    void focusRingOnlyForKeyboardFocus_data();
    void focusRingOnlyForKeyboardFocus();
};

class ThemeManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /* Only textScale is driven by a table in this class; the two slots after it run once each. */
    void textScale_data();
    void textScale();
    void followsSettingsAndSystemBrightness();
    void pureBlackSettingReachesTheScheme();
};
