#pragma once
#include <QObject>

#include <memory>

namespace mv::test {

class FakeBackendProcess;

/// The account tab and the sign-in sheet in a real window over the fake
/// backend: a person's road from signed out to signed in, by keyboard.
class AccountScreensTest : public QObject {
    Q_OBJECT
public:
    AccountScreensTest();
    ~AccountScreensTest() override;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signInThroughTheSheet();

private:
    std::unique_ptr<FakeBackendProcess> m_fake;
};

} // namespace mv::test
