// End-to-end runs of the client. The desktop's proxy setting is kept in
// memory for this process, so connecting never touches the real one.
#include "e2e_tests.h"
#include "support/test_main.h"

#include <QApplication>

int main(int argc, char **argv) {
    qputenv("GSETTINGS_BACKEND", "memory");
    mv::test::useAssignedDisplay();
    // A QApplication like the program's own (QtTest's input helpers take it for one).
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("MarovaneTests"));
    app.setApplicationName(QStringLiteral("Marovane"));
    mv::test::TestContext context;
    mv::test::EndToEndTest test;
    const int status = mv::test::runTests({&test}, argc, argv);
    mv::pinGraphicsDrivers(); // the sanitizer build's leak check names the GL driver's frames
    return status;
}
