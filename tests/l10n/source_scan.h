#pragma once
// Finds the texts that source files pass to the text layers as literals.
#include <QList>
#include <QString>

struct ScannedText {
    QString call; // "appText", "tr", "message", or the notice call that takes a source text
    QString text; // the literal, escapes decoded
    int line = 0;
};

/// The literal first arguments of appText(…), tr(…) and message(…) calls in
/// C++ or QML source, and of the calls that raise a notice from a source text
/// (showNotifier, notify, showNotice, reportNotice, showAccountNotice, the
/// navigator's unbuiltPageNotice, a SourceText). Adjacent C++ literals are joined; calls whose first
/// argument is no literal are skipped.
QList<ScannedText> scanSourceTexts(const QString &source);
