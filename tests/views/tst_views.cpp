#include "support/test_main.h"
#include "views_tests.h"

#include <QGuiApplication>

MV_TEST_MAIN(QGuiApplication, ProxyModelsTest, ProfileListModelTest, AppRootTest, NodeListTest,
             NodePageCoreTest, DashboardTest, ToolkitErrorHookTest, NoticeBarTest)
