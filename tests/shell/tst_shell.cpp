#include "shell_tests.h"
#include "support/test_main.h"

#include <QApplication>

// A QApplication like the program's own: the shell links the widgets
// module, whose input helpers in QtTest take the application for one.
MV_TEST_MAIN(QApplication, CodecTest, ChannelTest, ShellTest, ProcessTest)
