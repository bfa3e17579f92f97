/*
 * Builds one test program from the listed account, payment, traffic and page test classes, with
 * QCoreApplication named as the application type.
 */
#include "account_data_tests.h"
#include "account_pages_tests.h"
#include "account_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, AccountRecordsTest, AccountRepliesTest, UserServiceContractTest,
             ServedFixturesTest, mv::test::AccountDataTest, mv::test::PaymentTest,
             mv::test::PaymentBackendTest, mv::test::TrafficSummaryTest, mv::test::AccountViewsTest,
             mv::test::AccountPagesTest, mv::test::SettingsPagesTest)
