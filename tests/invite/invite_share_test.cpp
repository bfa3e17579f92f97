// The account's invitation code, the download link and the QR code, as
// pure functions.
#include "invite_tests.h"
#include "qr_decode.h"

#include "views/invite/invite_share.h"
#include "views/invite/qr_code.h"

#include <QPainter>
#include <QTest>

namespace mv::test {

namespace {

// Keeps "no source" apart from "source with a blank code". std::nullopt leaves userInfo or
// inviteStats unset, while an empty or blank string still creates the struct and stores that
// string as it is.
GlobalUserState accountWith(bool signedIn, std::optional<QString> userCode,
                            std::optional<QString> stateCode) {
    GlobalUserState s;
    s.isLoggedIn = signedIn;
    if (userCode) {
        UserInfo info;
        info.inviteCode = *userCode;
        s.userInfo = info;
    }
    if (stateCode) {
        InviteStats stats;
        stats.myInviteCode = *stateCode;
        s.inviteStats = stats;
    }
    return s;
}

} // namespace

// Together the rows fix the order of precedence: user information, then the page's statistics,
// then the account state's. A blank code counts as missing and passes the choice on, the chosen
// code is trimmed, and a signed-out account gives an empty string even when all three sources hold
// one.
void InviteShareTest::accountInviteCodePicksTheCode_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QVariant>("userCode");  // null: no user information
    QTest::addColumn<QVariant>("pageCode");  // null: no page statistics
    QTest::addColumn<QVariant>("stateCode"); // null: no statistics in the account state
    QTest::addColumn<QString>("expected");
    const QVariant none;
    QTest::newRow("signed out, codes cached")
        << false << QVariant("AB1") << QVariant("P2") << QVariant("S3") << "";
    QTest::newRow("user information, trimmed")
        << true << QVariant(" AB1 ") << QVariant("P2") << QVariant("S3") << "AB1";
    QTest::newRow("blank user code: page")
        << true << QVariant("  ") << QVariant(" P2") << QVariant("S3") << "P2";
    QTest::newRow("no page: account statistics") << true << QVariant("") << none << QVariant(" S3 ") << "S3";
    QTest::newRow("blank page: account statistics") << true << none << QVariant("") << QVariant("S3") << "S3";
    QTest::newRow("nothing known") << true << none << none << none << "";
}

void InviteShareTest::accountInviteCodePicksTheCode() {
    QFETCH(bool, signedIn);
    QFETCH(QVariant, userCode);
    QFETCH(QVariant, pageCode);
    QFETCH(QVariant, stateCode);
    QFETCH(QString, expected);
    // Only a null QVariant means the source is absent. QVariant("") is not null, so it arrives as
    // a present but empty code.
    auto opt = [](const QVariant &v) {
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    };
    const GlobalUserState state = accountWith(signedIn, opt(userCode), opt(stateCode));
    InviteStats page;
    if (!pageCode.isNull()) page.myInviteCode = pageCode.toString();
    // The page's statistics go in by pointer, and nullptr stands for a page that has none yet.
    QCOMPARE(accountInviteCode(state, pageCode.isNull() ? nullptr : &page), expected);
}

// An address without a scheme gets https, and surrounding blanks are trimmed. A value that can't
// serve as a plain http or https address gives the default link, not an empty string.
void InviteShareTest::downloadLinkIsAWebAddress_data() {
    QTest::addColumn<QVariant>("configured");
    QTest::addColumn<QString>("expected");
    const QString fallback = kDefaultDownloadLink;
    QTest::newRow("none") << QVariant() << fallback;
    QTest::newRow("blank") << QVariant("   ") << fallback;
    QTest::newRow("no scheme") << QVariant("example.com") << "https://example.com";
    QTest::newRow("trimmed, path kept")
        << QVariant("  example.com/get?x=1 ") << "https://example.com/get?x=1";
    QTest::newRow("scheme-relative") << QVariant("//example.com/x") << "https://example.com/x";
    QTest::newRow("http stays") << QVariant("http://a.example") << "http://a.example";
    QTest::newRow("blank inside") << QVariant("https://a b.example") << fallback;
    // User information is refused with or without a password, since the text before the @ can pass
    // for the host.
    QTest::newRow("user info") << QVariant("https://u:p@a.example") << fallback;
    QTest::newRow("user name only") << QVariant("https://u@a.example") << fallback;
    QTest::newRow("ftp") << QVariant("ftp://a.example") << fallback;
    QTest::newRow("javascript") << QVariant("javascript://alert(1)") << fallback;
    QTest::newRow("no host") << QVariant("https://") << fallback;
}

void InviteShareTest::downloadLinkIsAWebAddress() {
    QFETCH(QVariant, configured);
    QFETCH(QString, expected);
    const auto value = configured.isNull() ? std::nullopt : std::optional<QString>(configured.toString());
    QCOMPARE(inviteDownloadLink(value), expected);
}

void InviteShareTest::qrCodeDecodesToTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("default link") << kDefaultDownloadLink;
    // 64 characters plus 120 make 184, so this row needs a much larger symbol than a short link
    // does.
    QTest::newRow("long link") << QStringLiteral(
                                      "https://download.example.com/marovane/latest?channel=invite&ref=") +
                                      QString(120, u'x');
    // Reads back correctly only if encoder and decoder agree on the character encoding.
    QTest::newRow("non-ASCII") << QStringLiteral("https://例子.example/下载");
}

void InviteShareTest::qrCodeDecodesToTheText() {
    QFETCH(QString, text);
    const auto matrix = encodeQr(text);
    QVERIFY(matrix);
    QCOMPARE(decodeQr(renderQr(*matrix, 4)), std::optional<QString>(text));

    // The item draws the same code at whatever size it is given.
    QrCodeItem item;
    item.setText(text);
    QVERIFY(item.valid());
    // Neither square nor chosen to fit a module count, so the item has to scale and place the code
    // itself.
    item.setSize(QSizeF(173, 160));
    QImage drawn(173, 160, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Red also shows up missing background: the item must
    // paint its own light areas for the code to be readable.
    drawn.fill(Qt::red);
    QPainter painter(&drawn);
    item.paint(&painter);
    painter.end();
    QCOMPARE(decodeQr(drawn), std::optional<QString>(text));

    QVERIFY(!encodeQr(QString()));
    // The largest symbol holds 2953 bytes at most, and lower-case letters need byte mode.
    QVERIFY(!encodeQr(QString(8000, u'a'))); // beyond the largest version
}

} // namespace mv::test
