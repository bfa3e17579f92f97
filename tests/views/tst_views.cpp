#include "support/test_main.h"
#include "views_tests.h"

#include "manager/render.h"

#include <QGuiApplication>

// As the program does, before any window exists: the root's windows run on
// the basic render loop, whose animations a test can drive.
static const bool g_basicRenderLoop = [] {
    mv::useBasicRenderLoop();
    return true;
}();

MV_TEST_MAIN(QGuiApplication, ProxyModelsTest, ProfileListModelTest, AppRootTest, NodeListTest,
             NodePageCoreTest, DashboardTest, ToolkitErrorHookTest, NoticeBarTest)
