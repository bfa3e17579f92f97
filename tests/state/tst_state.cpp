/*
 * Builds one test program from five test classes, run on a QCoreApplication without a GUI.
 */
#include "state_tests.h"
#include "support/fake_backend_process.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, mv::test::GlobalStateTest, mv::test::StartupTest, mv::test::StatusNoticeTest,
             mv::test::AccountSessionTest, mv::test::SubscriptionSyncTest)
