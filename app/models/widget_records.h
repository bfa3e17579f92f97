#pragma once
// Records of the shared user-interface pieces: status notices, the page
// scaffold's app bar and the list editor's fields. Functions inside them
// compare by identity: two records are equal only when they hold the very
// same function object.
#include "common/record.h"
#include "models/date_time.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

template<class Sig> class Callback {
public:
    Callback() = default;
    template<class F>
    requires(!std::is_same_v<std::decay_t<F>, Callback> && std::is_constructible_v<std::function<Sig>, F>)
        Callback(F f)
        : m_fn(std::make_shared<std::function<Sig>>(std::move(f))) {}

    explicit operator bool() const { return m_fn && *m_fn; }
    template<class... Args> auto operator()(Args &&...args) const {
        return (*m_fn)(std::forward<Args>(args)...);
    }
    bool operator==(const Callback &o) const { return m_fn == o.m_fn; }

private:
    std::shared_ptr<std::function<Sig>> m_fn;
};

template<class Sig> struct JsonCodec<Callback<Sig>> {
    static QString text(const Callback<Sig> &c) {
        return c ? QStringLiteral("Closure") : QStringLiteral("null");
    }
};

/// An action offered with a notice: its label and what a press runs.
struct MessageActionState {
    QString label;
    Callback<void()> action;
    bool operator==(const MessageActionState &) const = default;
};
MV_RECORD(MessageActionState, label, action)

/// A status notice.
struct CommonMessage {
    /// A fresh version-4 UUID.
    QString id;
    QString text;
    std::chrono::microseconds duration = std::chrono::seconds(3);
    std::optional<MessageActionState> actionState;

    /// A new notice with a fresh id.
    static CommonMessage make(QString text, std::optional<MessageActionState> actionState = std::nullopt);
    /// The duration plays no part.
    bool operator==(const CommonMessage &o) const {
        return id == o.id && text == o.text && actionState == o.actionState;
    }
};
MV_RECORD(CommonMessage, id, text, duration, actionState)

struct AppBarSearchState {
    Callback<void(const QString &)> onSearch;
    bool autoAddSearch = false;
    std::optional<QString> query;
    bool operator==(const AppBarSearchState &) const = default;
};
MV_RECORD(AppBarSearchState, onSearch, autoAddSearch, query)

/// A control of the app bar: its label and what a press runs.
struct AppBarAction {
    QString label;
    Callback<void()> onPressed;
    bool operator==(const AppBarAction &) const = default;
};
MV_RECORD(AppBarAction, label, onPressed)

struct AppBarState {
    std::vector<AppBarAction> actions;
    std::optional<AppBarSearchState> searchState;
    /// Never set on this platform.
    std::optional<bool> editState;
    bool operator==(const AppBarState &) const = default;
};
MV_RECORD(AppBarState, actions, searchState, editState)

/// One entry of the list-editor page.
struct Field {
    QString label;
    QString value;
    /// An error text for an unacceptable value, none when it is acceptable.
    Callback<std::optional<QString>(const QString &)> validator;
    bool operator==(const Field &) const = default;
};
MV_RECORD(Field, label, value, validator)

} // namespace mv
