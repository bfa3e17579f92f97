#include "support/test_main.h"
#include "text_fit_tests.h"

#include <QApplication>

// A QApplication like the program's own: the end-to-end client's clicks go
// through QtTest's input helpers, which (with the widgets module linked, as
// the shell links it) take the application for one.
MV_TEST_MAIN(QApplication, mv::test::TextFitTest)
