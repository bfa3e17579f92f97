// Performs one profile file replacement and kills itself (SIGKILL, no
// clean-up of any kind) at the step named on its command line, so tests can
// look at exactly what a crash at that moment leaves on disk.
//   replace_helper <target> <file with the new bytes> <step name | none>
#include "profile/file_replacement.h"
#include "profile/replacement_registry.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: replace_helper <target> <new bytes file> <step>\n");
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    const QString step = QString::fromLatin1(argv[3]);
    QFile source(QString::fromLocal8Bit(argv[2]));
    if (!source.open(QIODevice::ReadOnly)) return 3;
    const QByteArray bytes = source.readAll();
    mv::ReplacementRegistry replacements; // no application context in this program
    auto installed = mv::installService(replacements);
    replacements.setStepHook([step](mv::ReplacementStep s, const QString &) {
        if (mv::replacementStepName(s) == step) std::raise(SIGKILL);
    });
    try {
        mv::replaceFileAtomically(target, bytes);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
