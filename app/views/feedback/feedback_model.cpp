/*
 * Holds the feedback form's state and carries it from opening to sending. pageOpened() follows the
 * backend's type list, the setters and selectType() fill the form, and submit() validates it and
 * starts run(), which reports the result through signals. Opening and closing both advance
 * m_opening, and each result is checked against the number it started with, so a late answer
 * cannot touch a newer form. The list model keeps the chosen type as a flag in its rows, so a new
 * choice goes through setTypes() again.
 */
#include "views/feedback/feedback_model.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "common/diagnostic_exceptions.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "services/api_exception.h"
#include "state/account_data.h"

namespace mv {

namespace {

/// A failure as the page shows it: a backend failure's text for the user,
/// else the failure's own message.
QString errorText(const std::exception_ptr &error) {
    // Rethrown only to sort it by type. The empty ApiException branch stands before the
    // AppException one, so a backend failure reaches the lookup below and its own message is not
    // returned here.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &) {
    } catch (const AppException &e) {
        if (!e.message().isEmpty()) return e.message();
    } catch (...) {
    }
    // Also reached by an AppException with an empty message; the generic text is used when the
    // lookup has nothing to say.
    return userFacingApiMessage(error).value_or(appText(QStringLiteral("请求失败")));
}

QString withValue(const QString &source, const QString &value) {
    AppTextOptions options;
    options.params = {{QStringLiteral("value"), value}};
    return appText(source, options);
}

} // namespace

void FeedbackTypeListModel::setTypes(const std::vector<FeedbackType> &types, const QString &selected) {
    std::vector<Row> next;
    next.reserve(types.size());
    // An empty selection marks no row, even if a type's code were empty.
    for (const FeedbackType &t : types)
        next.push_back(Row{t, !selected.isEmpty() && t.type == selected});
    // Rows are matched by type code. The second function names the roles that differ between two
    // rows with the same code, so a changed selection alone yields just SelectedRole.
    applyRows(
        m_rows, std::move(next), [](const Row &r) { return r.type.type; },
        [](const Row &a, const Row &b) {
            QList<int> roles;
            if (a.type.label != b.type.label) roles << LabelRole;
            if (a.type.description != b.type.description) roles << DescriptionRole;
            if (a.selected != b.selected) roles << SelectedRole;
            return roles;
        });
}

// The pointer leads into m_rows and holds only until the next setTypes(); null when the code is
// not in the list.
const FeedbackType *FeedbackTypeListModel::find(const QString &type) const {
    for (const Row &r : m_rows)
        if (r.type.type == type) return &r.type;
    return nullptr;
}

int FeedbackTypeListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FeedbackTypeListModel::data(const QModelIndex &index, int role) const {
    // Rejects invalid, foreign and out-of-range indexes, which makes the unchecked row access
    // below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case TypeRole:
        return row.type.type;
    case LabelRole:
        return row.type.label;
    case DescriptionRole:
        return row.type.description;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedbackTypeListModel::roleNames() const {
    return {{TypeRole, "type"},
            {LabelRole, "label"},
            {DescriptionRole, "description"},
            {SelectedRole, "selected"}};
}

FeedbackModel::FeedbackModel(QObject *parent, CellContainer *container)
    : CellViewModel(parent, container), m_types(new FeedbackTypeListModel(this)) {}

FeedbackModel::~FeedbackModel() = default;

int FeedbackModel::characterCount(const QString &text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A complete surrogate pair is stepped over as one character, and a lone surrogate counts
        // as one too. A letter followed by one pair has size 3 and counts 2.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

QString FeedbackModel::cutToCharacters(const QString &text, int max) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Checked before the next character is consumed, so i is always at a character's start.
        // For a letter, a pair and a letter with max 2, n reaches 2 at i = 3 and the pair is kept
        // whole. A negative max never matches and returns the full text.
        if (n == max) return text.left(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return text;
}

void FeedbackModel::setDescription(const QString &text) {
    const QString next = cutToCharacters(text, kMaxDescription);
    m_description = next;
    // Always notify, so a field holding the over-long edit takes the cut text.
    Q_EMIT descriptionChanged();
    // Blank input leaves the error standing, because submit() would refuse it again.
    if (!m_descriptionError.isEmpty() && !next.trimmed().isEmpty()) setDescriptionError(QString());
}

QString FeedbackModel::counter() const {
    return QStringLiteral("%1/%2").arg(characterCount(m_description)).arg(kMaxDescription);
}

void FeedbackModel::setEmail(const QString &text) {
    if (text == m_email) return;
    m_email = text;
    Q_EMIT emailChanged();
}

void FeedbackModel::setDescriptionError(const QString &text) {
    if (text == m_descriptionError) return;
    m_descriptionError = text;
    Q_EMIT descriptionErrorChanged();
}

void FeedbackModel::setSubmitting(bool v) {
    if (v == m_submitting) return;
    m_submitting = v;
    Q_EMIT submittingChanged();
}

void FeedbackModel::pageOpened() {
    // Makes results of an earlier opening stale: a request sent in opening 1 finds 3 after a close
    // and a reopening, and isShown() refuses it.
    ++m_opening;
    m_shown = true;
    m_closeTimer.cancel();
    setSubmitting(false);
    // Drops the follows of an earlier opening, so that two calls without a close between them do
    // not handle each state twice.
    unfollowAll();
    // Watched while the page is shown, so the sending cell stays mounted
    // through a submission (unwatched, it is disposed while the request runs).
    follow(feedbackSubmitProvider, [](bool) {});
    follow(feedbackTypesProvider, [this](const FeedbackTypes::State &state) {
        // The error is tested first, so a state carrying one shows as failed whatever isLoading()
        // says. Neither this branch nor the loading one touches the rows or the choice.
        if (state.hasError()) {
            m_view = Failed;
            m_loadError = withValue(QStringLiteral("加载失败: {value}"), errorText(state.error));
        } else if (state.isLoading()) {
            m_view = Loading;
        } else {
            m_view = Ready;
            m_typeList = state.value.value_or(std::vector<FeedbackType>{});
            // A reloaded list may no longer offer the chosen type. The choice is cleared before
            // the rows are built, so that submit() asks for a new one.
            if (!m_selected.isEmpty() &&
                std::none_of(m_typeList.begin(), m_typeList.end(),
                             [this](const FeedbackType &t) { return t.type == m_selected; })) {
                m_selected.clear();
                Q_EMIT selectedTypeChanged();
            }
            m_types->setTypes(m_typeList, m_selected);
        }
        Q_EMIT typesStateChanged();
    });
}

void FeedbackModel::pageClosed() {
    // A request still running is not cancelled here; its result no longer matches and is dropped.
    ++m_opening;
    m_shown = false;
    m_closeTimer.cancel();
    unfollowAll();
    // A new opening starts with an empty form.
    m_selected.clear();
    m_description.clear();
    m_email.clear();
    m_descriptionError.clear();
    Q_EMIT selectedTypeChanged();
    Q_EMIT descriptionChanged();
    Q_EMIT emailChanged();
    Q_EMIT descriptionErrorChanged();
    setSubmitting(false);
}

void FeedbackModel::selectType(const QString &type) {
    // Only a listed code can be chosen, and choosing the current one again does not clear it.
    if (!m_types->find(type) || type == m_selected) return;
    m_selected = type;
    m_types->setTypes(m_typeList, m_selected);
    Q_EMIT selectedTypeChanged();
}

void FeedbackModel::retryTypes() {
    if (!m_shown) return;
    auto types = cells().notifier(feedbackTypesProvider);
    detach(types->refresh(), QStringLiteral("Reloading the feedback types"));
}

SubmitFeedbackRequest FeedbackModel::request() const {
    SubmitFeedbackRequest r;
    r.feedbackType = m_selected;
    r.description = m_description.trimmed();
    const QString email = m_email.trimmed();
    // A blank address leaves the field unset instead of sending an empty string.
    if (!email.isEmpty()) r.email = email;
    return r;
}

void FeedbackModel::submit() {
    // One feedback at a time: the busy flag is checked before anything else.
    if (m_submitting || !m_shown) return;
    if (m_selected.isEmpty()) {
        Q_EMIT toast(PageToasts::Warning, appText(QStringLiteral("请选择问题类型")));
        return;
    }
    if (m_description.trimmed().isEmpty()) {
        setDescriptionError(appText(QStringLiteral("请输入问题描述")));
        return;
    }
    setDescriptionError(QString());
    // Set before run() starts, since the coroutine runs at once up to its first wait and may
    // already clear the flag on a failure.
    setSubmitting(true);
    // The request is built here, so edits made while it is being sent do not change it.
    detach(run(QPointer<FeedbackModel>(this), m_opening, request()), QStringLiteral("Sending feedback"));
}

// Static, with a guarded pointer, because the model can be destroyed while the request runs. After
// the wait, self must be tested before each use.
QCoro::Task<> FeedbackModel::run(QPointer<FeedbackModel> self, quint64 opening,
                                 SubmitFeedbackRequest request) {
    auto submitter = self->cells().notifier(feedbackSubmitProvider);
    try {
        auto sending = submitter->submit(std::move(request));
        co_await std::move(sending);
        // A sent feedback keeps the button busy until the page closes, so
        // it cannot go out a second time.
        if (self && self->isShown(opening)) {
            Q_EMIT self->toast(PageToasts::Success, appText(QStringLiteral("反馈已提交，我们会尽快处理")));
            QPointer<FeedbackModel> target = self;
            // The delay leaves the success message readable before the page closes. The opening is
            // tested again when the timer fires.
            self->m_closeTimer = appClock().schedule(kCloseDelay, [target, opening] {
                if (target && target->isShown(opening)) Q_EMIT target->closeRequested();
            });
        }
    } catch (const AuthException &) {
        // Signed out (or the stored sign-in is gone): the page asks for a
        // sign-in instead of reporting a failure.
        if (self && self->isShown(opening)) {
            Q_EMIT self->signInRequired();
            self->setSubmitting(false);
        }
    } catch (...) {
        // Unlike success, a failure releases the button, so the user can send the unchanged form
        // again.
        const auto error = std::current_exception();
        if (self && self->isShown(opening)) {
            Q_EMIT self->toast(PageToasts::Error,
                               withValue(QStringLiteral("提交失败: {value}"), errorText(error)));
            self->setSubmitting(false);
        }
    }
}

} // namespace mv
