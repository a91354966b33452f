// A bounded load run: many concurrent TLS WebSocket clients, valid uploads
// mixed with hostile clients. The agent stays up, every complete upload gets
// one reply, and connections, images, timers, threads and descriptors return
// to their baseline. The full run (500+ clients) is made by hand with
// QV_REVIEW_LOAD_CLIENTS; CI runs the smaller default.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SLReviewTestSupport.h"
#include "SLXTestSupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SL_LOAD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SL_LOAD_SANITIZED 1
#endif

using nlohmann::json;

namespace {

size_t SLLoadCount(const char* folder) {
    size_t n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (struct dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

long SLLoadStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

double SLLoadCpuSeconds() {
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// How late a thread of this process wakes from a 50 ms sleep, sampled from
// construction to Stop: the share of a reply time that is the machine's load
// on the agent rather than the agent's own work.
class SLLoadLagProbe {
public:
    SLLoadLagProbe()
        : thread_([this] {
              while (!stop_.load()) {
                  const auto t = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  lags_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count() - 0.05);
              }
          }) {}
    ~SLLoadLagProbe() { Stop(); }
    // The 99th percentile of the lags, after the sampling thread has ended.
    double Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (lags_.empty()) return 0.0;
        std::vector<double> sorted = lags_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(0.99 * double(sorted.size())))];
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<double> lags_;
    std::thread thread_;
};

// Out of descriptors: the connections limit is lowered under the process's
// limit at start (said once), accepting pauses instead of spinning while
// accept fails, the open connections are still served, and accepting
// resumes once descriptors are free again.
TEST(SLReviewLoad, OutOfDescriptors) {
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 256) GTEST_SKIP() << "descriptor limit below 256";
    std::vector<int> fillers, clients;
    struct Restore {
        struct rlimit limit;
        std::vector<int>& fillers;
        std::vector<int>& clients;
        ~Restore() {
            for (int fd : fillers) ::close(fd);
            for (int fd : clients) ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    } restore{saved, fillers, clients};
    struct rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    qvpAgentUi::Shared().Reset();
    SLReviewSettings settings = SLTestSettings();
    settings.maxConnections = 1024;
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    auto& ctx = *agent.App().Context();
    EXPECT_LE(ctx.settings.maxConnections, 256u - 16u);
    size_t said = 0;
    for (const auto& l : qvpAgentUi::Shared().Log()) said += l.text.find("MaxConnections lowered") != std::string::npos;
    EXPECT_EQ(said, 1u);
    agent.App().stopServer();
    agent.App().runServer();  // a restart keeps the lowered limit without saying it again
    ASSERT_GT(agent.Port(), 0);
    said = 0;
    for (const auto& l : qvpAgentUi::Shared().Log()) said += l.text.find("MaxConnections lowered") != std::string::npos;
    EXPECT_EQ(said, 1u);

    // The sanitizers check a type the first time they meet it, with a
    // descriptor: the paths used below are walked once beforehand.
    const char hello[] = "\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00";  // a broken ClientHello
    auto brokenHello = [&](int fd) {
        struct timeval wait = {10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char answer[64];
        return ::send(fd, hello, sizeof hello - 1, 0) == ssize_t(sizeof hello - 1) && ::recv(fd, answer, sizeof answer, 0) > 0;
    };
    auto warm = SLTestClient({"http", std::to_string(agent.Port()), "GET", "/index.html"}, 20);
    ASSERT_FALSE(warm.empty());
    EXPECT_EQ(warm[0]["status"], 200);
    // One connection made while descriptors were free.
    const int kept = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(kept, 0);
    clients.push_back(kept);
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(agent.Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(kept, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return ctx.stats.connections.load() == 1; }, std::chrono::seconds(10)));
    {
        const int once = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(once, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        EXPECT_TRUE(brokenHello(once));
        ::close(once);
    }
    // Its session gone, so that no descriptor frees up once all are taken.
    ASSERT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return ctx.stats.connections.load() == 1; }, std::chrono::seconds(10)));
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
    }
    // Every other descriptor taken; the waiting connections cannot be
    // accepted. Nothing is checked (or printed) until they are free again.
    for (;;) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        fillers.push_back(fd);
    }
    const int filledErrno = errno;
    int connected = 0;
    for (size_t i = 1; i < clients.size(); ++i)
        connected += ::connect(clients[i], reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpu = SLLoadCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    cpu = (SLLoadCpuSeconds() - cpu) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int64_t acceptedMeanwhile = ctx.stats.connections.load() - 1;
    // The open connection is still served: its TLS handshake is answered.
    const bool served = brokenHello(kept);
    for (int fd : fillers) ::close(fd);
    fillers.clear();
    ASSERT_EQ(filledErrno, EMFILE);
    ASSERT_EQ(connected, 8);
    std::printf("out of descriptors: %.0f %% of a core\n", 100 * cpu);
    EXPECT_LT(cpu, 0.25);
    EXPECT_EQ(acceptedMeanwhile, 0);
    EXPECT_TRUE(served) << "no TLS alert";

    // Descriptors free again: the waiting connections are taken.
    EXPECT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return ctx.stats.connections.load() >= 8; }, std::chrono::seconds(10)))
        << ctx.stats.connections.load();
    auto r = SLTestClient({"http", std::to_string(agent.Port()), "GET", "/index.html"}, 20);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0]["status"], 200);
}

// Queued noise images against the image budget, from several pages at once:
// every byte an image holds (text, decoded file, conversion, reply) counts
// until its reply is written, so the agent's memory stays within the budget
// and a margin. Images past the budget are refused with an empty resend list
// and the connection stays. CI runs 1 and 24 images of 1 MP on a 16 MB
// budget; QV_REVIEW_BUDGET_IMAGES ("1,24,96") runs those counts of 4-MP
// images on a 64 MB budget.
TEST(SLReviewLoad, ImageBudgetHoldsAcrossConnections) {
    std::vector<int> counts = {1, 24};
    int side = 1000;
    int64_t budget = int64_t(16) << 20;
    if (const char* env = std::getenv("QV_REVIEW_BUDGET_IMAGES")) {
        side = 2000;
        budget = int64_t(64) << 20;
        counts.clear();
        for (const char* p = env; *p;) {
            counts.push_back(std::atoi(p));
            while (*p && *p != ',') ++p;
            if (*p == ',') ++p;
        }
    }
    const std::string image = SLTestScratchFolder() + "/budget.png";
    // Noise: the PNG (and the reply) hardly compress.
    const std::string n = std::to_string(side);
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import os; from PIL import Image; "
                           "Image.frombytes('RGB', (" + n + ", " + n + "), os.urandom(3 * " + n + " * " + n + ")).save('" +
                           image + "', compress_level=1)\"")
                              .c_str()),
              0);
    const int64_t imageBytes = int64_t(std::filesystem::file_size(image));
    for (int count : counts) {
        SCOPED_TRACE(count);
        SLReviewSettings settings = SLTestSettings();
        settings.maxBufferedBytes = size_t(budget);
        qvpAgentUi::Shared().Reset();
        SLTestAgent agent(settings);
        ASSERT_GT(agent.Port(), 0);
        auto& stats = agent.App().Context()->stats;
        stats.bufferedPeak = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream("/proc/self/clear_refs") << "5";  // peak RSS from here
        const long rssBefore = SLLoadStatusKb("VmRSS:");
        const int each = std::min(count, int(settings.maxPendingImages));
        const int connections = (count + each - 1) / each;
        auto out = SLTestClient({"images", std::to_string(agent.Port()), image, std::to_string(connections),
                                 std::to_string(each), "900"},
                                1200);
        ASSERT_FALSE(out.empty());
        const json summary = out.back();
        const long peakMb = (SLLoadStatusKb("VmHWM:") - rssBefore) / 1024;
        std::printf("budget %lld MB, %d images of %lld KB on %d pages: %s; peak held %lld MB, peak RSS growth %ld MB\n",
                    static_cast<long long>(budget >> 20), count, static_cast<long long>(imageBytes >> 10), connections,
                    summary.dump().c_str(),
                    static_cast<long long>(stats.bufferedPeak.load() >> 20), peakMb);
        EXPECT_EQ(summary.value("converted", 0) + summary.value("refused", 0), connections * each) << summary.dump();
        EXPECT_EQ(summary.value("missing", -1), 0);
        EXPECT_EQ(summary.value("other", -1), 0);
        EXPECT_EQ(summary.value("alive", -1), connections);
        EXPECT_GT(summary.value("converted", 0), 0);
        // Past the budget images are refused, not queued.
        if (int64_t(count) * imageBytes > 2 * budget) { EXPECT_GT(summary.value("refused", 0), 0); }
        EXPECT_LE(stats.bufferedPeak.load(), budget + (int64_t(64) << 20));
#ifndef SL_LOAD_SANITIZED
        EXPECT_LE(peakMb, (budget >> 20) + 64);
#endif
        EXPECT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return stats.bufferedBytes.load() == 0; }, std::chrono::seconds(20)))
            << stats.bufferedBytes.load();
    }
}

// Steady pages (a status request every 0.1 s once the last is answered, an
// upload every 5 s) with never-reading, stalled and pipelining clients among
// them: no page fails,
// the status is answered at once, memory stays within the image budget and a
// margin, and the descriptors return to their number before. CI runs 20
// clients for 10 s; QV_REVIEW_STEADY="1000,60" makes the full run.
TEST(SLReviewLoad, SteadyPagesAmongHostileClients) {
    int clients = 20, seconds = 10;
    if (const char* env = std::getenv("QV_REVIEW_STEADY")) {
        clients = std::atoi(env);
        if (const char* comma = std::strchr(env, ',')) seconds = std::atoi(comma + 1);
    }
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < rlim_t(clients) + 256) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(clients) * 2 + 256);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::string image = SLTestScratchFolder() + "/steady.png";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; g = Image.linear_gradient('L').resize((128, 128)); "
                           "Image.merge('RGB', (g, g.rotate(90), g.rotate(180))).save('" + image + "', compress_level=0)\"")
                              .c_str()),
              0);
    SLReviewSettings settings = SLTestSettings();
    settings.maxBufferedBytes = 64u << 20;
    settings.maxOutgoingBytes = 256 * 1024;
    settings.maxConnections = size_t(clients) * 2 + 64;
    settings.maxLogLines = 2000;
    qvpAgentUi::Shared().Reset();
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    auto& stats = agent.App().Context()->stats;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t fds = SLLoadCount("/proc/self/fd");
    std::ofstream("/proc/self/clear_refs") << "5";
    const long rssBefore = SLLoadStatusKb("VmRSS:");

    const int processes = std::max(2, std::min(8, clients / 125));
    SLLoadLagProbe probe;
    auto out = SLTestClient({"load", "steady", std::to_string(agent.Port()), std::to_string(clients), image,
                             std::to_string(seconds), std::to_string(processes)},
                            seconds + 300);
    const double agentLag = probe.Stop();
    ASSERT_FALSE(out.empty());
    const json summary = out.back();
    // The status bound is the agent's own: on a loaded machine the time the
    // client's loop and this process's threads were late (their 99th
    // percentiles, measured during the run) comes on top.
    const double clientLag = summary["loop_lag_p99_s"].is_number() ? summary["loop_lag_p99_s"].get<double>() : 0.0;
    const double lag = std::max(0.0, clientLag) + std::max(0.0, agentLag);
    // The highest RSS since the reset above, the start figure in it.
    const long peakKb = SLLoadStatusKb("VmHWM:");
    // The image budget and 64 MB for all else (the process as it started and
    // its connections) at the full size of 1000 clients. A smaller run keeps
    // the same share per client, above the start figure and 8 MB for what
    // the first conversions and threads set up once.
    const long fullKb = long(settings.maxBufferedBytes >> 10) + 64 * 1024, baseKb = rssBefore + 8 * 1024;
    const long limitKb = baseKb + (fullKb - baseKb) * std::min(clients, 1000) / 1000;
    std::printf("steady: %d clients for %d s: %s; RSS before %ld MB, peak %ld MB (limit %ld MB), peak image bytes %lld MB, "
                "agent lag p99 %.3f s\n",
                clients, seconds, summary.dump().c_str(), rssBefore / 1024, peakKb / 1024, limitKb / 1024,
                static_cast<long long>(stats.bufferedPeak.load() >> 20), agentLag);
    EXPECT_EQ(summary.value("page_failures", -1), 0) << summary.dump();
    EXPECT_EQ(summary.value("status_missing", -1), 0);
    EXPECT_EQ(summary.value("uploads_missing", -1), 0);
    EXPECT_EQ(summary.value("unexpected", -1), 0);
    EXPECT_EQ(summary.value("uploads_answered", -1), summary.value("uploads_sent", -2));
    EXPECT_GT(summary.value("status_replies", 0), clients * seconds);
    EXPECT_EQ(summary.value("pipelined_answers", -1), summary.value("pipelined_sent", -2));
    EXPECT_EQ(summary["non_reader_closed"], summary["kinds"]["non_reader"]);
    EXPECT_EQ(summary["stalled_closed"], summary["kinds"]["stalled"]);
#ifdef SL_LOAD_SANITIZED
    EXPECT_LE(summary.value("status_p99_s", 99.0), 3.0 + lag);  // sanitizers and a shared machine
#else
    EXPECT_LE(summary.value("status_p99_s", 99.0), 0.2 + lag);
    EXPECT_LE(peakKb, limitKb);
#endif
    EXPECT_TRUE(qvpAgentUi::Shared().WaitFor(
        [&] { return stats.connections.load() == 0 && SLLoadCount("/proc/self/fd") == fds; }, std::chrono::seconds(30)))
        << "connections " << stats.connections.load() << " descriptors " << SLLoadCount("/proc/self/fd") << "/" << fds;
}

// What an open page holds between messages once it has uploaded an image
// and taken the reply: its TLS stream (the four 17 KB record buffers of
// Asio's stream and its BIO pair, OpenSSL's session of about 15 KB), the
// WebSocket and session state, and no read buffer sized for the largest
// message nor write buffer sized for the largest reply (those were 30 KB).
TEST(SLReviewLoad, OpenPagesHoldLittleBetweenMessages) {
    const std::string image = SLTestScratchFolder() + "/hold.png";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; g = Image.linear_gradient('L').resize((128, 128)); "
                           "Image.merge('RGB', (g, g.rotate(90), g.rotate(180))).save('" + image + "', compress_level=0)\"")
                              .c_str()),
              0);
    SLReviewSettings settings = SLTestSettings();
    settings.maxConnections = 512;
    qvpAgentUi::Shared().Reset();
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    auto& stats = agent.App().Context()->stats;
    auto settled = [&](int64_t connections) {
        return qvpAgentUi::Shared().WaitFor(
            [&] {
                return stats.connections.load() == connections && stats.pendingImages.load() == 0 &&
                       stats.bufferedBytes.load() == 0 && stats.conversions.load() == 0;
            },
            std::chrono::seconds(30));
    };
    // Pages that upload once each, then stay open and quiet while `open` runs.
    auto hold = [&](int pages, const std::function<void()>& open) {
        const std::string release = SLTestScratchFolder() + "/hold-release";
        std::filesystem::remove(release);
        // A guard against a hang, past the client's own waits.
        const std::string command = "timeout 600 /usr/bin/python3 '" + std::string(SL_TEST_CLIENT) + "' load hold " +
                                    std::to_string(agent.Port()) + " " + std::to_string(pages) + " '" + image + "' '" +
                                    release + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        json last;
        char line[4096];
        while (pipe && std::fgets(line, sizeof line, pipe)) {
            last = json::parse(line, nullptr, false);
            if (last.is_discarded()) std::printf("hold: %s", line);
            if (!last.is_discarded() && last.value("event", "") == "ready") {
                open();
                std::ofstream(release) << "go\n";
            }
        }
        if (pipe) ::pclose(pipe);
        return last;
    };
    // The first conversion and connections set up what stays: caches, heaps.
    json warm = hold(4, [] {});
    ASSERT_EQ(warm.value("replies", 0), 4) << warm.dump();
    ASSERT_TRUE(settled(0));
    const size_t before = SLTestHeapBytes();
    const int pages = 100;
    long perPage = -1;
    json done = hold(pages, [&] {
        if (settled(pages)) perPage = long(SLTestHeapBytes() - before) / pages;
    });
    std::printf("open pages: %ld bytes held each\n", perPage);
    EXPECT_EQ(done.value("replies", 0), pages) << done.dump();
    EXPECT_EQ(done.value("errors", -1), 0) << done.dump();
    EXPECT_GT(perPage, 0);
    EXPECT_LE(perPage, 104 * 1024);
}

TEST(SLReviewLoad, HostileClientsAndBaseline) {
    const char* env = std::getenv("QV_REVIEW_LOAD_CLIENTS");
    int clients = env ? std::atoi(env) : 56;
    std::string image = SLTestScratchFolder() + "/load.png";
    // Stored without compression, so the upload takes several 64 KB chunks;
    // smooth, so the converted reply stays within the outgoing budget.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; g = Image.linear_gradient('L'); "
                           "Image.merge('RGB', (g, Image.radial_gradient('L'), g.rotate(90))).save('" +
                           image + "', compress_level=0)\"")
                              .c_str()),
              0);
    SLReviewSettings settings = SLTestSettings();
    settings.maxFrameBytes = 256 * 1024;
    settings.maxOutgoingBytes = 64 * 1024;
    // The handshake limit closes the stalled clients; it is long, for the
    // handshakes of many clients that start at once on a loaded machine.
    settings.handshakeTimeout = 20.0;
    settings.resendDelay = 0.5;
    settings.maxBufferedBytes = 64u << 20;
    settings.maxConnections = 4096;
    settings.maxLogLines = 2000;
    qvpAgentUi::Shared().Reset();
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    auto& stats = agent.App().Context()->stats;
    // The agent's stop with nothing open: the figure of this machine, as
    // loaded as it is, that the stop in the middle of an upload below is
    // held to. Started again for the load.
    const auto idleStopAt = std::chrono::steady_clock::now();
    agent.App().stopServer();
    const double idleStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStopAt).count();
    agent.App().runServer();
    ASSERT_GT(agent.Port(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    size_t fds = SLLoadCount("/proc/self/fd"), threads = SLLoadCount("/proc/self/task");
    long rssBefore = SLLoadStatusKb("VmRSS:");
    // A new client's page before the load: the figure of this machine, as
    // loaded as it is, that the page after the load is held to.
    auto page = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = SLTestClient({"http", std::to_string(agent.Port()), "GET", "/index.html"}, 60);
        EXPECT_FALSE(r.empty());
        if (!r.empty()) {
            EXPECT_EQ(r[0]["status"], 200);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double pageBefore = page();
    // The idle stop against a figure of the same run, as loaded as the
    // machine is: a new client's page (the client's start, its handshake
    // and one request). A stop with nothing open closes the listener and
    // joins the agent's threads, about a hundredth of a page (a
    // millisecond against a tenth of a second here under the sanitizers),
    // so it stays within one page on a machine four times slower or busier,
    // where the page is slower too; a stop that waits for something (a
    // timer, a deadline, a pause of seconds) takes more than a page, and
    // fails.
    std::printf("load: the agent stopped in %.3f s idle; a page took %.3f s\n", idleStop, pageBefore);
    EXPECT_LT(idleStop, pageBefore) << "idle " << idleStop << " s, a page " << pageBefore << " s";

    auto out = SLTestClient({"load", std::to_string(agent.Port()), std::to_string(clients), image, "240"}, 300);
    ASSERT_FALSE(out.empty());
    json summary = out.back();
    std::printf("load: %d clients: %s\n", clients, summary.dump().c_str());
    EXPECT_EQ(summary.value("unfinished", -1), 0);
    EXPECT_EQ(summary.value("errors", -1), 0) << summary.dump();
    EXPECT_GT(summary.value("uploads", 0), 0);
    EXPECT_EQ(summary.value("replies", -1), summary.value("uploads", -2));
    EXPECT_EQ(summary.value("extra_replies", -1), 0);
    EXPECT_EQ(summary.value("missing_replies", -1), 0);
    EXPECT_EQ(summary["non_reader_closed"], summary["kinds"]["non_reader"]);
    EXPECT_EQ(summary["stalled_closed"], summary["kinds"]["stalled"]);

    // Back to the baseline.
    auto settled = [&] {
        return stats.connections.load() == 0 && stats.handlers.load() == 0 && stats.pendingImages.load() == 0 &&
               stats.bufferedBytes.load() == 0 && stats.timers.load() == 0 && stats.conversions.load() == 0 &&
               SLLoadCount("/proc/self/fd") == fds && SLLoadCount("/proc/self/task") == threads;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!settled() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(settled()) << "connections " << stats.connections << " handlers " << stats.handlers << " images "
                           << stats.pendingImages << " bytes " << stats.bufferedBytes << " timers " << stats.timers
                           << " fds " << SLLoadCount("/proc/self/fd") << "/" << fds << " threads "
                           << SLLoadCount("/proc/self/task") << "/" << threads;
    // Peak memory: the image buffer's budget plus a margin for the TLS
    // sessions, frame buffers and (under the sanitizers) shadow memory.
    long peakGrowthMb = (SLLoadStatusKb("VmHWM:") - rssBefore) / 1024;
    std::printf("load: peak memory growth %ld MB\n", peakGrowthMb);
    EXPECT_LT(peakGrowthMb, long(settings.maxBufferedBytes >> 20) + 768);

    // A new client is served as it was before the load: nothing the load
    // left behind slows it (a page's time is mostly the client starting).
    const double pageAfter = page();
    std::printf("load: a page %.2f s before the load, %.2f s after\n", pageBefore, pageAfter);
    EXPECT_LT(pageAfter, 5 * pageBefore);

    // Shutdown in the middle of an upload does not wait for it: the stop
    // takes what the idle stop took and at most 5 s more for the one
    // session it shuts (about a hundredth of a second here), so a stop that
    // waits for the upload (the client waits 8 s) or for anything else 5 s
    // fails at any speed. The connection is closed under the client while
    // it waits, and its closing ping finds no agent.
    const json steps = json::array({{{"send", R"({"request":"SendImageInfo","viewId":1,"sequence":1,"totalNumber":3})"}},
                                    {{"send", R"({"request":"SendImageData","sequence":1,"sendId":0,"data":"AAAA"})"}},
                                    {{"wait", 8}}});
    std::vector<json> slowOut;
    std::thread slow([&] { slowOut = SLTestClient({"ws", std::to_string(agent.Port()), "/SL", steps.dump()}); });
    ASSERT_TRUE(
        qvpAgentUi::Shared().WaitFor([&] { return stats.pendingImages.load() == 1; }, std::chrono::seconds(120)));
    const auto stopAt = std::chrono::steady_clock::now();
    agent.App().stopServer();
    const double uploadStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
    std::printf("load: the agent stopped in %.3f s idle, %.3f s in the middle of an upload\n", idleStop, uploadStop);
    // The idle stop is held to bounds of its own (the page above, and
    // 10 s, which guards a hang), so that a stop that waits for something
    // whatever is open (and makes the comparison below pass by waiting as
    // long in both) fails: it took about a millisecond here under the
    // sanitizers with the machine building (the stop in the middle of an
    // upload about 20 ms).
    EXPECT_LT(idleStop, 10.0) << "idle " << idleStop << " s";
    EXPECT_LT(uploadStop - idleStop, 5.0)
        << "idle " << idleStop << " s, in the middle of an upload " << uploadStop << " s";
    EXPECT_EQ(stats.pendingImages.load(), 0);
    EXPECT_EQ(stats.connections.load(), 0);
    slow.join();
    ASSERT_FALSE(slowOut.empty());
    EXPECT_EQ(slowOut.front().value("event", ""), "open") << json(slowOut).dump();
    EXPECT_FALSE(SLTestAlive(slowOut)) << json(slowOut).dump();
}

}  // namespace
