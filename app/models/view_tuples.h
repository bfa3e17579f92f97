/*
 * Offers tuples of two to four fields with a comparison and a text form. Each text method fills
 * one pattern with the type names from typeLabel, chosen at compile time, and with the toText of
 * its fields. The JsonCodec specialisations at the end forward to those methods and define no
 * encode or decode.
 */
#pragma once
// Generic tuples used as the selected slice of a larger record, so that a
// listener fires only when that slice changes. Fields compare deeply; tuples
// of different type arguments are never equal.
#include "common/record.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <type_traits>
#include <vector>

namespace mv {

/// A short readable name of a type, used in the tuples' text form.
template<class T> QString typeLabel() {
    using namespace record_detail;
    // The order matters: bool is itself an integral type and would read as "int" if tested second.
    // Wrappers recurse into their element type, so an optional vector of QString gives
    // "List<String>?".
    if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (std::is_integral_v<T>)
        return QStringLiteral("int");
    else if constexpr (std::is_floating_point_v<T>)
        return QStringLiteral("double");
    else if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("String");
    else if constexpr (std::is_same_v<T, QStringList>)
        return QStringLiteral("List<String>");
    else if constexpr (DescribedEnum<T>)
        return QString::fromLatin1(enumTypeName<T>().data(), qsizetype(enumTypeName<T>().size()));
    else if constexpr (kIsOptional<T>)
        return typeLabel<typename T::value_type>() + u'?';
    else if constexpr (IsVector<T>::value)
        return QStringLiteral("List<") + typeLabel<typename T::value_type>() + u'>';
    else if constexpr (Record<T>)
        return QString::fromLatin1(mvRecordName(static_cast<const T *>(nullptr)).data());
    else
        return QStringLiteral("Object");
}

// The fields are value-initialised, so a default VM2<int, bool> holds 0 and false, not
// indeterminate values.
template<class A, class B> struct VM2 {
    A a{};
    B b{};
    bool operator==(const VM2 &) const = default;
    // Lets tuples of different type arguments be compared at all: VM2<int, int>{1, 2} against
    // VM2<int, double>{1, 2.0} compiles and gives false. For identical arguments the defaulted
    // operator wins, since a non-template is preferred over a template.
    template<class A2, class B2> bool operator==(const VM2<A2, B2> &) const { return false; }
    // All four texts go into a single arg call, which replaces the markers in one pass. With
    // chained calls, a "%2" inside a field's own text would be taken for a marker.
    QString text() const {
        return QStringLiteral("VM2<%1, %2>(a: %3, b: %4)")
            .arg(typeLabel<A>(), typeLabel<B>(), toText(a), toText(b));
    }
};

template<class A, class B, class C> struct VM3 {
    A a{};
    B b{};
    C c{};
    bool operator==(const VM3 &) const = default;
    template<class A2, class B2, class C2> bool operator==(const VM3<A2, B2, C2> &) const { return false; }
    QString text() const {
        return QStringLiteral("VM3<%1, %2, %3>(a: %4, b: %5, c: %6)")
            .arg(typeLabel<A>(), typeLabel<B>(), typeLabel<C>(), toText(a), toText(b), toText(c));
    }
};

template<class A, class B, class C, class D> struct VM4 {
    A a{};
    B b{};
    C c{};
    D d{};
    bool operator==(const VM4 &) const = default;
    template<class A2, class B2, class C2, class D2> bool operator==(const VM4<A2, B2, C2, D2> &) const {
        return false;
    }
    QString text() const {
        // Labels take %1 to %4 and values %5 to %8, so the argument order below must follow that
        // numbering.
        return QStringLiteral("VM4<%1, %2, %3, %4>(a: %5, b: %6, c: %7, d: %8)")
            .arg(typeLabel<A>(), typeLabel<B>(), typeLabel<C>(), typeLabel<D>(), toText(a), toText(b),
                 toText(c), toText(d));
    }
};

template<class A, class B> struct JsonCodec<VM2<A, B>> {
    static QString text(const VM2<A, B> &v) { return v.text(); }
};
template<class A, class B, class C> struct JsonCodec<VM3<A, B, C>> {
    static QString text(const VM3<A, B, C> &v) { return v.text(); }
};
template<class A, class B, class C, class D> struct JsonCodec<VM4<A, B, C, D>> {
    static QString text(const VM4<A, B, C, D> &v) { return v.text(); }
};

} // namespace mv
