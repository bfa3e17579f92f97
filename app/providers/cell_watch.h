#pragma once
// QML's view of one state cell:
//
//   CellWatch { id: delay; cell: "getDelayProvider"; arg: ({ proxyName: name }) }
//   Label { text: delay.value ?? "" }
//
// The watch subscribes when the component is complete and whenever `cell` or
// `arg` change, and unsubscribes when destroyed, so an auto-dispose cell
// lives exactly as long as the screens that show it.
//
// For small generic values only (a flag, a number, a short text): every
// change converts the whole value into QML values and compares it again.
// Screens show large collections through list models (views/models/) and
// their own state through a typed view-model (cell_view_model.h).
#include "providers/cell_registry.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace mv {

class CellWatch : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString cell READ cell WRITE setCell NOTIFY cellChanged)
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY argChanged)
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit CellWatch(QObject *parent = nullptr);
    ~CellWatch() override;

    QString cell() const { return m_cell; }
    void setCell(const QString &cell);
    QVariant arg() const { return m_arg; }
    void setArg(const QVariant &arg);
    QVariant value() const { return m_snapshot.value; }
    bool loading() const { return m_snapshot.loading; }
    QString error() const { return m_snapshot.error; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void cellChanged();
    void argChanged();
    void valueChanged();
    void loadingChanged();
    void errorChanged();

private:
    void resubscribe();
    void apply(const CellSnapshot &snapshot);

    QString m_cell;
    QVariant m_arg;
    CellSnapshot m_snapshot;
    Subscription m_subscription;
    bool m_complete = false;
};

} // namespace mv
