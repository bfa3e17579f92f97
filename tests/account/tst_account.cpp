#include "account_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, AccountRecordsTest, AccountRepliesTest, UserServiceContractTest,
             ServedFixturesTest)
