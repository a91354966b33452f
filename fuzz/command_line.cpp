// The command-line front's outside inputs, and the relaunch request the
// monitor frameworks receive. The first byte picks one, the rest is it:
//   0 an operator script: every alert is answered with one of its buttons;
//   1 the arguments (NUL-separated): accepted ones name a command, refused
//     ones say why;
//   2 the bytes a client sends to the relaunch server on the loopback: the
//     question asked quotes the text up to its first NUL, at most 120 bytes.
// The relaunch server asks only once no review agent runs, so the target runs
// in its own PID and network namespaces where they can be had: agents that
// other programs start beside it do not hold its questions back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "../tests/moninfo/SLXOwnNamespaces.h"
#include "CliCommon.h"
#include "SLSocketTool.h"
#include "qvFuzzPrivateSystem.h"
#include "qvFuzzScratch.h"
#include "qvpAlert.h"
#include "qvpProcesses.h"

namespace {

void OperatorScript(const uint8_t* data, size_t size) {
    static const qvFuzzScratch scratch("qv_command_line_fuzz");
    const std::string path = scratch.path + "/script";
    scratch.Write(path, data, size);
    CliOutput out(true);
    CliOperator op(out, CliOperator::kScript);
    std::string error;
    if (!op.LoadScript(path, error)) {
        if (error.empty()) std::abort();
        return;
    }
    const std::vector<std::vector<std::string>> buttons = {
        {}, {"OK"}, {"Relaunch", "Do not Relaunch"}, {"Calibrate", "Cancel", "Later"}};
    for (int i = 0; i < 16; ++i) {
        qvpAlert alert;
        alert.messageText = "Question " + std::to_string(i);
        alert.buttons = buttons[size_t(i) % buttons.size()];
        const int answer = op.Answer(alert);
        if (answer < 0 || size_t(answer) >= std::max<size_t>(1, alert.buttons.size())) std::abort();
    }
}

void Arguments(const uint8_t* data, size_t size) {
    std::vector<std::string> texts = {"qorvel-calibrate"};
    std::string current;
    for (size_t i = 0; i < size && texts.size() < 64; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    texts.push_back(current);
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    CliOptions options;
    std::string error;
    if (CliParseOptions(int(texts.size()), argv.data(), options, error) ? options.command.empty() : error.empty())
        std::abort();
}

// The relaunch server on a free loopback port, answering "Do not Relaunch".
struct RelaunchServer {
    std::atomic<bool> stop{false}, listening{false}, ended{false};
    uint16_t port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable asked;
    std::vector<std::string> questions;
    RelaunchServer() {
        qvpSetAlertResponder([this](const qvpAlert& alert) {
            std::lock_guard<std::mutex> lock(mutex);
            questions.push_back(alert.informativeText);
            asked.notify_all();
            return 1;
        });
        SLSocketTool::setWaitIntervalMs(0);
        for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
            port = FreePort();
            SLSocketServerOptions options;
            options.port = port;
            options.receiveTimeoutMs = 2000;
            options.stop = &stop;
            options.listening = &listening;
            ended = false;
            thread = std::thread([this, options] {
                SLSocketTool::startServer(options);
                ended = true;
            });
            while (!listening && !ended) std::this_thread::yield();
            if (!listening) thread.join();
        }
        if (!listening) std::abort();
    }
    ~RelaunchServer() {
        stop = true;
        thread.join();
        qvpSetAlertResponder(nullptr);
    }
    static uint16_t FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            std::abort();
        ::close(fd);
        return ntohs(addr.sin_port);
    }
};

// The server waits for the review agent to quit before it asks: while an
// agent runs on this computer (another program's), requests are not sent.
bool AgentRunning() {
    for (const qvpProcessInfo& p : qvpRunningProcesses())
        if (p.name == "SolvaneVarivod-Orvista") return true;
    return false;
}

void RelaunchMessage(const uint8_t* data, size_t size) {
    static RelaunchServer server;
    static size_t sent = 0;
    size = std::min<size_t>(size, SLSocketTool::kMessageSize);
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        if (server.questions.size() != sent) return;  // still waiting for an agent to quit
    }
    if (AgentRunning()) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    if (size && ::send(fd, data, size, MSG_NOSIGNAL) != ssize_t(size)) std::abort();
    ::shutdown(fd, SHUT_WR);
    const size_t index = sent++;
    std::unique_lock<std::mutex> lock(server.mutex);
    const bool answered =
        server.asked.wait_for(lock, std::chrono::seconds(5), [&] { return server.questions.size() > index; });
    ::close(fd);
    if (!answered) {
        lock.unlock();
        if (AgentRunning()) return;
        std::abort();
    }
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    if (server.questions[index] != text + "\nDo you want to relaunch Orvista?") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (SLXInOwnNamespaces()) {
        if (!SLXLoopbackUp()) {
            std::fputs("the loopback interface of the namespace cannot be brought up\n", stderr);
            std::abort();
        }
        return 0;
    }
    if (const std::string missing = SLXOwnNamespacesMissing(); !missing.empty()) {
        std::fprintf(stderr, "running beside the host's processes: %s\n", missing.c_str());
        return 0;
    }
    const std::vector<std::string> args(*argv + 1, *argv + *argc);
    const std::string command = SLXOwnNamespacesCommand(std::filesystem::read_symlink("/proc/self/exe").string(), args);
    qvFuzzLeavePrivateSystem();
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    std::perror("cannot run in own namespaces");
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned which = 0;
    if (!qvFuzzSelect(data, size, 3, which)) return 0;
    switch (which) {
    case 0: OperatorScript(data, size); break;
    case 1: Arguments(data, size); break;
    default: RelaunchMessage(data, size); break;
    }
    return 0;
}
