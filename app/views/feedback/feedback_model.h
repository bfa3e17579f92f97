#pragma once
// The help-and-feedback page: the issue types the backend offers, the
// chosen type, a description of at most 200 characters, an optional e-mail
// address, and sending it. A feedback is sent once: a second tap while the
// first is on its way does nothing.
#include "common/clock.h"
#include "models/account/feedback.h"
#include "providers/cell_view_model.h"
#include "views/invite/page_toast.h"
#include "views/models/row_list_model.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mv {

class FeedbackTypeListModel : public mv::RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the feedback page")

public:
    enum Role { TypeRole = Qt::UserRole + 1, LabelRole, DescriptionRole, SelectedRole };

    using RowListModel::RowListModel;

    void setTypes(const std::vector<FeedbackType> &types, const QString &selected);
    const FeedbackType *find(const QString &type) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        FeedbackType type;
        bool selected = false;
    };
    std::vector<Row> m_rows;
};

class FeedbackModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application root")
    Q_PROPERTY(View view READ view NOTIFY typesStateChanged)
    /// "加载失败: …" in the user's language.
    Q_PROPERTY(QString loadError READ loadError NOTIFY typesStateChanged)
    Q_PROPERTY(mv::FeedbackTypeListModel *types READ types CONSTANT)
    /// The chosen type's code ("" when none).
    Q_PROPERTY(QString selectedType READ selectedType NOTIFY selectedTypeChanged)
    /// Cut to 200 characters on every write.
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    /// "n/200".
    Q_PROPERTY(QString counter READ counter NOTIFY descriptionChanged)
    /// The description's validation message ("" when none is shown).
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY descriptionErrorChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    enum View { Loading, Failed, Ready };
    Q_ENUM(View)
    static constexpr int kMaxDescription = 200;
    static constexpr std::chrono::milliseconds kCloseDelay{1000};

    explicit FeedbackModel(QObject *parent = nullptr, CellContainer *container = nullptr);
    ~FeedbackModel() override;

    /// Characters (code points) of a text, as the counter counts them.
    static int characterCount(const QString &text);
    /// `text` cut to at most `max` characters, never inside a surrogate pair.
    static QString cutToCharacters(const QString &text, int max);

    View view() const { return m_view; }
    QString loadError() const { return m_loadError; }
    FeedbackTypeListModel *types() const { return m_types; }
    QString selectedType() const { return m_selected; }
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    QString counter() const;
    QString descriptionError() const { return m_descriptionError; }
    QString email() const { return m_email; }
    void setEmail(const QString &text);
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void pageOpened();
    Q_INVOKABLE void pageClosed();
    Q_INVOKABLE void selectType(const QString &type);
    Q_INVOKABLE void retryTypes();
    Q_INVOKABLE void submit();

    /// The request the form would send now.
    SubmitFeedbackRequest request() const;

Q_SIGNALS:
    void typesStateChanged();
    void selectedTypeChanged();
    void descriptionChanged();
    void descriptionErrorChanged();
    void emailChanged();
    void submittingChanged();
    void toast(mv::PageToasts::Kind kind, const QString &text);
    void closeRequested();
    /// Sending was refused for want of a sign-in: the "请先登录" snack bar
    /// with its "去登录" action is due. The form keeps its contents.
    void signInRequired();

private:
    void setSubmitting(bool v);
    void setDescriptionError(const QString &text);
    bool isShown(quint64 opening) const { return m_shown && m_opening == opening; }
    static QCoro::Task<> run(QPointer<FeedbackModel> self, quint64 opening, SubmitFeedbackRequest request);

    View m_view = Loading;
    QString m_loadError;
    std::vector<FeedbackType> m_typeList;
    QString m_selected;
    QString m_description;
    QString m_descriptionError;
    QString m_email;
    bool m_submitting = false;
    bool m_shown = false;
    quint64 m_opening = 0;
    TimerHandle m_closeTimer;
    FeedbackTypeListModel *m_types;
};

} // namespace mv
