/*
 * Gathers the nine test classes into one test program that runs under a QCoreApplication, without
 * a GUI.
 */
#include "api_client_tests.h"
#include "client_report_tests.h"
#include "service_facilities_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, ApiClientTest, TokenRefreshTest, AtMostOnceTest, AppConfigStoreTest,
             AdServiceTest, UpdateAnnouncementFeedbackTest, GeoAutoUpdateTest, ClientLogRulesTest,
             ClientReportServiceTest)
