// The relaunch socket tool on loopback, with a scripted answer to its question.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "SLSocketTool.h"
#include "SLXTestSupport.h"
#include "qvpAlert.h"

namespace {

// Returns a port number that was unused a moment ago. sin_port stays 0, so bind lets the kernel
// pick one, and getsockname reads the choice back. The socket is closed before returning, so the
// number is not reserved: a caller either starts a listener on it soon or uses it as a port where
// nobody answers.
uint16_t FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// Gives a test a raw client socket, so that it can send part of a message and then close or stall,
// which sendMessage offers no way to do. The caller closes the descriptor; on -1 it is already
// closed.
int Connect(uint16_t port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The server waits until no review agent runs before it asks: its tests run
// in their own PID (and network) namespace, where the agents are theirs.
class SLSocketToolServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Returning from SetUp does not skip the test body, so each test and TearDown check
        // inside_ again. Without that check TearDown would join a thread that was never started,
        // which throws.
        inside_ = SLXTestInOwnNamespaces();
        if (!inside_) return;
        SLXTestClearStores();
        SLSocketTool::setWaitIntervalMs(0);
        responder_.Install();
        port_ = FreePort();
        SLSocketServerOptions options;
        options.port = port_;
        options.receiveTimeoutMs = 300;
        // The lambda below copies options, but these pointers still lead into the fixture, so the
        // thread has to be joined before the fixture is destroyed.
        options.stop = &stop_;
        options.listening = &listening_;
        server_ = std::thread([this, options] { result_ = SLSocketTool::startServer(options); });
        for (int i = 0; i < 500 && !listening_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(listening_);
    }
    void TearDown() override {
        if (!inside_) return;
        // The flag must be set before the join, or the join could wait forever. The responder is
        // removed only afterwards, since the server thread may still be asking a question.
        stop_ = true;
        server_.join();
        EXPECT_EQ(result_, 0);
        qvpSetAlertResponder(nullptr);
        SLSocketTool::setWaitIntervalMs(1000);
    }
    // The informative texts of the questions asked, once count were asked
    // (at most 5 s).
    std::vector<std::string> WaitForAlerts(size_t count) {
        // On a time-out the list is returned shorter than count, so callers check its size before
        // they index it.
        for (int i = 0; i < 500 && responder_.Shown().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> texts;
        for (const qvpAlert& a : responder_.Shown()) texts.push_back(a.informativeText);
        return texts;
    }

    bool inside_ = false;
    qvpScriptedResponder responder_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::thread server_;
    // Written by the server thread without a lock and read only after join, which orders the two
    // accesses. -99 differs from the expected 0, so a result that was never stored shows.
    int result_ = -99;
};

const std::string kQuestion = "\nDo you want to relaunch Orvista?";

TEST_F(SLSocketToolServer, MessagesReachTheQuestionWhole) {
    if (!inside_) return;
    std::string m119(119, 'a');
    std::string m120(119, 'b');
    m120 += 'Z';
    ASSERT_EQ(SLSocketTool::sendMessage(m119, port_), 0);
    ASSERT_EQ(SLSocketTool::sendMessage(m120, port_), 0);  // urgent last byte included
    // 123 bytes are sent and the question is expected to hold the first 120: 119 times b, then Z,
    // without "cut".
    ASSERT_EQ(SLSocketTool::sendMessage(m120 + "cut", port_), 0);
    auto texts = WaitForAlerts(3);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], m119 + kQuestion);
    EXPECT_EQ(texts[1], m120 + kQuestion);
    EXPECT_EQ(texts[2], m120 + kQuestion);
    const qvpAlert first = responder_.Shown()[0];
    EXPECT_EQ(first.messageText, "Solvane Error");
    EXPECT_EQ(first.buttons, (std::vector<std::string>{"Relaunch", "Do not Relaunch"}));
}

TEST_F(SLSocketToolServer, ShortAndStalledClients) {
    if (!inside_) return;
    // A client that closes early: what arrived is shown.
    int s = Connect(port_);
    ASSERT_GE(s, 0);
    ASSERT_EQ(::send(s, "short", 5, 0), 5);
    ::close(s);
    ASSERT_EQ(WaitForAlerts(1).size(), 1u);
    EXPECT_EQ(WaitForAlerts(1)[0], "short" + kQuestion);

    // A client that stalls is dropped after the timeout; the next is served.
    int stalled = Connect(port_);
    ASSERT_GE(stalled, 0);
    // Four bytes with the socket left open: the server sees neither a full message nor an end of
    // stream, so only its 300 ms receive time-out frees it. "half" must raise no question, which
    // is why "after" is expected as the second text.
    ASSERT_EQ(::send(stalled, "half", 4, 0), 4);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SLSocketTool::sendMessage("after", port_), 0);
    auto texts = WaitForAlerts(2);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "after" + kQuestion);
    // The clock starts after the stalled client has connected, so part of the 300 ms may already
    // be gone; 250 leaves room for that.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    char byte;
    EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0);  // the server closed it
    ::close(stalled);
}

TEST_F(SLSocketToolServer, ListensOnLoopbackOnlyAndRelaunches) {
    if (!inside_) return;
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char loopback[32], any[32];
    std::snprintf(loopback, sizeof loopback, "0100007F:%04X", port_);
    std::snprintf(any, sizeof any, "00000000:%04X", port_);
    bool onLoopback = false, onAny = false;
    while (std::getline(tcp, line)) {
        if (line.find(std::string(loopback) + " 00000000:0000 0A") != std::string::npos) onLoopback = true;
        if (line.find(std::string(any) + " ") != std::string::npos) onAny = true;
    }
    EXPECT_TRUE(onLoopback);
    EXPECT_FALSE(onAny);

    // "Relaunch" starts the review agent.
    std::string app = SLSocketTool::reviewAgentPath();
    std::string marker = SLXTestScratch() + "/relaunched";
    std::filesystem::create_directories(app);
    // The temporary stream closes at the end of this statement. Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(app + "/SolvaneVarivod-Orvista") << "#!/bin/sh\ntouch '" << marker << "'\n";
    std::filesystem::permissions(app + "/SolvaneVarivod-Orvista", std::filesystem::perms::owner_all);
    // Index 0 is "Relaunch", the first button. The answer is queued before the message is sent, so
    // it is there when the server asks.
    responder_.PushAnswer(0);
    ASSERT_EQ(SLSocketTool::sendMessage("crashed", port_), 0);
    ASSERT_EQ(WaitForAlerts(1).size(), 1u);
    // The script runs as a separate process and may finish after the question was recorded, so the
    // marker gets up to 3 s to appear.
    for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(SLSocketTool, ClientWithoutServerAndBusyPort) {
    EXPECT_EQ(SLSocketTool::kDefaultPort, 6666);
    EXPECT_EQ(SLSocketTool::sendMessage("nobody", FreePort()), -7);
    // A port taken by another listener: bind fails.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 1), 0);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    SLSocketServerOptions options;
    options.port = ntohs(a.sin_port);
    // This runs on the test's own thread with no stop flag, so it relies on startServer returning
    // once bind has failed.
    EXPECT_EQ(SLSocketTool::startServer(options), -2);
    ::close(s);
}

}  // namespace
