#include "platform_tests.h"
#include "support/test_main.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("MarovaneTests"));
    app.setApplicationName(QStringLiteral("Marovane"));
    if (argc > 1 && QByteArray(argv[1]).startsWith("--helper-")) return runHelperMode(argc, argv);
    mv::test::TestContext context;
    std::vector<std::unique_ptr<QObject>> tests;
    mvAddTests<PreferencesTest, AtomicFileTest, SessionTest, CommandsTest, InstanceTest>(tests);
    int status = 0;
    for (auto &t : tests)
        status |= QTest::qExec(t.get(), argc, argv);
    return status;
}
