#pragma once
// A moment with microsecond precision, either in UTC or in local time, and
// its ISO-8601 JSON form. The core writes times with up to nine fraction
// digits, with "Z" or an offset, and its zero time is year 0001; profiles
// store local times without a zone. QDateTime keeps only milliseconds, so
// this type keeps the microseconds itself.
#include "common/record.h"

#include <QDateTime>

#include <chrono>
#include <optional>
#include <string_view>

namespace mv {

class DateTime {
public:
    DateTime() = default;

    /// The moment `micros` after the epoch, shown in UTC or in local time.
    static DateTime fromMicrosSinceEpoch(qint64 micros, bool utc = false) { return DateTime(micros, utc); }
    /// A local or UTC moment from its calendar fields (proleptic Gregorian).
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int micro = 0);
    static DateTime utcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int micro = 0);
    /// Now, in local time, from the application clock.
    static DateTime now();
    static DateTime fromQDateTime(const QDateTime &moment);

    /// Parses ISO-8601: "YYYY-MM-DD" or "YYYYMMDD" (a signed six-digit year
    /// is accepted), optionally "T", "t" or a blank and a time "HH[:MM[:SS]]"
    /// with any number of fraction digits after "." or "," (kept to the
    /// microsecond), then optionally "Z", "z" or an offset "±HH[[:]MM]". With a
    /// zone the result is in UTC, without one in local time. Nothing when the
    /// text is not such a date or names an impossible one.
    static std::optional<DateTime> parse(std::string_view text);
    static std::optional<DateTime> parse(const QString &text) {
        return parse(std::string_view(text.toStdString()));
    }

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }
    DateTime toUtc() const { return DateTime(m_micros, true); }
    DateTime toLocal() const { return DateTime(m_micros, false); }
    QDateTime toQDateTime() const;

    /// "YYYY-MM-DDTHH:MM:SS.mmm", then three more digits when the
    /// microseconds are not zero, then "Z" for a UTC moment; local moments
    /// carry no zone.
    QString toIso8601() const;

    /// Same moment and same kind (UTC or local).
    bool operator==(const DateTime &) const = default;
    bool isBefore(const DateTime &o) const { return m_micros < o.m_micros; }

private:
    DateTime(qint64 micros, bool utc) : m_micros(micros), m_utc(utc) {}
    qint64 m_micros = 0;
    bool m_utc = false;
};

template<> struct JsonCodec<DateTime> {
    static Json encode(const DateTime &v) { return Json(v.toIso8601().toStdString()); }
    static DateTime decode(const Json &j, const std::string &path);
    static QString text(const DateTime &v) { return v.toIso8601(); }
    static QVariant variant(const DateTime &v) { return v.toQDateTime(); }
};

/// Durations travel as whole microseconds.
template<> struct JsonCodec<std::chrono::microseconds> {
    static Json encode(const std::chrono::microseconds &v) { return Json(qint64(v.count())); }
    static std::chrono::microseconds decode(const Json &j, const std::string &path) {
        return std::chrono::microseconds(decodeInteger<qint64>(j, path));
    }
    /// "H:MM:SS.uuuuuu" (24 hours: "24:00:00.000000").
    static QString text(const std::chrono::microseconds &v);
    static QVariant variant(const std::chrono::microseconds &v) {
        return QVariant::fromValue(qint64(v.count()));
    }
};

} // namespace mv
