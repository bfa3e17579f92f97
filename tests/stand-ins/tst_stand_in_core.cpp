/*
 * Builds the four core test classes into one QCoreApplication test program.
 */
#include "stand_in_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, CoreProtocolTest, CoreFaultTest, CoreDataPlaneTest, CoreHostileInputTest)
