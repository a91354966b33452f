/*
 * Sends messages from Log and call stacks from printStackTrace, under one mutex, to the registered
 * loggers, which the facility owns and deletes. File logs reopen their file for each line and
 * rotate it by size. Fatal signals take a second path: the handler does not touch that mutex, but
 * reads file paths from slots the file logs filled earlier and writes to those files and to
 * standard error itself. The mutex must allow its holder to lock it again, since Log calls Write,
 * and printStackTrace calls Log, while holding it.
 */
#include "Utilities/qvLogger.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "System/qvMutex.h"
#include "Utilities/qvStringTokens.h"

namespace {

// ---------------------------------------------------------------------------
// Fatal-signal logging. The handler may run at any moment, so it touches only
// state prepared beforehand and uses async-signal-safe calls: open, write,
// close, backtrace_symbols_fd, sigaction, raise.

const int kCaughtSignals[] = {SIGINT, SIGABRT, SIGFPE, SIGILL, SIGSEGV,
                              SIGTERM, SIGBUS, SIGPIPE, SIGHUP};
constexpr int kSignalCount = sizeof kCaughtSignals / sizeof kCaughtSignals[0];

// Paths of the named file logs, readable by the handler.
struct SignalLogSlot {
    // Moves 0 to 1 to 2 in ClaimSignalSlot and back to 0 when the file log is destroyed; path may
    // be read only in state 2.
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 ready
    char path[PATH_MAX];
};
// A file log that finds all 16 slots taken still logs normally but gets no signal reports.
constexpr int kSignalLogSlots = 16;
SignalLogSlot gSignalLogs[kSignalLogSlots];

// Local time offset taken when the handlers were installed.
std::atomic<long> gUtcOffset{0};

class SignalHandlers {
public:
    SignalHandlers();
    ~SignalHandlers();

private:
    // The actions in force before installation, at the same indexes as kCaughtSignals, so that the
    // destructor can put them back.
    struct sigaction previous_[kSignalCount];
};

struct Facility {
    // Guards the fields below, except that takenLevel may be read without it.
    qvMutex mutex;
    // Owned pointers in order of registration; Log serves them from last to first.
    std::vector<qvLogger*> loggers;
    // Kept between 1 and 4 by SetLevel; the starting value lets only "Fatal" and "Error" messages
    // through.
    int32_t level = 1;
    // Turned on by SetUpFileLogging with a nonzero mode; until then printStackTrace returns
    // without doing anything.
    bool stackTraces = false;
    SignalHandlers* signalHandlers = nullptr;
    // The level while a logger is registered, 0 while none is; kept under the
    // mutex with every change of the list or the level.
    std::atomic<int32_t> takenLevel{0};
    void UpdateTakenLevel() {
        takenLevel.store(loggers.empty() ? 0 : level, std::memory_order_relaxed);
    }
};

// Never destroyed, so that code running during the process's exit can still
// log safely; the loggers and handlers themselves are released by gRelease.
Facility& TheFacility() {
    static Facility* facility = new Facility;
    return *facility;
}

// Its destructor runs at process exit, deleting the loggers and restoring the earlier signal
// actions. The facility itself stays usable, so a later Log call finds an empty list and writes
// nothing.
struct ReleaseAtExit {
    ~ReleaseAtExit() {
        Facility& f = TheFacility();
        std::lock_guard<qvMutex> lock(f.mutex);
        qvLogger::RemoveAllLoggers();
        delete f.signalHandlers;
        f.signalHandlers = nullptr;
    }
} gRelease;

uint32_t ThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// printf-style append of any length; formatting errors append nothing.
void Appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& text, const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass for a long text needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // n excludes the terminating zero: 511 characters still fit in the small buffer, while 512
    // need the heap buffer of n + 1 bytes.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.append(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        text.append(big.data(), static_cast<size_t>(n));
    }
    va_end(again);
}

// The demangled name, or false when the name does not demangle.
bool Demangle(const std::string& symbol, std::string& name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence the release through free.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled || demangled.get()[0] == '\0') return false;
    name = demangled.get();
    return true;
}

bool AllDigits(const std::string& text) {
    // An empty text does not count as digits. The cast matters because isdigit is undefined for
    // negative char values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// --- async-signal-safe text building -------------------------------------
struct SafeText {
    // Not zero-terminated: length alone marks the end, and text beyond 512 bytes is dropped.
    char data[512];
    size_t length = 0;
    void Add(const char* text) {
        while (*text != '\0' && length < sizeof data) data[length++] = *text++;
    }
    void AddUnsigned(unsigned long long value, int width, unsigned base, char fill) {
        char digits[32];
        int n = 0;
        // Digits are produced lowest first and copied out backwards after the fill; 0x1a2b with
        // width 8, base 16 and fill '0' gives "00001a2b". The loop runs at least once, so zero
        // prints as "0".
        do {
            const unsigned d = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value != 0 && n < 32);
        for (int i = n; i < width && length < sizeof data; ++i) data[length++] = fill;
        while (n > 0 && length < sizeof data) data[length++] = digits[--n];
    }
    void AddSigned(long long value) {
        if (value < 0) {
            Add("-");
            // Subtracting in unsigned arithmetic gives the magnitude even of the smallest long
            // long, whose plain negation would overflow.
            AddUnsigned(0ULL - static_cast<unsigned long long>(value), 0, 10, '0');
        } else {
            AddUnsigned(static_cast<unsigned long long>(value), 0, 10, '0');
        }
    }
};

// The calendar form of ctime ("Wed Jun 30 21:49:08 1993") without locks.
void AddCalendarTime(SafeText& out, long long seconds) {
    static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need correcting: -1 second gives day 0
    // and rest -1, which become day -1 and rest 86399, that is "Wed Dec 31 23:59:59 1969".
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const long long weekday = ((days % 7) + 7) % 7;  // day 0 was a Thursday
    // Civil date from a day count (proleptic Gregorian calendar).
    const long long z = days + 719468;
    // Counts whole 400-year cycles of 146097 days; the adjustment for negative z makes the
    // division round down, which keeps doe within 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March, which puts the leap day at the end of the counted year. For
    // day 0: z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, giving day 1, month 1.
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, so they need
    // one more: 369 + 1600 + 1 is 1970.
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    out.Add(kDays[weekday]);
    out.Add(" ");
    out.Add(kMonths[month - 1]);
    out.Add(" ");
    out.AddUnsigned(static_cast<unsigned long long>(day), 2, 10, ' ');
    out.Add(" ");
    out.AddUnsigned(static_cast<unsigned long long>(rest / 3600), 2, 10, '0');
    out.Add(":");
    out.AddUnsigned(static_cast<unsigned long long>(rest / 60 % 60), 2, 10, '0');
    out.Add(":");
    out.AddUnsigned(static_cast<unsigned long long>(rest % 60), 2, 10, '0');
    out.Add(" ");
    out.AddSigned(year);
}

const char* SignalName(int number) {
    switch (number) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT";
    case 4: return "SIGILL";
    case 6: return "SIGABRT";
    case 8: return "SIGFPE";
    case 10: return "SIGBUS";
    case 11: return "SIGSEGV";
    case 13: return "SIGPIPE";
    case 15: return "SIGTERM";
    default: return "";
    }
}

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        // An interrupted write is retried and a partial one continued; after any other error the
        // rest is dropped, as the handler has nowhere to report it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteSignalReport(int fd, const SafeText& caught, const SafeText& header, void* const* frames,
                       int frameCount) {
    WriteAll(fd, caught.data, caught.length);
    WriteAll(fd, header.data, header.length);
    if (frameCount > 0) backtrace_symbols_fd(frames, frameCount, fd);
}

// Takes no level or logger list from the facility: the interrupted thread may hold its mutex, and
// waiting for it here would hang the process.
void FatalSignalHandler(int number, siginfo_t*, void*) {
    // Kept for the case where the handler returns to running code, which may be about to look at
    // errno.
    const int savedErrno = errno;
    // Writes to a broken pipe must not raise further SIGPIPEs while reporting.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction pipeAction {};
    sigaction(SIGPIPE, &ignore, &pipeAction);

    void* frames[64];
    const int frameCount = backtrace(frames, 64);

    SafeText stamp;  // "<level name> <time> [<thread>] "
    stamp.Add("Error ");
    AddCalendarTime(stamp, static_cast<long long>(time(nullptr)) + gUtcOffset.load());
    stamp.Add(" [");
    stamp.AddUnsigned(ThreadId(), 8, 16, '0');
    stamp.Add("] ");
    // Both lines start from the same stamp and so carry the same time and thread number.
    SafeText caught = stamp;
    caught.Add("Caught signal ");
    caught.AddSigned(number);
    caught.Add(" (");
    caught.Add(SignalName(number));
    caught.Add(")\n");
    SafeText header = stamp;
    header.Add("Found ");
    header.AddSigned(frameCount);
    header.Add(" frames to inspect\n");

    for (SignalLogSlot& slot : gSignalLogs) {
        // The acquire load pairs with the release store in ClaimSignalSlot, so a slot seen as 2
        // has its complete path.
        if (slot.state.load(std::memory_order_acquire) != 2) continue;
        // Without O_CREAT a log that has been removed is not created again, and O_NONBLOCK keeps
        // the open from waiting on a pipe that has no reader.
        const int fd = open(slot.path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        WriteSignalReport(fd, caught, header, frames, frameCount);
        close(fd);
    }
    WriteSignalReport(STDERR_FILENO, caught, header, frames, frameCount);

    // Setting SIGPIPE to ignored again discards one left pending by the writes above.
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGPIPE, &pipeAction, nullptr);

    // After a SIGPIPE the process goes on, and the write that caused it fails with EPIPE.
    if (number != SIGPIPE) {
        // End the process as the signal's default action would: restore it and
        // raise the signal again; it is delivered once this handler returns.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        sigaction(number, &standard, nullptr);
        raise(number);
    }
    errno = savedErrno;
}

SignalHandlers::SignalHandlers() {
    // Load the unwinder now: its first use may allocate.
    void* frames[4];
    backtrace(frames, 4);
    time_t now = time(nullptr);
    struct tm local {};
    // Local time is worked out here because localtime_r is not async-signal-safe; the handler only
    // adds the stored offset.
    if (localtime_r(&now, &local) != nullptr) gUtcOffset.store(local.tm_gmtoff);

    struct sigaction action {};
    action.sa_sigaction = FatalSignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER is not set, so a signal stays blocked while its own handler runs; the raise at
    // the handler's end relies on this to take effect only on return.
    action.sa_flags = SA_SIGINFO;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kCaughtSignals[i], &action, &previous_[i]);
}

SignalHandlers::~SignalHandlers() {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kCaughtSignals[i], &previous_[i], nullptr);
}

int ClaimSignalSlot(const std::string& path) {
    // The path and its terminating zero must fit in PATH_MAX bytes.
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSignalLogSlots; ++i) {
        int expected = 0;
        // The exchange lets only one thread take a free slot, and state 1 hides it from the
        // handler until the path is complete.
        if (gSignalLogs[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(gSignalLogs[i].path, path.c_str(), path.size() + 1);
            gSignalLogs[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

// The generation number n of "<name>.<n>", or 0 when entry is not one.
long Generation(const std::string& entry, const std::string& name) {
    if (entry.size() <= name.size() + 1 || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '.')
        return 0;
    const std::string digits = entry.substr(name.size() + 1);
    // For the name "app.log", "app.log.3" gives 3, while "app.log.03" and "app.log.old" give 0.
    // Nine digits at most keep the value within a 32-bit long.
    if (!AllDigits(digits) || digits.size() > 9 || digits[0] == '0') return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

// ---------------------------------------------------------------------------

qvLogger::~qvLogger() {}

void qvLogger::Log(int32_t level, const std::string& text) {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    // The level is at least 1 and at most 4, so levels 0 and 1 always pass here and level 5 never
    // does.
    if (level > f.level) return;
    char prefix[63];
    std::snprintf(prefix, sizeof prefix, "[%08x] ", ThreadId());
    const std::string line = prefix + text;
    for (auto it = f.loggers.rbegin(); it != f.loggers.rend(); ++it) (*it)->Write(level, line);
}

void qvLogger::SetLevel(int32_t level) {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    // Clamps to the range 1 to 4: 0 becomes 1 and 7 becomes 4.
    f.level = level < 2 ? 1 : (level > 4 ? 4 : level);
    f.UpdateTakenLevel();
}

bool qvLogger::IsLogged(int32_t level) {
    // Lets callers skip building a message without taking the mutex. With no logger registered the
    // stored value is 0, so levels 1 and up answer false. A change made at the same moment may be
    // seen late, which is harmless because Log checks the level again under the mutex.
    return level <= TheFacility().takenLevel.load(std::memory_order_relaxed);
}

int32_t qvLogger::GetLevel() {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    // The level as set, even while no logger is registered; IsLogged answers differently in that
    // case.
    return f.level;
}

void qvLogger::RegisterLogger(qvLogger* logger) {
    if (logger == nullptr) return;
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    // Ownership passes to the list, which later calls delete: the logger must come from new and be
    // registered only once.
    f.loggers.push_back(logger);
    f.UpdateTakenLevel();
}

void qvLogger::RemoveAllLoggers() {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    while (!f.loggers.empty()) {
        // Taken off the list before deletion, so a destructor that logs cannot reach the logger
        // being destroyed.
        qvLogger* last = f.loggers.back();
        f.loggers.pop_back();
        delete last;
    }
    f.UpdateTakenLevel();
}

void qvLogger::SetUpFileLogging(const std::string& path, int32_t mode) {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    // Mode 0 adds only the file log, 1 also turns on stack traces, and any other value installs
    // the signal handlers as well. A later call with mode 0 turns nothing off.
    if (mode != 0) f.stackTraces = true;
    // Installed once only: a second set would save FatalSignalHandler itself as the previous
    // action.
    if (mode != 0 && mode != 1 && f.signalHandlers == nullptr) f.signalHandlers = new SignalHandlers;
    qvPath file(path);
    // An invalid path adds no logger, yet the mode chosen above stays in effect.
    if (file.GetType() != eInvalidPath) f.loggers.push_back(new qvNamedFileLog(path));
    f.UpdateTakenLevel();
}

std::string qvLogger::GetLogFolder() {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    // The first file log that has a path decides; logs whose file could not be opened are passed
    // over, and with none left the result is empty.
    for (qvLogger* logger : f.loggers) {
        const auto* file = dynamic_cast<const qvNamedFileLog*>(logger);
        if (file != nullptr && !file->GetPath().GetString().empty()) return file->GetPath().GetDirectory().GetString();
    }
    return std::string();
}

// ---------------------------------------------------------------------------

const char* qvLoggerDetail::LevelName(int32_t level) {
    // The known names are padded to five characters so that the columns of the log line up.
    switch (level) {
    case 0: return "Fatal";
    case 1: return "Error";
    case 2: return "Warn ";
    case 3: return "Info ";
    case 4: return "Debug";
    case 5: return "Test ";
    default: return "Bogus";
    }
}

qvNamedFileLog::qvNamedFileLog(const std::string& path) {
    qvPath file(path);
    // Opening for append tests that the file can be written and creates it if need be, without
    // harming its contents. On failure path_ is not set and no signal slot is claimed.
    FILE* stream = file.OpenFile("a");
    if (stream == nullptr) return;
    std::fclose(stream);
    path_ = file;
    signalSlot_ = ClaimSignalSlot(path_.GetString());
    // Calls Write directly, so this line has no thread prefix, and it appears only when the level
    // is 3 or more.
    Write(3, "Logging started");
}

qvNamedFileLog::~qvNamedFileLog() {
    // Frees the slot for another file log and stops the handler from writing to this path.
    if (signalSlot_ >= 0) gSignalLogs[signalSlot_].state.store(0, std::memory_order_release);
}

void qvNamedFileLog::Write(int32_t level, const std::string& line) {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    if (level > f.level) return;
    const time_t now = std::time(nullptr);
    char timeText[64] = "";
    if (ctime_r(&now, timeText) != nullptr) {
        // ctime_r ends its text with a newline, which would split the log line in two.
        const size_t n = std::strlen(timeText);
        if (n > 0 && timeText[n - 1] == '\n') timeText[n - 1] = '\0';
    }
    // Comes before the path check, so an accepted message flushes standard output even when there
    // is no file to write to.
    std::fflush(stdout);
    if (path_.GetType() == eInvalidPath) return;
    struct stat info;
    // Only a regular file is rotated. The size is checked before writing, so the line that passes
    // the limit stays in the old file and the next one starts a new file.
    if (path_.GetType() == eFile && stat(path_.GetString().c_str(), &info) == 0 &&
        info.st_size > kRotationSize)
        Rotate();
    FILE* stream = path_.OpenFile("a");
    if (stream == nullptr) return;
    std::fprintf(stream, "%s %s %s\n", qvLoggerDetail::LevelName(level), timeText, line.c_str());
    std::fclose(stream);
}

void qvNamedFileLog::Rotate() {
    // Only the log itself and its generations "<name>.<n>" take part; other
    // files whose names merely contain the log's name are left alone.
    const std::string name = path_.GetFileName();
    if (name.empty()) return;
    // Names are joined below without adding a separator, so the folder text is expected to bring
    // its own.
    const std::string folder = path_.GetDirectory().GetString();
    std::vector<long> generations;
    for (const std::string& entry : path_.GetDirectory().ListDirectory(name)) {
        const long n = Generation(entry, name);
        if (n > 0) generations.push_back(n);
    }
    std::sort(generations.begin(), generations.end());
    // The oldest generations go; the newer ones move up by one.
    for (long n : generations)
        if (n >= 4) qvPath(folder + name + "." + std::to_string(n)).RemoveFile();
    // Goes from the highest number down so that each target name is already free: 3 moves to 4,
    // then 2 to 3, then 1 to 2. Upwards, 1 would replace 2 before 2 had moved.
    for (auto it = generations.rbegin(); it != generations.rend(); ++it) {
        if (*it >= 4) continue;
        qvPath older(folder + name + "." + std::to_string(*it));
        older.Rename(folder + name + "." + std::to_string(*it + 1));
    }
    qvPath current(path_.GetString());
    // Frees the log's own name, so the open in Write that follows creates an empty file; at most
    // generations 1 to 4 remain.
    current.Rename(folder + name + ".1");
}

// ---------------------------------------------------------------------------

std::string qvLoggerDetail::DescribeFrame(const std::string& text) {
    std::string line;
    std::string name;

    // 1. "<frame> <module> <address> <symbol> + <offset>"
    std::vector<std::string> fields;
    // Expects exactly six fields. A symbol without a leading '_' is not mangled and is printed as
    // it stands; one that fails to demangle falls through to the later forms.
    if (qvTokenize(text, fields, " \t") == 6 && fields[4] == "+" && AllDigits(fields[0]) &&
        AllDigits(fields[5])) {
        if (fields[3][0] != '_') return "1a) " + text + "\n";
        if (Demangle(fields[3], name)) {
            Appendf(line, "1b) %-30s ==> %s + %d\n", text.c_str(), name.c_str(),
                    std::atoi(fields[5].c_str()));
            return line;
        }
    }

    // 2. "<head> _<symbol> +<tail>"
    const size_t blank = text.rfind(" _");
    const size_t plus = text.rfind('+');
    if (blank != std::string::npos && plus != std::string::npos && plus > blank + 1) {
        const std::string head = text.substr(0, blank);
        // The length leaves out the blank before '+': in "app _ZN3Foo3BarEv +0x1c" the blank is at
        // 3 and the plus at 18, so 13 characters from position 4 are taken.
        const std::string symbol = text.substr(blank + 1, plus - 1 - (blank + 1));
        if (Demangle(symbol, name)) {
            Appendf(line, "2)  %-30s %-40s %s\n", head.c_str(), name.c_str(),
                    text.substr(plus).c_str());
            return line;
        }
    }

    // 3. "<module>(<symbol>+<offset>) <rest>"
    const size_t open = text.rfind('(');
    const size_t close = text.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        const std::string head = text.substr(0, open);
        const std::string rest = text.substr(close + 1);
        // Searches backwards from the closing parenthesis, so a '+' in the rest is ignored.
        // "./app(_ZN3Foo3BarEv+0x1c)" gives the symbol for Foo::Bar() and the offset "0x1c";
        // "./app(+0x1c)" gives an empty symbol.
        const size_t offsetAt = text.rfind('+', close);
        const bool hasOffset = offsetAt != std::string::npos && offsetAt > open;
        const size_t symbolEnd = hasOffset ? offsetAt : close;
        const std::string symbol = text.substr(open + 1, symbolEnd - open - 1);
        // A name that does not demangle, such as that of a C function, is shown unchanged.
        if (!Demangle(symbol, name)) name = symbol;
        if (hasOffset) {
            const std::string offset = text.substr(offsetAt + 1, close - offsetAt - 1);
            Appendf(line, "3a)  %-30s ( %-40s  + %-6s) %s\n", head.c_str(), name.c_str(),
                    offset.c_str(), rest.c_str());
        } else {
            Appendf(line, "3b)  %-30s ( %-40s    %-6s) %s\n", head.c_str(), name.c_str(), "",
                    rest.c_str());
        }
        return line;
    }

    // 4. anything else
    return "4) " + text + "\n";
}

void printStackTrace() {
    Facility& f = TheFacility();
    std::lock_guard<qvMutex> lock(f.mutex);
    if (!f.stackTraces) return;
    void* frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols returns the array and its strings in one block, so a single free releases
    // everything.
    std::unique_ptr<char*, decltype(&std::free)> symbols(
        count > 0 ? backtrace_symbols(frames, count) : nullptr, &std::free);
    if (count <= 0 || !symbols) {
        qvLogger::Log(1, "printStackTrace: no stack information available  \n");
        return;
    }
    std::string text;
    Appendf(text, "Found %d frames to inspect\n", count);
    // The four innermost frames, starting with this function, are left out, though the header
    // counts them: with 12 frames found, 8 are described.
    if (count >= 5)
        for (int i = 4; i < count; ++i) text += qvLoggerDetail::DescribeFrame(symbols.get()[i]);
    qvLogger::Log(1, text);
}
