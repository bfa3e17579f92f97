/*
 * Hands five test classes to one main over a QGuiApplication.
 */
#include "providers_tests.h"
#include "support/test_main.h"

#include <QGuiApplication>

MV_TEST_MAIN(QGuiApplication, CellContainerTest, CellViewModelTest, StateCellsTest, SelectorsTest,
             StreamModelsTest)
