/*
 * Builds the program that runs the four widget suites under QGuiApplication.
 */
#include "support/test_main.h"
#include "widgets_tests.h"

#include <QGuiApplication>

MV_TEST_MAIN(QGuiApplication, UiTest, ListEditorTest, WidgetQmlTest, ThemeManagerTest)
