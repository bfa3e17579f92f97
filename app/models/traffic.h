#pragma once
// Traffic samples of the core. The core sends byte counts as integers or as
// reals; a sample keeps the kind it arrived in and writes it back the same.
#include "common/record.h"
#include "utils/num_ext.h"

#include <variant>

namespace mv {

/// A JSON number that remembers whether it was an integer or a real.
class Number {
public:
    Number() = default;
    Number(qint64 v) : m_value(v) {}
    Number(int v) : m_value(qint64(v)) {}
    Number(double v) : m_value(v) {}

    bool isInteger() const { return std::holds_alternative<qint64>(m_value); }
    double toDouble() const {
        return isInteger() ? double(std::get<qint64>(m_value)) : std::get<double>(m_value);
    }
    /// The integer, or the real truncated toward zero (saturating).
    qint64 toInteger() const;

    /// Sum; an integer only when both are integers.
    Number operator+(const Number &o) const;
    /// Equal values compare equal whatever their kind (1 equals 1.0).
    bool operator==(const Number &o) const;

private:
    std::variant<qint64, double> m_value = qint64(0);
};

template<> struct JsonCodec<Number> {
    static Json encode(const Number &v);
    static Number decode(const Json &j, const std::string &path);
    static QString text(const Number &v);
    static QVariant variant(const Number &v);
};

struct Traffic {
    Number up; ///< bytes per second in a speed sample, bytes since the start in a total
    Number down;

    bool operator==(const Traffic &) const = default;

    /// up plus down.
    Number speed() const { return up + down; }
    /// "↑ 1.5KB/s   ↓ 0B/s".
    QString speedText() const;
    /// "2 KB/s \n 1 MB/s": the tray title.
    QString trayTitle() const;
};
MV_RECORD(Traffic, up, down)

} // namespace mv
