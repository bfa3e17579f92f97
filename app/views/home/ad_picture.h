#pragma once
// What an advertising slot of the home tab (the banner, the popup ad) shows
// of its picture: the designed card while there is no picture to show (no
// address, or the picture failed to load), a placeholder while it loads, and
// the picture once it came. The tab reports each load's end with the address
// it loaded, so an answer about another address changes nothing.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mv {

namespace AdLooks {
Q_NAMESPACE
QML_NAMED_ELEMENT(AdLook)

enum Look { Card, Loading, Picture };
Q_ENUM_NS(Look)

} // namespace AdLooks

class AdPicture {
public:
    /// A new address to show: loading when there is one, else the card.
    /// The same address again changes nothing (its load has ended or runs).
    /// True when the look or the address changed.
    bool show(const QString &url) {
        if (url == m_url) return false;
        m_url = url;
        m_look = url.isEmpty() ? AdLooks::Card : AdLooks::Loading;
        return true;
    }
    /// The load of `url` ended (`loaded`: the picture came). True when the look changed.
    bool finished(const QString &url, bool loaded) {
        if (url.isEmpty() || url != m_url) return false;
        const AdLooks::Look look = loaded ? AdLooks::Picture : AdLooks::Card;
        if (look == m_look) return false;
        m_look = look;
        return true;
    }

    QString url() const { return m_url; }
    AdLooks::Look look() const { return m_look; }

private:
    QString m_url;
    AdLooks::Look m_look = AdLooks::Card;
};

} // namespace mv
