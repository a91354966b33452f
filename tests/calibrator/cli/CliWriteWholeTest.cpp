// The one output path of the command-line front (CliWriteWhole) writes its
// text whole to a reader that lags, whatever the kernel makes of each write:
// a pipe left without waiting (O_NONBLOCK, as another process on a shared
// terminal may leave it) that is full, and writes that the pipe takes in
// part.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "CliCommon.h"

namespace {

// The system call a thread of this process is in (/proc/self/task/<tid>/
// syscall); -1 where it cannot be seen or the thread runs.
long SystemCallOf(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    if (!(file >> number)) return -1;
    return number;
}

bool SystemCallsSeen() {
    std::ifstream file("/proc/self/syscall");
    long number = -1;
    return static_cast<bool>(file >> number);
}

}  // namespace

TEST(CliWriteWholeTable, ALaggingReaderGetsTheTextWhole) {
    const struct {
        const char* name;
        // The reader takes nothing until the writer waits for room (after a
        // write the pipe refused with EAGAIN); otherwise it takes each page
        // as it comes, so the pipe takes each write in part.
        bool readerWaitsForTheWriter;
    } rows[] = {
        {"a full pipe left without waiting, its reader paused until the writer waits", true},
        {"writes taken in part, the reader taking a page at a time", false},
    };
    if (!SystemCallsSeen()) GTEST_SKIP() << "no thread's system call can be seen here (/proc/self/syscall)";
    // The text is many times what the pipe holds: no write of it can be
    // taken whole.
    std::string text;
    for (int i = 0; text.size() < 256 * 1024; ++i) text += "line " + std::to_string(i) + " of the closing words\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_GT(::fcntl(ends[0], F_SETPIPE_SZ, 4096), 0);
        ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
        // Full before the writer starts.
        size_t filled = 0;
        const std::string filler(64, '#');
        for (ssize_t n; (n = ::write(ends[1], filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);
        FILE* stream = ::fdopen(ends[1], "w");
        ASSERT_NE(stream, nullptr);
        std::atomic<pid_t> writerThread{0};
        std::atomic<bool> written{false};
        std::thread writer([&] {
            writerThread = static_cast<pid_t>(::syscall(SYS_gettid));
            CliWriteWhole(stream, text);
            written = true;
            std::fclose(stream);
        });
        // A guard against a hang only: the writer waits for this reader.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        if (row.readerWaitsForTheWriter) {
            // The writer met the full pipe and waits for room, or gave up.
            bool waits = false;
            while (!waits && !written && std::chrono::steady_clock::now() < deadline) {
                const pid_t thread = writerThread;
                const long call = thread ? SystemCallOf(thread) : -1;
                waits = call == SYS_poll || call == SYS_ppoll;
                if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::string got;
        char buffer[4096];
        for (;;) {
            struct pollfd ready = {ends[0], POLLIN, 0};
            const int polled = ::poll(&ready, 1, 1000);
            if (polled == 0 && std::chrono::steady_clock::now() < deadline) continue;
            if (polled <= 0) break;
            const ssize_t n = ::read(ends[0], buffer, sizeof(buffer));
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        writer.join();
        ::close(ends[0]);
        ASSERT_GE(got.size(), filled);
        EXPECT_TRUE(got.compare(filled, std::string::npos, text) == 0)
            << "the reader got " << got.size() - filled << " of " << text.size() << " bytes";
    }
}
