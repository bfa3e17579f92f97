#pragma once
// Cells reachable from QML by their name string. Each entry knows how to
// subscribe to the cell (or, for a family, to the member for an argument
// given as a QML value) and how to turn its value into a QML value.
#include "providers/cell_container.h"
#include "utils/fixed_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace mv {

/// What a QML watcher sees of a cell.
struct CellSnapshot {
    QVariant value;
    bool loading = false;
    QString error; ///< empty unless the cell failed
};

template<class T> QVariant cellVariant(const T &v) {
    if constexpr (requires {
                      v.list();
                      v.capacity();
                  }) {
        QVariantList list;
        for (const auto &item : v)
            list << cellVariant(item);
        return list;
    } else if constexpr (requires {
                             v.a;
                             v.b;
                         } &&
                         !Record<T>) {
        // The small tuples that selectors yield: a map of their parts.
        QVariantMap map{{QStringLiteral("a"), cellVariant(v.a)}, {QStringLiteral("b"), cellVariant(v.b)}};
        if constexpr (requires { v.c; }) map.insert(QStringLiteral("c"), cellVariant(v.c));
        if constexpr (requires { v.d; }) map.insert(QStringLiteral("d"), cellVariant(v.d));
        return map;
    } else {
        return toVariant(v);
    }
}

template<class T> CellSnapshot cellSnapshot(const T &v) {
    if constexpr (kIsAsyncValue<T>) {
        CellSnapshot s;
        if (v.value) s.value = cellVariant(*v.value);
        s.loading = v.isLoading();
        if (v.hasError()) {
            try {
                std::rethrow_exception(v.error);
            } catch (const std::exception &e) {
                s.error = QString::fromUtf8(e.what());
            } catch (...) {
                s.error = QStringLiteral("unknown error");
            }
        }
        return s;
    } else {
        return {cellVariant(v), false, {}};
    }
}

/// Reads a family argument given from QML: plain texts, numbers and bools
/// directly; enumerations by wire name, records from their JSON form.
template<class A> A cellArgFromVariant(const QVariant &v) {
    if constexpr (std::is_same_v<A, QString>) {
        return v.toString();
    } else if constexpr (std::is_same_v<A, bool>) {
        return v.toBool();
    } else if constexpr (std::is_integral_v<A>) {
        return A(v.toLongLong());
    } else if constexpr (std::is_floating_point_v<A>) {
        return A(v.toDouble());
    } else if constexpr (record_detail::kIsOptional<A>) {
        if (!v.isValid() || v.isNull()) return std::nullopt;
        return cellArgFromVariant<typename A::value_type>(v);
    } else {
        const QByteArray text =
            QJsonDocument(QJsonArray{QJsonValue::fromVariant(v)}).toJson(QJsonDocument::Compact);
        return fromJson<A>(Json::parse(text.toStdString()).at(0));
    }
}

class CellRegistry {
public:
    using Binder =
        std::function<Subscription(CellContainer &, const QVariant &arg, std::function<void(CellSnapshot)>)>;

    static void add(const QString &name, Binder binder);
    /// Null when no cell of that name is registered.
    static const Binder *find(const QString &name);

    template<class T> static void addCell(const Cell<T> &cell) {
        add(cell.name(), [cell](CellContainer &c, const QVariant &, std::function<void(CellSnapshot)> sink) {
            return subscribe(c, cell, std::move(sink));
        });
    }
    template<class T, class A> static void addFamily(const ComputedFamily<T, A> &family) {
        add(family.name(),
            [family](CellContainer &c, const QVariant &arg, std::function<void(CellSnapshot)> sink) {
                return subscribe(c, family(cellArgFromVariant<A>(arg)), std::move(sink));
            });
    }
    template<class N, class A> static void addFamily(const NotifierFamily<N, A> &family) {
        add(family.name(),
            [family](CellContainer &c, const QVariant &arg, std::function<void(CellSnapshot)> sink) {
                return subscribe(c, family(cellArgFromVariant<A>(arg)), std::move(sink));
            });
    }

private:
    template<class T>
    static Subscription subscribe(CellContainer &c, const Cell<T> &cell,
                                  std::function<void(CellSnapshot)> sink) {
        auto onError = [sink](std::exception_ptr error, const StackTrace &) {
            CellSnapshot s;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                s.error = QString::fromUtf8(e.what());
            } catch (...) {
                s.error = QStringLiteral("unknown error");
            }
            sink(s);
        };
        return c.listen<T>(
            cell, [sink](const T *, const T &next) { sink(cellSnapshot(next)); }, true, onError);
    }
};

} // namespace mv
