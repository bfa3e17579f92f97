#include "common/stack_symbolizer.h"

#include <QCoreApplication>
#include <QThread>

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <unordered_map>

namespace mv {

namespace {

std::atomic<int> g_symbolizerRuns{0};
std::atomic<int> g_symbolizerRunsOnMainThread{0};

// Only the debug information inside the modules themselves is read: no
// separate debug files and never a download, whatever the environment says.
int noSeparateDebugInfo(Dwfl_Module *, void **, const char *, Dwarf_Addr, const char *, const char *,
                        GElf_Word, char **) {
    return -1;
}

char *g_noDebugInfoPath = nullptr;

const Dwfl_Callbacks kProcessCallbacks = {
    dwfl_linux_proc_find_elf,
    noSeparateDebugInfo,
    nullptr,
    &g_noDebugInfoPath,
};

struct DwflEnd {
    void operator()(Dwfl *dwfl) const { dwfl_end(dwfl); }
};

QString demangled(const char *symbol) {
    if (!symbol) return QStringLiteral("??");
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                      &std::free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : symbol);
}

/// Where the frame's own function is at `pc`: for code inlined into it, the
/// line of the outermost inlined call (that line is the frame's, the
/// inlined helper's own file is not); false when there is no inlined code
/// at `pc` or no line for it.
bool outermostCallSite(Dwfl_Module *module, Dwarf_Addr pc, const char **file, int *line) {
    Dwarf_Addr bias = 0;
    Dwarf_Die *unit = dwfl_module_addrdie(module, pc, &bias);
    if (!unit) return false;
    Dwarf_Die *scopes = nullptr;
    const int count = dwarf_getscopes(unit, pc - bias, &scopes);
    if (count <= 0) return false;
    // Innermost first: the last inlined call in the list is the outermost.
    Dwarf_Die *outer = nullptr;
    for (int i = 0; i < count; ++i)
        if (dwarf_tag(&scopes[i]) == DW_TAG_inlined_subroutine) outer = &scopes[i];
    bool found = false;
    if (outer) {
        Dwarf_Attribute attribute;
        Dwarf_Word fileIndex = 0, lineNumber = 0;
        Dwarf_Files *files = nullptr;
        size_t fileCount = 0;
        if (dwarf_formudata(dwarf_attr(outer, DW_AT_call_file, &attribute), &fileIndex) == 0 &&
            dwarf_formudata(dwarf_attr(outer, DW_AT_call_line, &attribute), &lineNumber) == 0 &&
            dwarf_getsrcfiles(unit, &files, &fileCount) == 0 && fileIndex < fileCount) {
            if (const char *name = dwarf_filesrc(files, fileIndex, nullptr, nullptr)) {
                *file = name;
                *line = int(lineNumber);
                found = true;
            }
        }
    }
    std::free(scopes);
    return found;
}

} // namespace

SymbolizerCounts symbolizerCounts() {
    return {g_symbolizerRuns.load(), g_symbolizerRunsOnMainThread.load()};
}

struct StackSymbolizer::Session {
    std::unique_ptr<Dwfl, DwflEnd> dwfl;
    bool reported = false;
    std::unordered_map<std::uintptr_t, QString> written;
};

StackSymbolizer::StackSymbolizer(QString sourceRoot, QString sourcePrefix)
    : m_sourceRoot(std::move(sourceRoot)), m_sourcePrefix(std::move(sourcePrefix)) {}

StackSymbolizer::~StackSymbolizer() {
    if (!m_session) return;
    m_session.reset();
    // The debug information read in this session is freed; hand the pages
    // back (some 20 MB that would otherwise stay with the process).
    malloc_trim(0);
}

QStringList StackSymbolizer::frames(const std::vector<std::uintptr_t> &addresses) {
    if (addresses.empty()) return {};
    if (!m_session) {
        ++g_symbolizerRuns;
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) ++g_symbolizerRunsOnMainThread;
        m_session = std::make_unique<Session>();
        m_session->dwfl.reset(dwfl_begin(&kProcessCallbacks));
        if (m_session->dwfl) {
            dwfl_report_begin(m_session->dwfl.get());
            m_session->reported = dwfl_linux_proc_report(m_session->dwfl.get(), getpid()) == 0;
            dwfl_report_end(m_session->dwfl.get(), nullptr, nullptr);
        }
    }
    QStringList lines;
    lines.reserve(qsizetype(addresses.size()));
    for (const std::uintptr_t address : addresses) {
        auto known = m_session->written.find(address);
        if (known == m_session->written.end())
            known = m_session->written.emplace(address, frameText(address)).first;
        lines << known->second;
    }
    return lines;
}

QString StackSymbolizer::frameText(std::uintptr_t address) const {
    // A frame's address is where the call returns to; one byte back lies
    // inside the call itself, on the calling line.
    const Dwarf_Addr pc = address > 0 ? Dwarf_Addr(address - 1) : 0;
    Dwfl_Module *module = m_session->reported ? dwfl_addrmodule(m_session->dwfl.get(), pc) : nullptr;
    if (!module) return QStringLiteral("??");
    const QString name = demangled(dwfl_module_addrname(module, pc));
    int lineNumber = 0;
    const char *file = nullptr;
    if (!outermostCallSite(module, pc, &file, &lineNumber))
        if (Dwfl_Line *line = dwfl_module_getsrc(module, pc))
            file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
    if (!file || !*file) return name;
    QString path = QString::fromUtf8(file);
    if (path.startsWith(m_sourceRoot)) path = m_sourcePrefix + path.mid(m_sourceRoot.size());
    return QStringLiteral("%1 at %2:%3").arg(name, path).arg(lineNumber);
}

} // namespace mv
