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

/// The arguments for QTest::qExec when ctest runs this program as one of
/// several shares (MAROVANE_TEST_SHARD=k/n, see marovane_add_test's SHARDS):
/// the object's test functions in declaration order, dealt out in turn, so a
/// new function always lands in one share. A run naming its own functions,
/// or one without the variable, runs as asked.
inline QStringList testShard(const QObject &test, int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QByteArray shard = qgetenv("MAROVANE_TEST_SHARD");
    const qsizetype slash = shard.indexOf('/');
    if (argc > 1 || slash < 0) return arguments;
    const int index = shard.left(slash).toInt();
    const int count = shard.mid(slash + 1).toInt();
    if (count < 1 || index < 0 || index >= count) return arguments;
    const QMetaObject *meta = test.metaObject();
    int position = 0;
    for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || name.endsWith("_data") || name == "initTestCase" ||
            name == "cleanupTestCase" || name == "init" || name == "cleanup")
            continue;
        if (position++ % count == index) arguments << QString::fromLatin1(name);
    }
    return arguments;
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
        int status = 0;                                                                                      \
        for (auto &t : tests)                                                                                \
            status |= QTest::qExec(t.get(), argc, argv);                                                     \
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
