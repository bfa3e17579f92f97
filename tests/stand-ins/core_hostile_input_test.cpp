/*
 * Sends the core input built to exhaust it and checks that it refuses and carries on. One test
 * sends request lines nested 50000 levels deep, the other has the core read hostile YAML files.
 * Both expect code -1 with a telling message, then make an ordinary call to the same process,
 * since an error reply alone would not show that the core survived.
 */
#include "core_harness.h"
#include "stand_in_tests.h"
#include "support/hostile_yaml.h"

#include <QTest>

using mv::test::CoreHarness;
using mv::test::Json;

namespace {

// nested(3, '[', ']', "1") gives [[[1]]].
QByteArray nested(int depth, char open, char close, const QByteArray &inner) {
    return QByteArray(depth, open) + inner + QByteArray(depth, close);
}

// Gives empty text for anything but a string, so a reply of the wrong type fails the comparison
// instead of throwing.
QString replyText(const Json &j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

} // namespace

void CoreHostileInputTest::deepRequests_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    const int depth = 50000;
    QTest::newRow("data of arrays 50000 deep")
        << QByteArray(R"({"method":"getConfig","data":)" + nested(depth, '[', ']', "") + R"(,"id":"deep"})")
        << "nested more than 128 levels";
    // Built by hand, as each level needs its own key: a depth of 2 gives {"a":{"a":1}}.
    QByteArray objects;
    for (int i = 0; i < depth; ++i)
        objects += R"({"a":)";
    objects += "1" + QByteArray(depth, '}');
    QTest::newRow("data of objects 50000 deep")
        << QByteArray(R"({"method":"getIsInit","data":)" + objects + R"(,"id":"deep"})")
        << "nested more than 128 levels";
    // A parameter record travels as JSON text inside "data": its nesting is bounded too.
    const Json record = R"({"mode":"rule","tun":)" + nested(depth, '[', ']', "").toStdString() + "}";
    // dump() turns the record into one quoted string, so the line itself is just one level deep.
    // The depth only appears when the core parses that string, and the same limit must hold there.
    QTest::newRow("record text 50000 deep")
        << QByteArray(R"({"method":"updateConfig","data":)" + QByteArray::fromStdString(record.dump()) +
                      R"(,"id":"deep"})")
        << "nested more than 128 levels";
}

// A hostile request gets an error reply, and the core goes on serving.
void CoreHostileInputTest::deepRequests() {
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    CoreHarness core;
    QVERIFY(core.start());
    // The row is a complete line with the fixed id "deep", so it is sent raw and waited for by
    // that id.
    core.sendRaw(line);
    const Json reply = core.waitReply("deep");
    QVERIFY2(reply.is_object(), "no reply: the core died");
    QCOMPARE(reply["code"].get<int>(), -1);
    QVERIFY2(replyText(reply["data"]).contains(expected), reply.dump().c_str());
    QVERIFY(core.isConnected());
    const Json after = core.call("getIsInit");
    QCOMPARE(after["code"].get<int>(), 0);
    // False is the right answer here, as initClash was never sent.
    CORE_COMPARE_JSON(after["data"], Json(false));
}

void CoreHostileInputTest::hostileConfigFiles_data() {
    QTest::addColumn<int>("index");
    const auto cases = mv::test::hostileYamlCases();
    // Rows carry only an index; the test fetches the list again and relies on it having the same
    // order.
    for (int i = 0; i < int(cases.size()); ++i)
        QTest::newRow(cases[std::size_t(i)].name) << i;
}

// The same hostile profile files the client's reader refuses: getConfig and
// validateConfig answer an error instead of expanding, reading without end or
// blocking, and the core still answers afterwards.
void CoreHostileInputTest::hostileConfigFiles() {
    QFETCH(int, index);
    const mv::test::HostileYaml hostile = mv::test::hostileYamlCases()[std::size_t(index)];
    CoreHarness core;
    QVERIFY(core.start());
    QVERIFY(core.initialise());
    // An empty path is treated as a failure to create the file.
    const QString path = mv::test::hostileYamlFile(hostile, core.dirPath(QStringLiteral(".")));
    QVERIFY(!path.isEmpty());
    // Both methods run on the same core, so the second also shows that it survived the first.
    for (const char *method : {"getConfig", "validateConfig"}) {
        const Json reply = core.call(method, path.toStdString());
        QVERIFY2(reply.is_object(), "no reply: the core died or hangs");
        const QString message = replyText(reply["data"]);
        QCOMPARE(reply["code"].get<int>(), -1);
        QVERIFY2(message.contains(QLatin1String(hostile.expected)), qPrintable(message));
    }
    // True shows that the core not only answers but still remembers its initialisation.
    CORE_COMPARE_JSON(core.call("getIsInit")["data"], Json(true));
}
