#pragma once
// What a node row needs to show its country, for QML:
//
//     Image {
//         visible: !CountryFlags.isAutoSelection(node.name)
//         source: CountryFlags.flagSource(node.name)
//         onStatusChanged: if (status === Image.Error) source = CountryFlags.fallbackSource
//     }
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace mv {

class CountryFlags : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The image shown when a flag cannot be loaded ("un").
    Q_PROPERTY(QUrl fallbackSource READ fallbackSource CONSTANT)
public:
    using QObject::QObject;

    /// The lower-case two-letter code of a node name; "un" when none.
    Q_INVOKABLE QString countryCode(const QString &nodeName) const;
    /// The flag image of a node name, or the fallback when there is none.
    /// Remembered per name: a scrolled list asks again for every row it reuses.
    Q_INVOKABLE QUrl flagSource(const QString &nodeName) const;
    /// Whether the row is an automatic-selection entry (shown with a globe).
    Q_INVOKABLE bool isAutoSelection(const QString &nodeName) const;

    QUrl fallbackSource() const;

private:
    /// Names looked up so far; emptied when it grows past kRemembered.
    static constexpr qsizetype kRemembered = 20000;
    mutable QHash<QString, QUrl> m_sources;
};

} // namespace mv
