#pragma once
// What the tests read of other processes, from /proc (Linux).
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace mv::test {

/// The running children of `parent` whose program is `name` (a zombie has
/// ended already and is left out).
inline QList<int> childProcesses(int parent, const QString &name) {
    QList<int> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.value(0) != "Z" && rest.value(1).toInt() == parent &&
            QString::fromUtf8(line.mid(open + 1, close - open - 1)) == name)
            out << pid;
    }
    return out;
}

/// Whether `pid` still runs (a zombie has ended).
inline bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace mv::test
