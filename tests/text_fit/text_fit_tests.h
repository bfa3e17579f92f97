#pragma once
#include <QObject>

#include <memory>

namespace mv::test {

class FakeBackendProcess;

class TextFitTest : public QObject {
    Q_OBJECT
public:
    TextFitTest();
    ~TextFitTest() override;

private Q_SLOTS:
    void checkerFindsTextsThatDoNotFit_data();
    void checkerFindsTextsThatDoNotFit();
    void everyScreenFitsItsTexts();

private:
    std::unique_ptr<FakeBackendProcess> m_fake;
};

} // namespace mv::test
