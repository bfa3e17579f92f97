#pragma once
// Runs several QtTest objects in one executable (one executable per area keeps
// link time low), inside an application context of the executable's own;
// exits non-zero when any of them failed.
#include "platform/graphics_driver_pins.h"
#include "support/test_context.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

#define MV_TEST_MAIN(AppClass, ...)                                                                          \
    int main(int argc, char **argv) {                                                                        \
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
