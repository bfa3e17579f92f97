#pragma once
// Runs several QtTest objects in one executable (one executable per area keeps
// link time low), inside an application context of the executable's own;
// exits non-zero when any of them failed.
#include "platform/graphics_driver_pins.h"
#include "support/test_context.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mv::test {

/// Under the Xvfb pass each windowed test program is given one X screen of
/// its own by ctest (resource `x_display`, ids `display_<n>`; see
/// scripts/test): it opens that screen instead of the shared one, so windowed
/// programs run side by side without exposing each other's windows. Called
/// before the application is built; without such a resource (offscreen, or a
/// run by hand) nothing changes.
inline void useAssignedDisplay() {
    const char *groups = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    if (!groups) return;
    const int count = std::atoi(groups);
    for (int i = 0; i < count; ++i) {
        const std::string name = "CTEST_RESOURCE_GROUP_" + std::to_string(i) + "_X_DISPLAY";
        const char *value = std::getenv(name.c_str()); // "id:display_99,slots:1"
        if (!value) continue;
        const std::string text(value);
        const std::string prefix = "id:display_";
        if (text.rfind(prefix, 0) != 0) continue;
        const std::string number = text.substr(prefix.size(), text.find(',') - prefix.size());
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return;
    }
}

/// The runs of a program's test objects when ctest runs the program as one of
/// several shares (MAROVANE_TEST_SHARD=k/n, see marovane_add_test's SHARDS):
/// for each object, the arguments of its QTest::qExec, or nothing when none
/// of its functions is in this share. The functions of all the objects, in
/// declaration order, are dealt out in turn, so a new function always lands
/// in one share. A run naming its own functions, or one without the variable,
/// runs every object as asked.
inline std::vector<std::optional<QStringList>> testRuns(const std::vector<QObject *> &tests, int argc,
                                                        char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    std::vector<std::optional<QStringList>> runs(tests.size(), arguments);
    const QByteArray shard = qgetenv("MAROVANE_TEST_SHARD");
    const qsizetype slash = shard.indexOf('/');
    if (argc > 1 || slash < 0) return runs;
    const int index = shard.left(slash).toInt();
    const int count = shard.mid(slash + 1).toInt();
    if (count < 1 || index < 0 || index >= count) return runs;
    int position = 0;
    for (std::size_t t = 0; t < tests.size(); ++t) {
        QStringList chosen;
        const QMetaObject *meta = tests[t]->metaObject();
        for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
            const QMetaMethod method = meta->method(m);
            const QByteArray name = method.name();
            if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
                method.parameterCount() != 0 || name.endsWith("_data") || name == "initTestCase" ||
                name == "cleanupTestCase" || name == "init" || name == "cleanup")
                continue;
            if (position++ % count == index) chosen << QString::fromLatin1(name);
        }
        if (chosen.isEmpty())
            runs[t].reset();
        else
            runs[t] = QStringList{arguments.first()} + chosen;
    }
    return runs;
}

/// Runs the objects as testRuns deals them out; non-zero when any failed.
inline int runTests(const std::vector<QObject *> &tests, int argc, char **argv) {
    const auto runs = testRuns(tests, argc, argv);
    int status = 0;
    for (std::size_t t = 0; t < tests.size(); ++t)
        if (runs[t]) status |= QTest::qExec(tests[t], *runs[t]);
    return status;
}

} // namespace mv::test

#define MV_TEST_MAIN(AppClass, ...)                                                                          \
    int main(int argc, char **argv) {                                                                        \
        mv::test::useAssignedDisplay();                                                                      \
        AppClass app(argc, argv);                                                                            \
        app.setOrganizationName(QStringLiteral("MarovaneTests"));                                            \
        app.setApplicationName(QStringLiteral("Marovane"));                                                  \
        mv::test::TestContext context;                                                                       \
        std::vector<std::unique_ptr<QObject>> tests;                                                         \
        mvAddTests<__VA_ARGS__>(tests);                                                                      \
        std::vector<QObject *> objects;                                                                      \
        for (auto &t : tests)                                                                                \
            objects.push_back(t.get());                                                                      \
        const int status = mv::test::runTests(objects, argc, argv);                                          \
        mv::pinGraphicsDrivers();                                                                            \
        return status;                                                                                       \
    }

template<class... Ts> void mvAddTests(std::vector<std::unique_ptr<QObject>> &tests) {
    (tests.push_back(std::make_unique<Ts>()), ...);
}

/// Compares two JSON values by their text.
#define MV_COMPARE_JSON(actual, expected)                                                                    \
    QCOMPARE(QString::fromStdString(mv::Json(actual).dump()),                                                \
             QString::fromStdString(mv::Json(expected).dump()))
