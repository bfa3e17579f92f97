#pragma once
// A log line of the core.
#include "common/record.h"
#include "enum/enum.h"

namespace mv {

struct Log {
    LogLevel logLevel = LogLevel::info;
    QString payload;
    /// "YYYY-MM-DD HH:MM:SS" in local time. Whatever a decoded line carries
    /// here is ignored: a decoded log is stamped with the moment it was read.
    QString dateTime;

    bool operator==(const Log &) const = default;
    static constexpr KeyOverride kKeyOverrides[] = {{"logLevel", "LogLevel"}, {"payload", "Payload"}};
    static constexpr std::string_view kNotRead[] = {"dateTime"};
    static void afterDecode(Log &log);
};
MV_RECORD(Log, logLevel, payload, dateTime)

} // namespace mv
