/*
 * Brackets the cases of a test class with one backend process, which derived classes reach through
 * m_fake.
 */
#include "support/fake_backend_suite.h"

#include "l10n/l10n.h"

#include <QTest>

namespace mv::test {

FakeBackendSuite::FakeBackendSuite(QString language) : m_language(std::move(language)) {}
FakeBackendSuite::~FakeBackendSuite() = default;

void FakeBackendSuite::initTestCase() {
    if (!m_language.isEmpty()) l10n().applySetting(m_language);
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void FakeBackendSuite::cleanupTestCase() {
    // Destroying the object kills the program; m_fake is null from here on.
    m_fake.reset();
}

} // namespace mv::test
