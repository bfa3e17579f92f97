#pragma once
#include <QObject>

#include <memory>

namespace mv::test {

class E2eClient;
class FakeBackendProcess;

class TextFitTest : public QObject {
    Q_OBJECT
public:
    TextFitTest();
    ~TextFitTest() override;

private Q_SLOTS:
    void checkerFindsTextsThatDoNotFit_data();
    void checkerFindsTextsThatDoNotFit();
    // One language each, so that the program's shares check them side by side.
    void chineseScreensFitTheirTexts();
    void englishScreensFitTheirTexts();
    void japaneseScreensFitTheirTexts();
    void russianScreensFitTheirTexts();
    void cleanupTestCase();

private:
    void checkScreens(const char *language);
    /// The real program against the fake backend, signed in as the demo
    /// account: started by the first language checked, kept for the others;
    /// false, with `why`, when it could not be.
    bool signedInClient(QString *why);

    std::unique_ptr<FakeBackendProcess> m_fake;
    std::unique_ptr<E2eClient> m_client;
};

} // namespace mv::test
