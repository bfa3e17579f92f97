#include "state_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, mv::test::GlobalStateTest, mv::test::StartupTest, mv::test::StatusNoticeTest)
