// The terminal's lines: paths and numbers as printed, and the console file
// that takes the instrument modules' own lines.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "CliCommon.h"
#include "qvpPaths.h"

std::string CliPrintable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char n = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7f) {
            out += CliFormat("<U+%04X>", c);
        } else if (c == 0xc2 && n >= 0x80 && n <= 0x9f) {
            out += CliFormat("<U+%04X>", n);
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string CliPath(const std::string& path) {
    const bool plain = !path.empty() && path.find_first_of(" \t\"") == std::string::npos && CliPrintable(path) == path;
    if (plain) return path;
    // Quoted, a backslash is doubled and one comes before a "<U+" of the
    // name's own, so a control character's <U+000A> is told from the same
    // characters in the name.
    std::string quoted = "\"";
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '"' || c == '\\' || path.compare(i, 3, "<U+") == 0) quoted.push_back('\\');
        quoted.push_back(c);
    }
    return CliPrintable(quoted + "\"");
}

void CliWriteWhole(FILE* stream, const std::string& text) {
    std::fflush(stream);
    const int fd = ::fileno(stream);
    size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A file left without waiting by another process (O_NONBLOCK on a
        // shared terminal) is waited for here.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd ready = {fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return;
    }
}

void CliMoveConsole(CliOutput& out) {
    const int terminal = ::dup(STDOUT_FILENO);
    FILE* stream = terminal >= 0 ? ::fdopen(terminal, "w") : nullptr;
    if (!stream) return;
    const std::string folder = qvpUserPath("Library/Logs/Tarvo");
    if (!qvpMakeFolders(folder)) {
        std::fclose(stream);
        return;
    }
    const int console = ::open((folder + "/Console.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (console < 0) {
        std::fclose(stream);
        return;
    }
    std::fflush(stdout);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    out.SetStream(stream);
}

std::string CliFormat(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}
