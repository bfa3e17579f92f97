/*
 * Builds the runnable test program for the context suite on QCoreApplication.
 */
#include "app_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, AppContextTest)
