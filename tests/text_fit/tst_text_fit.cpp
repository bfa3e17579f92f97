#include "support/test_main.h"
#include "text_fit_tests.h"

#include <QGuiApplication>

MV_TEST_MAIN(QGuiApplication, mv::test::TextFitTest)
