/*
 * Runs the three fake-backend suites from one executable under a QCoreApplication.
 */
#include "fake_backend_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, FakeBackendAccountTest, FakeBackendScriptingTest, FakeBackendHardeningTest)
