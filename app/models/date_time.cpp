/*
 * Converts between a microsecond count from 1970, calendar fields and ISO-8601 text. UTC moments
 * use the integer day arithmetic below; local ones go through QDateTime, which knows the time zone
 * but stops at milliseconds, so the remaining microseconds are carried beside it. Parsing collects
 * a Fields, checks it with validFields and converts it last, because the conversions themselves
 * check nothing.
 */
#include "models/date_time.h"

#include "common/clock.h"

#include <QTimeZone>

#include <cstdlib>

namespace mv {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Days from 1970-01-01 to the given proleptic Gregorian date.
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month formula.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays within 0 to 399: y = -1 gives era -1
    // and yoe 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0, 1 January gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01, era 4 and doe 135080 add up to 719468, so the result is 0.
    return era * 146097 + qint64(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, with the same years starting in March; the two must change
// together.
constexpr Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing, so that the last day of a leap cycle stays in its
    // own year: doe 1460 gives 1459 / 365 = 3, not 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool isLeap(qint64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Rounds down where `/` cuts towards zero, so the remainder stays non-negative for moments before
// 1970: -1 by 1000 gives -1, not 0.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

struct Fields {
    qint64 year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int micro = 0;
};

qint64 utcMicros(const Fields &f) {
    return daysFromCivil(f.year, unsigned(f.month), unsigned(f.day)) * kMicrosPerDay +
           (qint64(f.hour) * 3600 + f.minute * 60 + f.second) * kMicrosPerSecond + f.micro;
}

qint64 localMicros(const Fields &f) {
    const QDateTime local(QDate(int(f.year), f.month, f.day),
                          QTime(f.hour, f.minute, f.second, f.micro / 1000), Qt::LocalTime);
    // QTime took the whole milliseconds, and the rest is added here: of 123456 microseconds, 123
    // ms went in above and 456 are left.
    return local.toMSecsSinceEpoch() * 1000 + f.micro % 1000;
}

Fields fieldsOf(qint64 micros, bool utc) {
    Fields f;
    if (utc) {
        // Microsecond -1 falls on day -1 with 86399999999 in the day, which reads as 1969-12-31
        // 23:59:59.999999.
        const qint64 days = floorDiv(micros, kMicrosPerDay);
        const qint64 inDay = micros - days * kMicrosPerDay;
        const Civil c = civilFromDays(days);
        f.year = c.year;
        f.month = int(c.month);
        f.day = int(c.day);
        qint64 secs = inDay / kMicrosPerSecond;
        f.micro = int(inDay % kMicrosPerSecond);
        f.hour = int(secs / 3600);
        f.minute = int(secs / 60 % 60);
        f.second = int(secs % 60);
        return f;
    }
    const qint64 ms = floorDiv(micros, 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    f.year = local.date().year();
    f.month = local.date().month();
    f.day = local.date().day();
    f.hour = local.time().hour();
    f.minute = local.time().minute();
    f.second = local.time().second();
    // The difference is 0 to 999 because `ms` was rounded down.
    f.micro = local.time().msec() * 1000 + int(micros - ms * 1000);
    return f;
}

// The month is tested before daysInMonth uses it as an array index, so the order of the conditions
// matters. Hour 24 and second 60 are refused.
bool validFields(const Fields &f) {
    return f.year >= -271820 && f.year <= 275759 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= daysInMonth(f.year, f.month) && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 &&
           f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

// A small cursor over the text for the parser.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool atEnd() const { return i >= s.size(); }
    // The zero character stands for the end of the text, so `take` of a separator simply fails
    // there.
    char peek() const { return atEnd() ? '\0' : s[i]; }
    bool isDigit() const { return !atEnd() && s[i] >= '0' && s[i] <= '9'; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
    // Exactly n digits.
    std::optional<int> digits(int n) {
        // The position moves only after all n digits were read; a failed call leaves the cursor
        // where it was.
        if (i + std::size_t(n) > s.size()) return std::nullopt;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const char c = s[i + std::size_t(k)];
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        i += std::size_t(n);
        return v;
    }
};

QString pad(qint64 v, int width) {
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

} // namespace

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int micro) {
    return DateTime(localMicros(Fields{year, month, day, hour, minute, second, micro}), false);
}

DateTime DateTime::utcTime(int year, int month, int day, int hour, int minute, int second, int micro) {
    return DateTime(utcMicros(Fields{year, month, day, hour, minute, second, micro}), true);
}

DateTime DateTime::now() {
    return DateTime(appClock().nowMicros(), false);
}

DateTime DateTime::fromQDateTime(const QDateTime &moment) {
    // A moment in a time spec other than Qt::UTC, such as a fixed offset, keeps its instant but
    // becomes a local one.
    return DateTime(moment.toMSecsSinceEpoch() * 1000, moment.timeSpec() == Qt::UTC);
}

qint64 DateTime::millisecondsSinceEpoch() const {
    return floorDiv(m_micros, 1000);
}

QDateTime DateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::toIso8601() const {
    const Fields f = fieldsOf(m_micros, m_utc);
    QString year;
    // Years outside 0 to 9999 get a sign and six digits, the long form `parse` reads: -5 becomes
    // "-000005".
    if (f.year >= 0 && f.year <= 9999)
        year = pad(f.year, 4);
    else
        year = (f.year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::llabs(f.year), 6);
    QString out = year + u'-' + pad(f.month, 2) + u'-' + pad(f.day, 2) + u'T' + pad(f.hour, 2) + u':' +
                  pad(f.minute, 2) + u':' + pad(f.second, 2) + u'.' + pad(f.micro / 1000, 3);
    if (f.micro % 1000 != 0) out += pad(f.micro % 1000, 3);
    if (m_utc) out += u'Z';
    return out;
}

// Reads the text once from left to right and gives up at the first part that does not fit. A date
// alone means local midnight.
std::optional<DateTime> DateTime::parse(std::string_view text) {
    Cursor c{text};
    Fields f;
    // Year: four digits, or a sign and six digits.
    if (c.peek() == '+' || c.peek() == '-') {
        const bool negative = c.peek() == '-';
        ++c.i;
        const auto y = c.digits(6);
        if (!y) return std::nullopt;
        f.year = negative ? -qint64(*y) : qint64(*y);
    } else {
        const auto y = c.digits(4);
        if (!y) return std::nullopt;
        f.year = *y;
    }
    const bool dashed = c.take('-');
    const auto month = c.digits(2);
    if (!month) return std::nullopt;
    // Both dashes or none: "2024-01-31" and "20240131" pass, "2024-0131" does not.
    if (dashed && !c.take('-')) return std::nullopt;
    const auto day = c.digits(2);
    if (!day) return std::nullopt;
    f.month = *month;
    f.day = *day;

    bool utc = false;
    qint64 offsetSeconds = 0;
    if (!c.atEnd()) {
        if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
        const auto hour = c.digits(2);
        if (!hour) return std::nullopt;
        f.hour = *hour;
        const bool colons = c.take(':');
        if (colons || c.isDigit()) {
            const auto minute = c.digits(2);
            if (!minute) return std::nullopt;
            f.minute = *minute;
            // Seconds must follow the style of the minutes. In "10:3045" no second is read, and
            // the leftover "45" fails the end check below.
            const bool secondFollows = colons ? c.take(':') : c.isDigit();
            if (secondFollows) {
                const auto second = c.digits(2);
                if (!second) return std::nullopt;
                f.second = *second;
                if (c.take('.') || c.take(',')) {
                    if (!c.isDigit()) return std::nullopt;
                    int micro = 0;
                    int n = 0;
                    while (c.isDigit()) {
                        // Digits after the sixth are consumed but dropped, without rounding:
                        // ".123456789" gives 123456.
                        if (n < 6) micro = micro * 10 + (c.peek() - '0');
                        ++n;
                        ++c.i;
                    }
                    // Scales a short fraction up to microseconds: ".5" is read as 5 and becomes
                    // 500000.
                    for (; n < 6; ++n)
                        micro *= 10;
                    f.micro = micro;
                }
            }
        }
        if (c.take('Z') || c.take('z')) {
            utc = true;
        } else if (c.peek() == '+' || c.peek() == '-') {
            const int sign = c.peek() == '-' ? -1 : 1;
            ++c.i;
            const auto oh = c.digits(2);
            if (!oh || *oh > 23) return std::nullopt;
            int om = 0;
            if (c.take(':') || c.isDigit()) {
                const auto m = c.digits(2);
                if (!m || *m > 59) return std::nullopt;
                om = *m;
            }
            utc = true;
            // "+05:30" gives 19800 seconds, "-05:30" gives -19800.
            offsetSeconds = sign * (qint64(*oh) * 3600 + om * 60);
        }
        if (!c.atEnd()) return std::nullopt;
    }
    if (!validFields(f)) return std::nullopt;
    // The fields are the wall time at the offset, so the offset is subtracted to reach UTC: 12:00
    // at +05:30 is 06:30 UTC.
    if (utc) return DateTime(utcMicros(f) - offsetSeconds * kMicrosPerSecond, true);
    return DateTime(localMicros(f), false);
}

DateTime JsonCodec<DateTime>::decode(const Json &j, const std::string &path) {
    if (!j.is_string()) record_detail::throwKind(path, "ISO-8601 date text", j);
    const auto &text = j.get_ref<const std::string &>();
    if (auto parsed = DateTime::parse(std::string_view(text))) return *parsed;
    record_detail::throwAt(path, "not an ISO-8601 date and time: \"" + text.substr(0, 64) + '"');
}

QString JsonCodec<std::chrono::microseconds>::text(const std::chrono::microseconds &v) {
    const qint64 total = v.count();
    // The units are split from the absolute value and the sign is put in front once: -1500000
    // gives "-0:00:01.500000".
    const qint64 abs = total < 0 ? -total : total;
    const qint64 micros = abs % kMicrosPerSecond;
    const qint64 secs = abs / kMicrosPerSecond;
    return (total < 0 ? QStringLiteral("-") : QString()) + QString::number(secs / 3600) + u':' +
           pad(secs / 60 % 60, 2) + u':' + pad(secs % 60, 2) + u'.' + pad(micros, 6);
}

} // namespace mv
