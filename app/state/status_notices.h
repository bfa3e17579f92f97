#pragma once
// Short user-facing notices, shown one at a time for 3 s each in the order
// they were raised. The model is what the status card binds to: at most one
// row, the notice on screen. The loading chip's visibility lives beside it.
//
// Notices arrive as source texts (with their placeholder values) and are
// translated here, when shown, in the language chosen at that moment; a
// language switch re-translates the notice on screen.
#include "common/clock.h"
#include "l10n/app_text.h"
#include "models/widget_records.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <map>
#include <optional>

namespace mv {

class LanguageNotifier;

class StatusNoticeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program owns the notice queue.")
    Q_PROPERTY(bool loadingChipVisible READ loadingChipVisible NOTIFY loadingChipVisibleChanged)
    /// The notice on screen: its id ("" when none), its text in the user's
    /// language and its action's label ("" without one).
    Q_PROPERTY(QString shownId READ shownId NOTIFY shownChanged)
    Q_PROPERTY(QString shownText READ shownText NOTIFY shownChanged)
    Q_PROPERTY(QString shownActionLabel READ shownActionLabel NOTIFY shownChanged)
    /// How far below the window's top edge the notice card sits.
    Q_PROPERTY(double topOffset READ topOffset NOTIFY topOffsetChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, ActionLabelRole };

    /// `language`: the notice on screen is translated anew when it switches;
    /// none: the language is read only when a notice is shown.
    explicit StatusNoticeModel(LanguageNotifier *language = nullptr, QObject *parent = nullptr);
    ~StatusNoticeModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Queues a new notice (its own id, 3 s) and shows it when idle. The
    /// notice keeps `text` in its source form (`CommonMessage::text`).
    QString message(const SourceText &text, std::optional<MessageActionState> action = std::nullopt);
    /// Drops a waiting notice, or ends the one on screen (a swipe).
    Q_INVOKABLE void cancelMessage(const QString &id);
    /// The action button: dismisses the notice, then runs its action.
    Q_INVOKABLE void triggerAction(const QString &id);

    /// The notice on screen, if any; its text is the source text.
    const std::optional<CommonMessage> &shown() const { return m_shown; }
    /// The notice on screen as the user reads it; empty when none is shown.
    QString shownText() const;
    QString shownId() const { return m_shown ? m_shown->id : QString(); }
    QString shownActionLabel() const;
    std::size_t waitingCount() const { return m_queue.size(); }

    /// The chip shows only while loading in the narrow (mobile) layout.
    void setLoadingState(bool loading, bool mobileView);
    bool loadingChipVisible() const { return m_loading && m_mobileView; }

    /// The header's height and the window's top inset, plus a small gap.
    void setTopOffset(double offset);
    double topOffset() const { return m_topOffset; }

Q_SIGNALS:
    void loadingChipVisibleChanged();
    /// Another notice is on screen, none is, or the one shown was translated anew.
    void shownChanged();
    void topOffsetChanged();

private:
    struct Pending {
        CommonMessage message;
        QVariantMap params;
    };
    /// Shows the next waiting notice when none is shown; true when it did.
    bool processQueue();
    void removeMessage(const QString &id);
    void retranslate();

    std::deque<Pending> m_queue;
    std::optional<CommonMessage> m_shown;
    QVariantMap m_shownParams;
    std::map<QString, TimerHandle> m_timers;
    bool m_loading = false;
    bool m_mobileView = false;
    // Below a header of the default height until told otherwise.
    double m_topOffset = 64;
};

} // namespace mv
