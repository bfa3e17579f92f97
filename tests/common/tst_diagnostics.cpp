/*
 * Hands five diagnostics suites to the shared test main under QCoreApplication.
 */
#include "diagnostics_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, SanitizerTest, CoreLogTest, ClassificationTest, CommonPrintTest,
             DiagnosticExceptionsTest)
