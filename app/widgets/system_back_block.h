#pragma once
// Suspends the application's own back and exit handling while it is shown:
// one frame after it first appears the back-block switch (`backBlockProvider`,
// the one the controller's backBlock/unBackBlock set) goes on, and one turn
// of the event loop after it goes away it goes off again. Several blocks may
// be shown at once: the switch stays on until the last of them went away,
// and a block removed before its first frame never turns it on.
//
//     Loader { active: searching; sourceComponent: SystemBackBlock {} }
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace mv {

/// The blocks shown in one window; the switch is on while there is one.
class BackBlockHolds : public QObject {
    Q_OBJECT
public:
    explicit BackBlockHolds(QObject *window);
    /// A window going away takes its blocks with it.
    ~BackBlockHolds() override;

    /// The holds of `window`, made on first use.
    static BackBlockHolds *of(QQuickWindow *window);
    int count() const { return m_count; }
    void acquire();
    void release();

private:
    static void setBlocked(bool blocked);
    int m_count = 0;
};

class SystemBackBlock : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// Whether this block holds the switch (from one frame after it appeared).
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
public:
    explicit SystemBackBlock(QQuickItem *parent = nullptr);
    ~SystemBackBlock() override;
    bool holding() const { return m_holding; }

Q_SIGNALS:
    void holdingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void attach(QQuickWindow *window);
    void letGo();

    QPointer<BackBlockHolds> m_holds;
    QMetaObject::Connection m_firstFrame;
    bool m_holding = false;
};

} // namespace mv
