#pragma once
// The enumeration mechanism: one table per enumeration gives its values in
// order, their names, the text form "Enum.value" and the wire names.
//
//   MV_ENUM(DnsMode, normal, fakeIp, redirHost, hosts)
//   MV_ENUM_WIRE(DnsMode, "normal", "fake-ip", "redir-host", "hosts")
//
// Without MV_ENUM_WIRE the wire name is the value's name. A trailing "_" in a
// value's identifier is not part of its name (`delete_` is named "delete").
#include "common/app_exception.h"
#include "common/json.h"

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>

#define MV_ENUM(E, ...)                                                                                      \
    BOOST_DEFINE_ENUM_CLASS(E, __VA_ARGS__)                                                                  \
    [[maybe_unused]] constexpr std::string_view mvEnumName(E) {                                              \
        return #E;                                                                                           \
    }

#define MV_ENUM_WIRE(E, ...)                                                                                 \
    [[maybe_unused]] constexpr auto mvEnumWire(E) {                                                          \
        return std::to_array<std::string_view>({__VA_ARGS__});                                               \
    }

#define MV_ENUM_WIRE_INT(E, ...)                                                                             \
    [[maybe_unused]] constexpr auto mvEnumWireInt(E) {                                                       \
        return std::to_array<int>({__VA_ARGS__});                                                            \
    }

namespace mv {

template<class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

template<class E>
concept IntWireEnum = DescribedEnum<E> && requires(E e) {
    mvEnumWireInt(e);
};

namespace enum_detail {

template<DescribedEnum E> struct Table {
    static constexpr std::size_t size = boost::mp11::mp_size<boost::describe::describe_enumerators<E>>::value;
    std::array<E, size> values{};
    std::array<std::string_view, size> names{};
    std::array<std::string_view, size> wire{};

    constexpr Table() {
        std::size_t i = 0;
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
            values[i] = d.value;
            std::string_view n = d.name;
            if (!n.empty() && n.back() == '_') n.remove_suffix(1);
            names[i] = n;
            wire[i] = n;
            ++i;
        });
        if constexpr (requires(E e) { mvEnumWire(e); }) {
            constexpr auto w = mvEnumWire(E{});
            static_assert(w.size() == size, "wire table must list every value");
            for (std::size_t k = 0; k < size; ++k)
                wire[k] = w[k];
        }
    }
};

template<DescribedEnum E> inline constexpr Table<E> table{};

} // namespace enum_detail

template<DescribedEnum E> constexpr std::size_t enumCount() {
    return enum_detail::Table<E>::size;
}

/// Values of the enumeration in declaration order.
template<DescribedEnum E> constexpr const auto &enumValues() {
    return enum_detail::table<E>.values;
}

/// Zero-based position of the value in declaration order.
template<DescribedEnum E> constexpr int enumIndex(E v) {
    const auto &t = enum_detail::table<E>;
    for (std::size_t i = 0; i < t.size; ++i)
        if (t.values[i] == v) return int(i);
    return -1;
}

template<DescribedEnum E> constexpr std::string_view enumName(E v) {
    const int i = enumIndex(v);
    return i < 0 ? std::string_view{} : enum_detail::table<E>.names[std::size_t(i)];
}

template<DescribedEnum E> constexpr std::string_view enumTypeName() {
    return mvEnumName(E{});
}

/// Text form: the enumeration's name, a full stop and the value's name ("Mode.rule").
template<DescribedEnum E> QString enumText(E v) {
    return QString::fromLatin1(enumTypeName<E>().data(), qsizetype(enumTypeName<E>().size())) + u'.' +
           QString::fromLatin1(enumName(v).data(), qsizetype(enumName(v).size()));
}

/// Wire name of a value whose wire form is a text.
template<DescribedEnum E> constexpr std::string_view enumWireName(E v) {
    static_assert(!IntWireEnum<E>, "this enumeration is written as a number");
    const int i = enumIndex(v);
    return i < 0 ? std::string_view{} : enum_detail::table<E>.wire[std::size_t(i)];
}

template<DescribedEnum E> QString enumWireText(E v) {
    const auto w = enumWireName(v);
    return QString::fromUtf8(w.data(), qsizetype(w.size()));
}

/// Exact look-up of a wire name; nothing when the text is not in the table.
template<DescribedEnum E> constexpr std::optional<E> enumFromWireName(std::string_view text) {
    const auto &t = enum_detail::table<E>;
    for (std::size_t i = 0; i < t.size; ++i)
        if (t.wire[i] == text) return t.values[i];
    return std::nullopt;
}

template<DescribedEnum E> std::optional<E> enumFromWireName(const QString &text) {
    return enumFromWireName<E>(std::string_view(text.toStdString()));
}

/// Look-up by value name (not wire name); used where a value is stored by its name.
template<DescribedEnum E> constexpr std::optional<E> enumFromName(std::string_view text) {
    const auto &t = enum_detail::table<E>;
    for (std::size_t i = 0; i < t.size; ++i)
        if (t.names[i] == text) return t.values[i];
    return std::nullopt;
}

template<DescribedEnum E> QString enumSupportedWireNames() {
    QStringList names;
    if constexpr (IntWireEnum<E>) {
        for (int w : mvEnumWireInt(E{}))
            names << QString::number(w);
    } else {
        for (auto w : enum_detail::table<E>.wire)
            names << QString::fromUtf8(w.data(), qsizetype(w.size()));
    }
    return names.join(QStringLiteral(", "));
}

template<DescribedEnum E> Json enumToJson(E v) {
    if constexpr (IntWireEnum<E>) {
        return Json(mvEnumWireInt(E{})[std::size_t(enumIndex(v))]);
    } else {
        return Json(std::string(enumWireName(v)));
    }
}

/// Decodes a wire value; an unknown or missing value is an argument error that
/// names the offending text and lists the supported wire names.
template<DescribedEnum E> E enumFromJson(const Json &j) {
    if constexpr (IntWireEnum<E>) {
        if (j.is_number_integer()) {
            const auto wires = mvEnumWireInt(E{});
            const auto n = j.get<long long>();
            for (std::size_t i = 0; i < wires.size(); ++i)
                if (wires[i] == n) return enum_detail::table<E>.values[i];
        }
    } else if (j.is_string()) {
        if (auto v = enumFromWireName<E>(std::string_view(j.get_ref<const std::string &>()))) return *v;
    }
    const QString shown =
        j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString::fromStdString(j.dump());
    throw InvalidArgumentError(
        QStringLiteral("Invalid value \"%1\" for %2; supported values: %3")
            .arg(shown, QString::fromLatin1(enumTypeName<E>().data(), qsizetype(enumTypeName<E>().size())),
                 enumSupportedWireNames<E>()));
}

} // namespace mv
