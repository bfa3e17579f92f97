/*
 * Passes the six core test classes to MV_TEST_MAIN, with QCoreApplication as application.
 */
#include "core_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, CoreBridgeTest, CoreOperationsTest, CoreEventsTest, ProxyMapTest,
             ProxySelectionTest, ProxySwitchTest)
