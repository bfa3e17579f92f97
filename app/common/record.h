/*
 * Converts C++ values to and from JSON, and to display text and QVariant, by choosing a branch
 * from the static type at compile time. toJson, decodeInto, toText and toVariant are each one
 * chain of tests that recurses into containers, optionals and records; the first test that holds
 * wins, so branch order matters. For a record the chain walks the member list made by MV_RECORD,
 * and the JSON directions pair each member by position with a per-type table of keys and flags.
 * Decoding carries the key path down so that an error can name its place, and builds composite
 * values aside before storing them.
 */
#pragma once
// Records: plain structs described once, from which JSON, the text form
// "Name(field: value, …)" and the QML conversion are derived.
//
//   struct Traffic {
//       qint64 up = 0;
//       qint64 down = 0;
//       bool operator==(const Traffic &) const = default;
//       static constexpr auto kKeyStyle = mv::KeyStyle::Kebab;   // optional
//       static constexpr mv::KeyOverride kKeyOverrides[] = {{"up", "upload"}};  // optional
//       static constexpr std::string_view kRequired[] = {"up"};  // optional
//   };
//   MV_RECORD(Traffic, up, down)
//
// Decoding is strict: a value of another JSON kind, a required key that is
// missing or null, or an unknown enumeration name fails the whole document
// with a DecodeError naming the key path. A missing or null optional key keeps
// the field's default. A JSON number read into an integer field is truncated
// toward zero. Every field is written, nulls included, in declaration order.
//
// Further per-record options:
//   static constexpr std::string_view kNotInJson[] = {"isUpdating"};  // neither written nor read
//   static constexpr std::string_view kNotRead[] = {"dateTime"};      // written, ignored when read
//   static void afterDecode(T &);   // runs after a successful decode
// A single field may take its own JSON form by specialising mv::FieldCodec
// for its member pointer (after the record's MV_RECORD):
//   template<> struct mv::FieldCodec<&ProxyGroup::type> {
//       static Json encode(const GroupType &);
//       static GroupType decode(const Json &, const std::string &path);
//   };
// decode is called only for a present, non-null key.
#include "common/app_exception.h"
#include "common/json.h"
#include "common/ordered_map.h"
#include "enum/enum_support.h"

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Use it in the namespace of the record itself: recordText finds mvRecordName by
// argument-dependent lookup on the pointer type. The pointer only selects the overload and is
// never read, so null may be passed. A field left out of the list takes no part in any conversion.
#define MV_RECORD(T, ...)                                                                                    \
    BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__))                                                              \
    [[maybe_unused]] inline constexpr std::string_view mvRecordName(const T *) {                             \
        return #T;                                                                                           \
    }

namespace mv {

/// How a record's field names become JSON keys.
enum class KeyStyle {
    Field, ///< the field name as written ("mixedPort")
    Kebab, ///< the core's keys ("mixed-port")
    Snake, ///< the backend's keys ("mixed_port")
};

// Gives one field a key that is used exactly as written; the record's key style is not applied to
// it.
struct KeyOverride {
    std::string_view field;
    std::string_view key;
};

/// Hook for a type the generic codec does not know (dates, …): specialise with
///   static Json encode(const T &);
///   static T decode(const Json &, const std::string &path);   // throws DecodeError
///   static QString text(const T &);
///   static QVariant variant(const T &);
template<class T> struct JsonCodec;

/// Hook for one field of one record; see the header comment.
template<auto Member> struct FieldCodec;

// Holds for a class whose members have been described, which is what MV_RECORD does.
template<class T>
concept Record = boost::describe::has_describe_members<T>::value && std::is_class_v<T>;

// Needs both encode and decode. Without a JsonCodec specialisation the requirement is simply false
// and the generic branches apply. The text and variant hooks are not part of it: toText and
// toVariant test for them separately.
template<class T>
concept CustomCodec = requires(const T &v, const Json &j, const std::string &p) {
    { JsonCodec<T>::encode(v) } -> std::convertible_to<Json>;
    { JsonCodec<T>::decode(j, p) } -> std::convertible_to<T>;
};

std::string styledKey(std::string_view field, KeyStyle style);

namespace record_detail {

// Descriptors in the order given to MV_RECORD. FieldInfo and the JSON loops match entries by
// position, so they must walk this same list.
template<class T> using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

// An override wins over the style. For the Traffic example in the header comment, "up" becomes
// "upload" by override, while "down" goes through styledKey and stays "down". A record that does
// not declare an option skips that block at compile time.
template<Record T> std::string keyFor(std::string_view field) {
    if constexpr (requires { T::kKeyOverrides; }) {
        for (const auto &o : T::kKeyOverrides)
            if (o.field == field) return std::string(o.key);
    }
    KeyStyle style = KeyStyle::Field;
    if constexpr (requires { T::kKeyStyle; }) style = T::kKeyStyle;
    return styledKey(field, style);
}

template<Record T> bool isNotInJson(std::string_view field) {
    if constexpr (requires { T::kNotInJson; }) {
        for (auto r : T::kNotInJson)
            if (r == field) return true;
    }
    return false;
}

// Covers kNotInJson as well, so a field listed there needs no second entry in kNotRead.
template<Record T> bool isNotRead(std::string_view field) {
    if constexpr (requires { T::kNotRead; }) {
        for (auto r : T::kNotRead)
            if (r == field) return true;
    }
    return isNotInJson<T>(field);
}

// The names compared are C++ field names, not JSON keys. A record may also declare kAllRequired;
// when true it makes each field required, and when false kRequired still decides.
template<Record T> bool isRequired(std::string_view field) {
    if constexpr (requires { T::kAllRequired; }) {
        if (T::kAllRequired) return true;
    }
    if constexpr (requires { T::kRequired; }) {
        for (auto r : T::kRequired)
            if (r == field) return true;
    }
    return false;
}

// Parallel arrays with one entry per described member, including members that are not written or
// not read, so that a member's position is its index in all four.
template<Record T> struct FieldInfo {
    std::vector<std::string> keys;
    std::vector<bool> required;
    std::vector<bool> written;
    std::vector<bool> read;
    static const FieldInfo &get() {
        // Built on the first conversion of this record type and shared afterwards; the language
        // makes this initialisation thread-safe. Keys are therefore computed once per type, not
        // once per value.
        static const FieldInfo info = [] {
            FieldInfo f;
            boost::mp11::mp_for_each<Members<T>>([&](auto d) {
                f.keys.push_back(keyFor<T>(d.name));
                f.required.push_back(isRequired<T>(d.name));
                f.written.push_back(!isNotInJson<T>(d.name));
                f.read.push_back(!isNotRead<T>(d.name));
            });
            return f;
        }();
        return info;
    }
};

// The noreturn promise lets decodeInteger end in a throw without returning a value.
[[noreturn]] void throwKind(const std::string &path, const char *expected, const Json &got);
[[noreturn]] void throwAt(const std::string &path, const std::string &message);
std::string joinPath(const std::string &path, const std::string &key);
std::string joinIndex(const std::string &path, std::size_t index);
QVariant jsonToVariant(const Json &j);
QString doubleText(double d);

// These traits sort types by shape for the conversion chains. Maps count only with QString keys,
// since JSON object keys are text; a std::map with another key type reaches the static_assert at
// the end of a chain.
template<class T> struct IsOptional : std::false_type {};
template<class T> struct IsOptional<std::optional<T>> : std::true_type {};
template<class T> struct IsVector : std::false_type {};
template<class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template<class T> struct IsVector<QList<T>> : std::true_type {};
template<class T> struct IsMap : std::false_type {};
template<class V> struct IsMap<std::map<QString, V>> : std::true_type {};
template<class V> struct IsMap<QMap<QString, V>> : std::true_type {};

template<class V> struct IsMap<OrderedMap<V>> : std::true_type {};
template<class T> struct IsSet : std::false_type {};
template<class T, class C, class A> struct IsSet<std::set<T, C, A>> : std::true_type {};

/// Maps whose iterators yield pairs (it->first / it->second) rather than
/// QMap's it.key() / it.value().
template<class T> inline constexpr bool kPairIterated = false;
template<class V> inline constexpr bool kPairIterated<std::map<QString, V>> = true;
template<class V> inline constexpr bool kPairIterated<OrderedMap<V>> = true;

template<class T> inline constexpr bool kIsOptional = IsOptional<T>::value;

// Encoder and decoder are tested separately, so a field may customise one direction and use the
// generic form for the other. The FieldCodec specialisation must be declared before the first code
// that converts the record.
template<class D, class V>
concept HasFieldEncoder = requires(const V &v) {
    { FieldCodec<D::pointer>::encode(v) } -> std::convertible_to<Json>;
};
template<class D, class V>
concept HasFieldDecoder = requires(const Json &j, const std::string &p) {
    { FieldCodec<D::pointer>::decode(j, p) } -> std::convertible_to<V>;
};

} // namespace record_detail

// --- encoding ---------------------------------------------------------------

template<class T> Json toJson(const T &v);

template<Record T> Json recordToJson(const T &v) {
    Json obj = Json::object();
    const auto &info = record_detail::FieldInfo<T>::get();
    std::size_t i = 0;
    boost::mp11::mp_for_each<record_detail::Members<T>>([&](auto d) {
        // Advanced before the skip below, so fields that are not written still use up their index
        // and later fields keep their own keys.
        const std::size_t idx = i++;
        // Returns from the lambda only; the walk goes on with the next member.
        if (!info.written[idx]) return;
        using D = decltype(d);
        using V = std::remove_cvref_t<decltype(v.*d.pointer)>;
        if constexpr (record_detail::HasFieldEncoder<D, V>)
            obj[info.keys[idx]] = FieldCodec<D::pointer>::encode(v.*d.pointer);
        else
            obj[info.keys[idx]] = toJson(v.*d.pointer);
    });
    return obj;
}

template<class T> Json toJson(const T &v) {
    using namespace record_detail;
    // A custom codec comes first, so it overrides the generic form even for a described record.
    if constexpr (CustomCodec<T>) {
        return JsonCodec<T>::encode(v);
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        return Json(v);
    } else if constexpr (DescribedEnum<T>) {
        return enumToJson(v);
    } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
        return Json(v);
    } else if constexpr (std::is_same_v<T, QString>) {
        return Json(v.toStdString());
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Json(v);
    } else if constexpr (kIsOptional<T>) {
        // An empty optional is written as an explicit null instead of being left out.
        return v ? toJson(*v) : Json(nullptr);
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
        // A set is written in its own sort order, a vector in element order.
        Json arr = Json::array();
        for (const auto &item : v)
            arr.push_back(toJson(item));
        return arr;
    } else if constexpr (IsMap<T>::value) {
        Json obj = Json::object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if constexpr (kPairIterated<T>)
                obj[it->first.toStdString()] = toJson(it->second);
            else
                obj[it.key().toStdString()] = toJson(it.value());
        }
        return obj;
    } else if constexpr (Record<T>) {
        return recordToJson(v);
    } else {
        // The condition depends on T, so it fails only when a type that matched no branch is
        // really instantiated.
        static_assert(sizeof(T) == 0, "type has no JSON form");
    }
}

// --- decoding ---------------------------------------------------------------

template<class T> void decodeInto(const Json &j, T &out, const std::string &path);

// Writes straight into `out`, field by field: when a later field throws, the earlier ones have
// already changed. decodeInto therefore hands it a fresh object. Keys in the document that match
// no field are not looked at, so extra keys are accepted silently.
template<Record T> void decodeRecord(const Json &j, T &out, const std::string &path) {
    if (!j.is_object()) record_detail::throwKind(path, "object", j);
    const auto &info = record_detail::FieldInfo<T>::get();
    std::size_t i = 0;
    boost::mp11::mp_for_each<record_detail::Members<T>>([&](auto d) {
        const std::size_t idx = i++;
        const std::string &key = info.keys[idx];
        // Comes before the required check, so a field that is not read is never reported as
        // missing.
        if (!info.read[idx]) return;
        const auto it = j.find(key);
        const std::string fieldPath = record_detail::joinPath(path, key);
        // Null counts as absent here, so field decoders never receive it: a required field fails
        // and an optional one keeps the value `out` already holds.
        if (it == j.end() || it->is_null()) {
            if (info.required[idx]) record_detail::throwAt(fieldPath, "required key is missing or null");
            return; // keeps the field's default
        }
        using D = decltype(d);
        using V = std::remove_cvref_t<decltype(out.*d.pointer)>;
        if constexpr (record_detail::HasFieldDecoder<D, V>)
            out.*d.pointer = FieldCodec<D::pointer>::decode(*it, fieldPath);
        else
            decodeInto(*it, out.*d.pointer, fieldPath);
    });
    // Runs last, when no field has thrown. For nested records the inner hook has finished before
    // the outer one starts. An exception from the hook reaches the caller of the decode.
    if constexpr (requires(T & t) { T::afterDecode(t); }) T::afterDecode(out);
}

template<class I> I decodeInteger(const Json &j, const std::string &path) {
    // Must be tested before is_number_integer(), which also holds for unsigned values. Otherwise a
    // number above the signed 64-bit maximum would be read as a negative one.
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        // For a 16-bit unsigned field 65535 passes and 65536 is refused.
        if (u > std::uint64_t(std::numeric_limits<I>::max()))
            record_detail::throwAt(path, "integer out of range");
        return I(u);
    }
    if (j.is_number_integer()) {
        const auto s = j.get<std::int64_t>();
        if constexpr (std::is_signed_v<I>) {
            if (s < std::int64_t(std::numeric_limits<I>::min()) ||
                s > std::int64_t(std::numeric_limits<I>::max()))
                record_detail::throwAt(path, "integer out of range");
        } else {
            // The sign is tested before the cast: for a 64-bit unsigned field, -1 would turn into
            // the largest value and pass the range test.
            if (s < 0 || std::uint64_t(s) > std::uint64_t(std::numeric_limits<I>::max()))
                record_detail::throwAt(path, "integer out of range");
        }
        return I(s);
    }
    if (j.is_number_float()) {
        // Truncation comes before the range test, so for a 16-bit unsigned field 65535.9 is
        // accepted as 65535, -0.5 as 0, and 65536.0 is refused. The finite test is needed because
        // comparisons with NaN are false and would let it through to the conversion, which is
        // undefined for it.
        const double d = std::trunc(j.get<double>());
        // Bounds checked in long double so 2^63 itself is refused.
        if (!std::isfinite(d) ||
            static_cast<long double>(d) < static_cast<long double>(std::numeric_limits<I>::min()) ||
            static_cast<long double>(d) >= static_cast<long double>(std::numeric_limits<I>::max()) + 1.0L)
            record_detail::throwAt(path, "integer out of range");
        return I(d);
    }
    record_detail::throwKind(path, "integer", j);
}

// Containers and records are decoded into a local value and moved into `out` at the end, so a
// failure inside them leaves `out` as it was. Element, mapped and record types must be
// default-constructible, since each is created first and then filled.
template<class T> void decodeInto(const Json &j, T &out, const std::string &path) {
    using namespace record_detail;
    if constexpr (CustomCodec<T>) {
        out = JsonCodec<T>::decode(j, path);
    } else if constexpr (std::is_same_v<T, Json>) {
        out = j;
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool is itself an integral type, so this branch has to stand before the integer one;
        // otherwise a bool field would take numbers and refuse true and false.
        if (!j.is_boolean()) throwKind(path, "boolean", j);
        out = j.get<bool>();
    } else if constexpr (DescribedEnum<T>) {
        // enumFromJson is given only the value and cannot know where it stands, so its error is
        // raised again as a DecodeError with the path added.
        try {
            out = enumFromJson<T>(j);
        } catch (const InvalidArgumentError &e) {
            throwAt(path, e.what());
        }
    } else if constexpr (std::is_integral_v<T>) {
        out = decodeInteger<T>(j, path);
    } else if constexpr (std::is_floating_point_v<T>) {
        // Integers are accepted too: 3 is read into a double field as 3.0.
        if (!j.is_number()) throwKind(path, "number", j);
        out = j.get<T>();
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!j.is_string()) throwKind(path, "string", j);
        out = QString::fromStdString(j.get_ref<const std::string &>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) throwKind(path, "string", j);
        out = j.get<std::string>();
    } else if constexpr (kIsOptional<T>) {
        // Serves array elements, map values and whole documents; a null under a record key is
        // dealt with earlier by decodeRecord.
        if (j.is_null()) {
            out = std::nullopt;
        } else {
            typename T::value_type inner{};
            decodeInto(j, inner, path);
            out = std::move(inner);
        }
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) throwKind(path, "array", j);
        T result;
        // The cast matches the container's own size type, which is signed for QList and unsigned
        // for std::vector.
        result.reserve(decltype(result.size())(j.size()));
        std::size_t i = 0;
        for (const auto &item : j) {
            typename T::value_type v{};
            // The index goes into the path, so a bad third element of "rules" is reported at
            // "rules[2]".
            decodeInto(item, v, joinIndex(path, i++));
            result.push_back(std::move(v));
        }
        out = std::move(result);
    } else if constexpr (IsSet<T>::value) {
        if (!j.is_array()) throwKind(path, "array", j);
        T result;
        std::size_t i = 0;
        for (const auto &item : j) {
            typename T::value_type v{};
            decodeInto(item, v, joinIndex(path, i++));
            // Duplicates in the array collapse without an error, so the set may hold fewer
            // elements than the document listed.
            result.insert(std::move(v));
        }
        out = std::move(result);
    } else if constexpr (IsMap<T>::value) {
        if (!j.is_object()) throwKind(path, "object", j);
        T result;
        // Entries are added in the order the JSON object yields them, which an OrderedMap then
        // keeps.
        for (auto it = j.begin(); it != j.end(); ++it) {
            typename T::mapped_type v{};
            decodeInto(it.value(), v, joinPath(path, it.key()));
            result.insert_or_assign(QString::fromStdString(it.key()), std::move(v));
        }
        out = std::move(result);
    } else if constexpr (Record<T>) {
        // Starts from the record type's own defaults, not from what `out` held. If an outer record
        // gives a nested record field special initial values, a present but empty object replaces
        // them with the nested type's defaults; only a missing or null key keeps them.
        T result{};
        decodeRecord(j, result, path);
        out = std::move(result);
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON form");
    }
}

/// Decodes a whole document; throws DecodeError naming the offending key path.
template<class T> T fromJson(const Json &j) {
    // The empty path stands for the root, so an array given where a record is wanted fails with a
    // message that starts "document: expected object".
    T out{};
    decodeInto(j, out, std::string());
    return out;
}

/// Decodes a whole document; on any decode failure the default record, never
/// a partly decoded one.
template<class T> T fromJsonOrDefault(const Json &j) {
    // Only DecodeError is turned into the default; another exception, for example one thrown by an
    // afterDecode hook, still reaches the caller.
    try {
        return fromJson<T>(j);
    } catch (const DecodeError &) {
        return T{};
    }
}

/// Parses JSON text and decodes it; malformed text is a DecodeError as well.
template<class T> T fromJsonText(std::string_view text) {
    // Parsing without exceptions marks bad text as discarded, so callers have one error type to
    // catch for both syntax and content.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) throw DecodeError("malformed JSON");
    return fromJson<T>(j);
}

// --- text form --------------------------------------------------------------

template<class T> QString toText(const T &v);

// Uses C++ field names and includes fields that are kept out of JSON; key styles, overrides and
// FieldCodec have no effect here. A Traffic with up 1 and down 2 gives "Traffic(up: 1, down: 2)".
template<Record T> QString recordText(const T &v) {
    QString out = QString::fromLatin1(mvRecordName(static_cast<const T *>(nullptr)).data()) + u'(';
    bool first = true;
    boost::mp11::mp_for_each<record_detail::Members<T>>([&](auto d) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += QLatin1String(d.name) + QStringLiteral(": ") + toText(v.*d.pointer);
    });
    return out + u')';
}

template<class T> QString toText(const T &v) {
    using namespace record_detail;
    // Only the text hook is looked for, so a codec without one falls through to the generic
    // branches, and its encoded JSON is the last resort. A described record whose codec has no
    // text hook therefore prints as a record, although toJson would use the codec.
    if constexpr (requires { JsonCodec<T>::text(v); }) {
        return JsonCodec<T>::text(v);
    } else if constexpr (std::is_same_v<T, Json>) {
        return QString::fromStdString(v.dump());
    } else if constexpr (std::is_same_v<T, bool>) {
        return v ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (DescribedEnum<T>) {
        return enumText(v);
    } else if constexpr (std::is_integral_v<T>) {
        return QString::number(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return doubleText(double(v));
    } else if constexpr (std::is_same_v<T, QString>) {
        // Strings are neither quoted nor escaped, so one containing ", " cannot be told from two
        // list elements: the text is for display, not for reading back.
        return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return QString::fromStdString(v);
    } else if constexpr (kIsOptional<T>) {
        return v ? toText(*v) : QStringLiteral("null");
    } else if constexpr (IsVector<T>::value) {
        QStringList parts;
        for (const auto &item : v)
            parts << toText(item);
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    } else if constexpr (IsSet<T>::value) {
        QStringList parts;
        for (const auto &item : v)
            parts << toText(item);
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    } else if constexpr (IsMap<T>::value) {
        QStringList parts;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if constexpr (kPairIterated<T>)
                parts << it->first + QStringLiteral(": ") + toText(it->second);
            else
                parts << it.key() + QStringLiteral(": ") + toText(it.value());
        }
        // Maps and sets share the braces; a map shows "key: value" pairs in its own iteration
        // order.
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    } else if constexpr (Record<T>) {
        return recordText(v);
    } else if constexpr (CustomCodec<T>) {
        return QString::fromStdString(JsonCodec<T>::encode(v).dump());
    } else {
        static_assert(sizeof(T) == 0, "type has no text form");
    }
}

// --- QML conversion ---------------------------------------------------------

template<class T> QVariant toVariant(const T &v);

// Keys are the C++ field names whatever the key style, so QML reads "mixedPort" where the JSON may
// say "mixed-port". Fields kept out of JSON are included.
template<Record T> QVariantMap toVariantMap(const T &v) {
    QVariantMap map;
    boost::mp11::mp_for_each<record_detail::Members<T>>(
        [&](auto d) { map.insert(QLatin1String(d.name), toVariant(v.*d.pointer)); });
    return map;
}

template<class T> QVariant toVariant(const T &v) {
    using namespace record_detail;
    // As in toText, the hook is tested by itself, and a codec that lacks it is used through its
    // encoded JSON only when no generic branch fits.
    if constexpr (requires { JsonCodec<T>::variant(v); }) {
        return JsonCodec<T>::variant(v);
    } else if constexpr (std::is_same_v<T, Json>) {
        return jsonToVariant(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return QVariant(v);
    } else if constexpr (DescribedEnum<T>) {
        // Enumerations reach QML as their name, not as a number. The length is passed along
        // because a string view need not end in a zero.
        return QVariant(QString::fromLatin1(enumName(v).data(), qsizetype(enumName(v).size())));
    } else if constexpr (std::is_integral_v<T>) {
        // Fields of different integer widths are widened to one type, so QML does not see the
        // declared width.
        return QVariant::fromValue(qint64(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        return QVariant(double(v));
    } else if constexpr (std::is_same_v<T, QString>) {
        return QVariant(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return QVariant(QString::fromStdString(v));
    } else if constexpr (kIsOptional<T>) {
        // An empty optional becomes an invalid QVariant, which QML sees as undefined; a JSON null
        // from jsonToVariant looks the same.
        return v ? toVariant(*v) : QVariant();
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
        QVariantList list;
        list.reserve(qsizetype(v.size()));
        for (const auto &item : v)
            list << toVariant(item);
        return list;
    } else if constexpr (IsMap<T>::value) {
        // QVariantMap sorts by key, so the insertion order of an OrderedMap is lost on the way to
        // QML; a view that needs that order must get it another way.
        QVariantMap map;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if constexpr (kPairIterated<T>)
                map.insert(it->first, toVariant(it->second));
            else
                map.insert(it.key(), toVariant(it.value()));
        }
        return map;
    } else if constexpr (Record<T>) {
        return toVariantMap(v);
    } else if constexpr (CustomCodec<T>) {
        return jsonToVariant(JsonCodec<T>::encode(v));
    } else {
        static_assert(sizeof(T) == 0, "type has no QML form");
    }
}

} // namespace mv
