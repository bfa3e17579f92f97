/*
 * Builds one test program from the listed suites; a suite left out of the list is not run.
 */
#include "controller_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, mv::test::ControllerFrameTest, mv::test::ControllerCoreTest,
             mv::test::ControllerLifecycleTest, mv::test::ControllerGroupsTest,
             mv::test::ControllerTransactionsTest, mv::test::ControllerImportTest,
             mv::test::ControllerTeardownTest, mv::test::StartFailureTest)
