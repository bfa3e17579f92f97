/*
 * Hands the six model test suites to the shared test main, under a QCoreApplication.
 */
#include "models_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, CoreMessageTest, CoreReportTest, DateTimeTest, ClashConfigTest, RuleTest,
             ProfileTest)
