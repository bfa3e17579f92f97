#include "manager_tests.h"
#include "support/test_main.h"

#include <QApplication>

MV_TEST_MAIN(QApplication, mv::test::SystemProxyTest, mv::test::ProxyManagerTest, mv::test::CoreManagerTest,
             mv::test::TrayTest, mv::test::RenderTest, mv::test::HotKeyTest)
