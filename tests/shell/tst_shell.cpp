#include "shell_tests.h"
#include "support/test_main.h"

#include <QGuiApplication>

MV_TEST_MAIN(QGuiApplication, CodecTest, ChannelTest, ShellTest, ProcessTest)
