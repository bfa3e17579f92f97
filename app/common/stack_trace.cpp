#define BOOST_STACKTRACE_USE_BACKTRACE
#include "common/stack_trace.h"

#include "build_config.h"

#include <boost/stacktrace.hpp>

#include <QStringList>

#include <mutex>

namespace mv {

struct StackTrace::Data {
    boost::stacktrace::stacktrace frames;
    mutable std::once_flag resolved;
    mutable QString text;
};

namespace {

constexpr std::size_t kMaxCapturedFrames = 128;

QString frameText(const boost::stacktrace::frame &frame) {
    static const QString root = QStringLiteral(MAROVANE_SOURCE_ROOT "/");
    QString name = QString::fromStdString(frame.name());
    if (name.isEmpty()) name = QStringLiteral("??");
    QString file = QString::fromStdString(frame.source_file());
    if (file.isEmpty()) return name;
    if (file.startsWith(root)) file = StackTrace::kSourcePrefix + file.mid(root.size());
    return QStringLiteral("%1 at %2:%3").arg(name, file).arg(frame.source_line());
}

} // namespace

StackTrace StackTrace::capture(int skip) {
    auto data = std::make_shared<Data>();
    // +1 leaves out this function.
    data->frames = boost::stacktrace::stacktrace(std::size_t(skip) + 1, kMaxCapturedFrames);
    return StackTrace(std::move(data));
}

StackTrace StackTrace::fromText(const QString &text) {
    auto data = std::make_shared<Data>();
    std::call_once(data->resolved, [&] { data->text = text; });
    return StackTrace(std::move(data));
}

QString StackTrace::text() const {
    if (!m_data) return {};
    std::call_once(m_data->resolved, [d = m_data.get()] {
        QStringList lines;
        for (const auto &frame : d->frames)
            lines << frameText(frame);
        d->text = lines.join(u'\n');
    });
    return m_data->text;
}

} // namespace mv
