/*
 * Runs the foundation suites one after another, or with --print-core-path prints one path and
 * exits without testing.
 */
#include "foundation_tests.h"
#include "support/test_main.h"

#include "common/app_path.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("MarovaneTests"));
    app.setApplicationName(QStringLiteral("Marovane"));
    // Used by PathsTest on a moved copy of this program.
    if (argc > 1 && std::strcmp(argv[1], "--print-core-path") == 0) {
        // Returns before any suite runs, so no test output mixes with the path.
        std::printf("%s\n", qPrintable(mv::AppPath().corePath()));
        return 0;
    }
    mv::test::TestContext context;
    std::vector<std::unique_ptr<QObject>> tests;
    mvAddTests<RecordTest, EnumTest, FormatTest, TimingTest, PathsTest>(tests);
    int status = 0;
    // qExec gives 0 for a passing suite, so OR keeps earlier failures: 2 then 0 stays 2.
    for (auto &t : tests)
        status |= QTest::qExec(t.get(), argc, argv);
    return status;
}
