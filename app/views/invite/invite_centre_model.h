#pragma once
// The invite centre: this month's invitation figures, the progress towards
// the reward milestones, the reward tiers with their claims, and the doors
// to the share dialog, the reward records and the terms. The figures come
// from the invite data cell, followed only while the page is shown, so every
// opening loads afresh.
#include "l10n/app_text.h"
#include "models/account/invite.h"
#include "providers/cell_view_model.h"
#include "views/invite/invite_lists.h"
#include "views/invite/invite_share.h"
#include "views/invite/reward_records_model.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mv {

class GlobalState;
struct InviteSystemData;
struct ViewServices;

class InviteCentreModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application root")
    Q_PROPERTY(View view READ view NOTIFY dataChanged)
    /// The failure's message for the user (already in the user's language).
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY dataChanged)
    /// A reload (pull or retry) runs while figures are shown.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    /// Opening the page opens the share dialog once it is shown.
    Q_PROPERTY(
        bool showShareOnOpen READ showShareOnOpen WRITE setShowShareOnOpen NOTIFY showShareOnOpenChanged)
    Q_PROPERTY(QString monthRange READ monthRange NOTIFY textsChanged)
    Q_PROPERTY(QString fillInviteCount READ fillInviteCount NOTIFY dataChanged)
    Q_PROPERTY(QString validInviteCount READ validInviteCount NOTIFY dataChanged)
    Q_PROPERTY(QString normalPoints READ normalPoints NOTIFY dataChanged)
    Q_PROPERTY(QString commissionPoints READ commissionPoints NOTIFY dataChanged)
    Q_PROPERTY(int currentCount READ currentCount NOTIFY dataChanged)
    /// Per milestone (1, 3, 6, 10, 15, 16): reached.
    Q_PROPERTY(QList<bool> milestonesReached READ milestonesReached NOTIFY dataChanged)
    /// Per bar between two milestones: passed.
    Q_PROPERTY(QList<bool> barsPassed READ barsPassed NOTIFY dataChanged)
    /// The milestones' labels as written ("1人 " … "15+").
    Q_PROPERTY(QStringList milestoneLabels READ milestoneLabels CONSTANT)
    Q_PROPERTY(QString progressHint READ progressHint NOTIFY textsChanged)
    /// A claim runs (the loading dialog is shown).
    Q_PROPERTY(bool claiming READ claiming NOTIFY claimingChanged)
    Q_PROPERTY(QString lastNotice READ lastNotice NOTIFY noticeShown)
    Q_PROPERTY(mv::InviteTierListModel *tiers READ tiers CONSTANT)
    Q_PROPERTY(mv::InviteShareModel *share READ share CONSTANT)
    Q_PROPERTY(mv::RewardRecordsModel *records READ records CONSTANT)

public:
    enum View { Loading, Failed, Ready };
    Q_ENUM(View)
    /// What a claim asks for.
    enum RewardType { Plan = 1, Points = 2 };
    Q_ENUM(RewardType)

    static constexpr int kMilestones[] = {1, 3, 6, 10, 15, 16};

    /// Keeps the cells and the notice line of `services`, follows its
    /// language switches, and hands it on to the share dialog and the reward
    /// records.
    explicit InviteCentreModel(const ViewServices &services, QObject *parent = nullptr);
    ~InviteCentreModel() override;

    View view() const { return m_view; }
    QString failureMessage() const { return m_failure; }
    bool refreshing() const { return m_refreshing; }
    bool showShareOnOpen() const { return m_showShareOnOpen; }
    void setShowShareOnOpen(bool v);
    QString monthRange() const;
    QString fillInviteCount() const { return figureText(m_stats.monthFillInviteCount, false); }
    QString validInviteCount() const { return figureText(m_stats.monthValidInviteCount, false); }
    QString normalPoints() const { return figureText(m_stats.monthNormalPoints, true); }
    QString commissionPoints() const { return figureText(m_stats.monthCommissionPoints, true); }
    int currentCount() const { return int(m_progress.currentCount); }
    QList<bool> milestonesReached() const { return milestonesReachedAt(m_progress.currentCount); }
    QList<bool> barsPassed() const { return barsPassedAt(m_progress.currentCount); }
    /// Per milestone: reached with `count` valid invitations (count ≥ milestone).
    static QList<bool> milestonesReachedAt(qint64 count);
    /// Per bar after milestone i: passed (milestone i < count).
    static QList<bool> barsPassedAt(qint64 count);
    static QStringList milestoneLabels();
    QString progressHint() const;
    bool claiming() const { return m_claiming; }
    QString lastNotice() const { return m_lastNotice; }
    InviteTierListModel *tiers() const { return m_tiers; }
    InviteShareModel *share() const { return m_share; }
    RewardRecordsModel *records() const { return m_records; }

    /// "05", "123"; with `dashBelowOne`, "––" for anything below 1.
    static QString figureText(qint64 value, bool dashBelowOne);
    /// The month of `today`, first to last day: "12月1日-12月31日" in Chinese.
    static QString monthRangeText(const QDate &today);

    /// The page is shown: its data loads afresh.
    Q_INVOKABLE void pageOpened();
    /// The page closed: late answers change nothing on it.
    Q_INVOKABLE void pageClosed();
    /// After the page's first frame: the share dialog when asked for on opening.
    Q_INVOKABLE void firstFrameShown(bool onTop);
    /// "去邀请": the share dialog, when the page is the top-most view.
    Q_INVOKABLE void inviteAction(bool onTop);
    /// The button of tier `row`: the reward choice or the share dialog.
    Q_INVOKABLE void tierTapped(int row, bool onTop);
    /// Claims the reward of the tier that needs `level` invitations.
    Q_INVOKABLE void claim(qint64 level, int type);
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void dataChanged();
    void textsChanged();
    void refreshingChanged();
    void showShareOnOpenChanged();
    void claimingChanged();
    void noticeShown(const QString &text);
    void shareRequested();
    void rewardChoiceRequested(qint64 level);

private:
    void setData(const InviteSystemData *data);
    void setClaiming(bool v);
    void setRefreshing(bool v);
    void notify(const SourceText &text);
    bool isShown(quint64 opening) const { return m_shown && m_opening == opening; }
    static QCoro::Task<> runClaim(QPointer<InviteCentreModel> self, quint64 opening, qint64 level,
                                  qint64 type);
    static QCoro::Task<> runRefresh(QPointer<InviteCentreModel> self, quint64 opening);

    GlobalState *m_state;
    View m_view = Loading;
    QString m_failure;
    InviteStats m_stats;
    InviteProgress m_progress;
    QDate m_today;
    bool m_shown = false;
    quint64 m_opening = 0;
    bool m_refreshing = false;
    bool m_showShareOnOpen = false;
    bool m_claiming = false;
    QString m_lastNotice;
    InviteTierListModel *m_tiers;
    InviteShareModel *m_share;
    RewardRecordsModel *m_records;
};

/// The text a failure shows: its own message for the user when it carries
/// one, else `fallback`.
QString failureText(const std::exception_ptr &error, const QString &fallback);

} // namespace mv
