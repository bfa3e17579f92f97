/*
 * Gathers four profile test suites into one test program that runs under a QCoreApplication.
 */
#include "profile_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, mv::test::FileReplacementTest, mv::test::CoordinatorTest,
             mv::test::CoreSetupTest, mv::test::ProfileUpdateTest)
