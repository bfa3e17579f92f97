#pragma once
// The invitation and feedback pages: the share text and its QR code, the
// invite centre, the fill-invite-code page, the reward records and the
// feedback page, their view-models against the fake backend and the pages
// in a window.
#include "support/fake_backend_suite.h"

#include <QObject>

#include <memory>

namespace mv::test {

/// The invitation code, the download link, the share text, copying and the QR code.
class InviteShareTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accountInviteCodePicksTheCode_data();
    void accountInviteCodePicksTheCode();
    void downloadLinkIsAWebAddress_data();
    void downloadLinkIsAWebAddress();
    void qrCodeDecodesToTheText_data();
    void qrCodeDecodesToTheText();
};

/// The view-models against the fake backend.
class InviteModelsTest : public FakeBackendSuite {
    Q_OBJECT
public:
    InviteModelsTest() : FakeBackendSuite(QStringLiteral("zh_CN")) {}

private Q_SLOTS:
    void figuresAndMonth_data();
    void figuresAndMonth();
    void progressAndTiers_data();
    void progressAndTiers();
    void centreShowsTheBackendFigures();
    void centreFailsSignedOutWithItsMessage();
    void claimPointsThenPlan();
    void claimFailureIsToldAndLogged();
    void shareTextAndCopy();
    void fillCodeNormalises_data();
    void fillCodeNormalises();
    void fillOwnCodeIsRefusedBeforeSending();
    void fillIssuedCodeThenAgain();
    void fillAcceptedIsNeverReportedAsFailure();
    void fillBackendRefusalShowsItsText();
    void fillGoesOnWhenThePageIsGone();
    void recordsPeriodAndEmpty_data();
    void recordsPeriodAndEmpty();
    void recordsShowClaimsAndFailuresReadEmpty();
};

/// The feedback page's view-model against the fake backend.
class FeedbackModelTest : public FakeBackendSuite {
    Q_OBJECT
public:
    FeedbackModelTest() : FakeBackendSuite(QStringLiteral("zh_CN")) {}

private Q_SLOTS:
    void descriptionLimit_data();
    void descriptionLimit();
    void validationBeforeSending();
    void sentOnceEvenWhenTappedTwice();
    void failureKeepsTheForm();
    void typesFailThenRetry();
};

/// The pages in a window: driven by mouse and keyboard, the QR code read
/// back from the screen, and pictures of every state.
class InviteScreensTest : public FakeBackendSuite {
    Q_OBJECT
public:
    InviteScreensTest() : FakeBackendSuite(QStringLiteral("zh_CN")) {}

private Q_SLOTS:
    void inviteCentreAndItsDialogs();
    void fillInviteCodePage();
    void feedbackPage();
};

} // namespace mv::test
