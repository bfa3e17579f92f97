/*
 * Builds both points suites into one test program using QGuiApplication.
 */
#include "points_tests.h"
#include "support/test_main.h"

#include <QGuiApplication>

MV_TEST_MAIN(QGuiApplication, mv::test::PointsModelsTest, mv::test::PointsScreensTest)
