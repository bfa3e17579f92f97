/*
 * Runs the localisation test objects in the order listed here.
 */
#include "l10n_tests.h"
#include "support/test_main.h"

MV_TEST_MAIN(QCoreApplication, MessageTablesTest, AppTextTest, VocabularyTest, QmlLanguageTest)
