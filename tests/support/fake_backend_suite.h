#pragma once
// A test class whose cases share one fake-backend process: started before
// the first case (a failed start fails the class), stopped after the last.
// With a language, the texts are loaded in it before the first case.
#include "support/fake_backend_process.h"

#include <QObject>
#include <QString>

#include <memory>

namespace mv::test {

class FakeBackendSuite : public QObject {
    Q_OBJECT
public:
    /// `language`: a language setting ("zh_CN" …) the cases read their texts in.
    explicit FakeBackendSuite(QString language = {});
    ~FakeBackendSuite() override;

protected Q_SLOTS:
    // Found by name, as every test class's set-up is.
    void initTestCase();
    void cleanupTestCase();

protected:
    std::unique_ptr<FakeBackendProcess> m_fake;

private:
    QString m_language;
};

} // namespace mv::test
