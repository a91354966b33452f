/*
 * Serves relaunch requests one at a time over loopback TCP, and holds the client that sends them.
 * The server loop accepts a connection, collects its message under a deadline, blocks until the
 * review agent is gone, then asks the user and may launch the agent. All of this runs on the
 * calling thread, so further clients wait in the listen queue and the stop flag goes unread
 * meanwhile. The one global is the wait interval, an atomic so that another thread can change it
 * while the server runs.
 */
#include "SLSocketTool.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "qvpAlert.h"
#include "qvpPaths.h"
#include "qvpProcesses.h"
#include "qvpSystemLog.h"

namespace {

std::atomic<int> gSLSocketWaitMs{1000};

// Owns a descriptor and closes it on each way out of the scope, the server loop's continue
// included. A copy would close the same descriptor twice, so hand on the plain fd instead.
struct SLSocketFd {
    int fd = -1;
    explicit SLSocketFd(int f) : fd(f) {}
    ~SLSocketFd() {
        if (fd >= 0) ::close(fd);
    }
};

enum class SLSocketReceive { Whole, Short, TimedOut, Failed };

// Receives up to 120 bytes; a client silent for the timeout is dropped.
SLSocketReceive SLSocketReceiveMessage(int fd, char* buffer, size_t& received, int timeoutMs) {
    received = 0;
    // Set once for the whole message, so a trickle of bytes does not extend it: with 5000 ms, a
    // byte arriving at 4900 ms leaves about 100 ms for the rest.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received < SLSocketTool::kMessageSize) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return SLSocketReceive::TimedOut;
        struct pollfd p = {fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0) {
            if (errno == EINTR) continue;
            return SLSocketReceive::Failed;
        }
        if (r == 0) return SLSocketReceive::TimedOut;
        ssize_t n = ::recv(fd, buffer + received, SLSocketTool::kMessageSize - received, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SLSocketReceive::Failed;
        }
        // The client closed early. The server still handles what came, as its buffer is zeroed
        // beforehand.
        if (n == 0) return SLSocketReceive::Short;
        received += static_cast<size_t>(n);
    }
    return SLSocketReceive::Whole;
}

}  // namespace

int SLSocketTool::startServer() { return startServer(SLSocketServerOptions()); }

int SLSocketTool::startServer(const SLSocketServerOptions& options) {
    SLSocketFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (server.fd < 0) return -1;
    int on = 1;
    ::setsockopt(server.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(server.fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options.port);
    // Relaunch requests come from this computer only.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server.fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) return -2;
    if (::listen(server.fd, 5) != 0) return -3;
    // Raised only after listen, so a thread waiting for it can connect at once.
    if (options.listening) *options.listening = true;
    for (;;) {
        if (options.stop) {
            // Waiting in slices of 100 ms lets the loop see the flag when no client comes; without
            // a flag, accept4 itself blocks.
            struct pollfd p = {server.fd, POLLIN, 0};
            int r = ::poll(&p, 1, 100);
            if (options.stop->load()) return 0;
            if (r < 0 && errno != EINTR) return -4;
            if (r <= 0) continue;
        }
        int fd = ::accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -4;
        }
        SLSocketFd client(fd);
        // The client flags its message as urgent data; received inline, its
        // last byte stays in the stream instead of being set aside.
        ::setsockopt(client.fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
        char buffer[kMessageSize + 1];
        std::memset(buffer, 0, sizeof buffer);
        size_t received = 0;
        SLSocketReceive r = SLSocketReceiveMessage(client.fd, buffer, received, options.receiveTimeoutMs);
        if (r == SLSocketReceive::Failed) return -5;
        if (r == SLSocketReceive::TimedOut) {
            qvpSystemLog("Relaunch request dropped: the client sent nothing further.");
            continue;
        }
        waitTillAppExit();
        // Cuts the NUL padding: "abc" arrives as 120 bytes and gives 3 characters. The limit
        // matters for a text of the full 120 bytes, which carries no NUL.
        runAlertModal(std::string(buffer, strnlen(buffer, kMessageSize)));
    }
}

int SLSocketTool::sendMessage(const std::string& message, uint16_t port) {
    SLSocketFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return -6;
    int on = 1;
    ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) return -7;
    char buffer[kMessageSize];
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, message.data(), std::min(message.size(), kMessageSize));
    // MSG_NOSIGNAL turns a closed peer into an error, and so into -8, instead of a SIGPIPE that by
    // default ends the process.
    ssize_t n = ::send(s.fd, buffer, sizeof buffer, MSG_OOB | MSG_NOSIGNAL);
    if (n < 0 && errno != EINTR) return -8;
    // A partial send leaves the rest to go as ordinary data.
    size_t done = n > 0 ? static_cast<size_t>(n) : 0;
    while (n >= 0 && done < sizeof buffer) {
        ssize_t m = ::send(s.fd, buffer + done, sizeof buffer - done, MSG_NOSIGNAL);
        if (m < 0) {
            if (errno == EINTR) continue;
            return -8;
        }
        done += static_cast<size_t>(m);
    }
    return 0;
}

std::string SLSocketTool::reviewAgentPath() {
    return qvpSystemPath("Applications/Solvane Zuvevur/SLX Shell App/Tools/SolvaneVarivod-Orvista.app");
}

void SLSocketTool::runAlertModal(const std::string& message) {
    qvpAlert alert;
    alert.messageText = "Solvane Error";
    alert.informativeText = message + "\n" + "Do you want to relaunch Orvista?";
    alert.buttons = {"Relaunch", "Do not Relaunch"};
    std::string resources = qvpApplicationResources();
    if (!resources.empty()) alert.iconPath = resources + "/AppICONSPNG.png";
    // A result of 0 is taken as "Relaunch"; the launch is tried only then, and a failed one is
    // just logged.
    if (qvpRunAlertModal(alert) == 0 && !qvpLaunchApplication(reviewAgentPath()))
        qvpSystemLog("Cannot launch " + reviewAgentPath());
}

// Sleeps before the first look, so it takes one interval even with no agent running. It has no
// upper limit and blocks for as long as the agent runs.
void SLSocketTool::waitTillAppExit() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gSLSocketWaitMs.load()));
        std::vector<qvpProcessInfo> running = qvpRunningProcesses();
        qvpSystemLogFormat("%lu", static_cast<unsigned long>(running.size()));
        bool agent = false;
        for (const qvpProcessInfo& p : running)
            if (p.name == "SolvaneVarivod-Orvista") agent = true;
        if (!agent) return;
    }
}

// A negative value becomes 0, which looks again without a pause. A sleep already begun keeps its
// old length.
void SLSocketTool::setWaitIntervalMs(int ms) { gSLSocketWaitMs = ms < 0 ? 0 : ms; }
