#include "widgets/system_back_block.h"

#include "providers/cell_container.h"
#include "providers/runtime_cells.h"

#include <QQuickWindow>

namespace mv {

BackBlockHolds::BackBlockHolds(QObject *window) : QObject(window) {}

BackBlockHolds::~BackBlockHolds() {
    if (m_count > 0) setBlocked(false);
}

BackBlockHolds *BackBlockHolds::of(QQuickWindow *window) {
    if (!window) return nullptr;
    if (auto *holds = window->findChild<BackBlockHolds *>(QString(), Qt::FindDirectChildrenOnly))
        return holds;
    return new BackBlockHolds(window);
}

void BackBlockHolds::acquire() {
    if (m_count++ == 0) setBlocked(true);
}

void BackBlockHolds::release() {
    if (m_count <= 0) return;
    if (--m_count == 0) setBlocked(false);
}

void BackBlockHolds::setBlocked(bool blocked) {
    CellContainer *cells = cellContainerIfBuilt();
    if (!cells) return;
    cells->notifier(backBlockProvider)->setValue(blocked);
}

SystemBackBlock::SystemBackBlock(QQuickItem *parent) : QQuickItem(parent) {}

SystemBackBlock::~SystemBackBlock() {
    QObject::disconnect(m_firstFrame);
    // No signal from the destructor: QML may be tearing the item down.
    letGo();
}

void SystemBackBlock::itemChange(ItemChange change, const ItemChangeData &data) {
    if (change == ItemSceneChange) {
        QObject::disconnect(m_firstFrame);
        const bool held = m_holding;
        letGo();
        if (held) Q_EMIT holdingChanged();
        attach(data.window);
    }
    QQuickItem::itemChange(change, data);
}

void SystemBackBlock::attach(QQuickWindow *window) {
    if (!window) return;
    // The frame may end on the render thread: the block is taken on the GUI
    // thread, and not at all once this item is gone.
    m_firstFrame = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, window] {
            QObject::disconnect(m_firstFrame);
            if (m_holding || this->window() != window) return;
            m_holds = BackBlockHolds::of(window);
            m_holds->acquire();
            m_holding = true;
            Q_EMIT holdingChanged();
        },
        Qt::QueuedConnection);
    window->update();
}

void SystemBackBlock::letGo() {
    if (!m_holding) return;
    m_holding = false;
    // Released on the next turn of the event loop, so the back action that
    // removed the block is still blocked.
    if (m_holds) QMetaObject::invokeMethod(m_holds.data(), &BackBlockHolds::release, Qt::QueuedConnection);
    m_holds.clear();
}

} // namespace mv
