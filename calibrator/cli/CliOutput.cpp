// The terminal's lines: paths and numbers as printed, and the console file
// that takes the instrument modules' own lines.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "CliCommon.h"
#include "qvpPaths.h"

std::string CliPath(const std::string& path) {
    if (path.find_first_of(" \t\"") == std::string::npos && !path.empty()) return path;
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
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
