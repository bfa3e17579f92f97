/*
 * Builds the test program that runs the invitation and feedback suites under QGuiApplication.
 */
#include "invite_tests.h"
#include "support/test_main.h"

#include <QGuiApplication>

MV_TEST_MAIN(QGuiApplication, mv::test::InviteShareTest, mv::test::InviteModelsTest,
             mv::test::FeedbackModelTest, mv::test::InviteScreensTest)
