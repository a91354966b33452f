// A bounded load run: many concurrent TLS WebSocket clients, valid uploads
// mixed with hostile clients. The agent stays up, every complete upload gets
// one reply, and connections, images, timers, threads and descriptors return
// to their baseline. The full run (500+ clients) is made by hand with
// QV_REVIEW_LOAD_CLIENTS; CI runs the smaller default.
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "SLReviewTestSupport.h"
#include "SLXTestSupport.h"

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
    settings.handshakeTimeout = 2.0;
    settings.resendDelay = 0.5;
    settings.maxBufferedBytes = 64u << 20;
    settings.maxConnections = 4096;
    settings.maxLogLines = 2000;
    qvpAgentUi::Shared().Reset();
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    auto& stats = agent.App().Context()->stats;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    size_t fds = SLLoadCount("/proc/self/fd"), threads = SLLoadCount("/proc/self/task");
    long rssBefore = SLLoadStatusKb("VmRSS:");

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

    // A new client is served within 5 s.
    auto t0 = std::chrono::steady_clock::now();
    auto r = SLTestClient({"http", std::to_string(agent.Port()), "GET", "/index.html"}, 10);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0]["status"], 200);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);

    // Shutdown in the middle of an upload, within 5 s.
    std::thread slow([&] {
        SLTestClient({"ws", std::to_string(agent.Port()), "/SL",
                      json::array({{{"send", R"({"request":"SendImageInfo","viewId":1,"sequence":1,"totalNumber":3})"}},
                                   {{"send", R"({"request":"SendImageData","sequence":1,"sendId":0,"data":"AAAA"})"}},
                                   {{"wait", 8}}})
                          .dump()},
                     20);
    });
    ASSERT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return stats.pendingImages.load() == 1; }, std::chrono::seconds(10)));
    t0 = std::chrono::steady_clock::now();
    agent.App().stopServer();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    EXPECT_EQ(stats.pendingImages.load(), 0);
    EXPECT_EQ(stats.connections.load(), 0);
    slow.join();
}

}  // namespace
