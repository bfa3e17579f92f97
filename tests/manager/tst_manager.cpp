#include "manager_tests.h"
#include "support/test_main.h"

#include "manager/render.h"

#include <QApplication>

// As the program does, before any window exists: the rendering pause needs
// the basic render loop.
static const bool g_basicRenderLoop = [] {
    mv::useBasicRenderLoop();
    return true;
}();

MV_TEST_MAIN(QApplication, mv::test::SystemProxyTest, mv::test::ProxyManagerTest, mv::test::CoreManagerTest,
             mv::test::TrayTest, mv::test::RenderTest, mv::test::HotKeyTest, mv::test::StateReactionTest)
