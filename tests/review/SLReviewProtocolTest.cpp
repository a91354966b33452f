// The review protocol through a client the project did not write (Debian's
// python3-websockets), on the real monitor-information framework with
// fixture settings; and the copy of its monitor records.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "SLBase64.h"
#include "SLReviewLog.h"
#include "SLReviewTestSupport.h"
#include "SLXTestSupport.h"
#include "SLWebSocket.h"
#include "Utilities/qvException.h"
#include "qvpPlist.h"

using nlohmann::json;

namespace {



std::string SLNowText(int64_t offset) {
    time_t t = std::time(nullptr) + offset;
    struct tm l;
    localtime_r(&t, &l);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &l);
    return text;
}

class SLReviewProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        SLXTestClearStores();
        SLTestInstallFrameworks(true);
        SLTestSetCalibratorInstalled(true);
        SLTestSetInstalledVersion("9.0.2");
    }
    void TearDown() override { SLTestInstallFrameworks(false); }

    // A designated record for display R1 / R2, calibrated or not.
    void Record(const std::string& serial, bool calibrated, int64_t life = 86400) {
        SLXTestSaveRecord(SLXTestRecord("RIR_PA272W_" + serial, {{"Cali", calibrated ? "1" : "0"},
                                                                 {"Prof", SLTestDisplayProfileName()},
                                                                 {"LstC", SLNowText(-60)},
                                                                 {"Life", std::to_string(life)}}));
        SLXTestSetCalibratedMark("RIR_PA272W_" + serial, calibrated ? "1" : "0");
    }
    // Opens "/SL", sends the steps, returns what the client saw.
    std::vector<json> Session(SLTestAgent& agent, const json& steps) {
        return SLTestClient({"ws", std::to_string(agent.Port()), "/SL", steps.dump()});
    }
};

TEST_F(SLReviewProtocol, FirstStatusMessageForEachCode) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* framework;  // "none", "utils" (no "HasSLX"), "moninfo"
        int code;
    };
    std::vector<Case> cases = {
        {"no framework", [] {}, "none", 2},
        {"framework without HasSLX", [] {}, "utils", 2},
        {"no calibrator", [] { SLTestSetCalibratorInstalled(false); }, "moninfo", 2},
        {"suite 8.5.1", [] { SLTestSetInstalledVersion("8.5.1"); }, "moninfo", 7},
        {"no designated monitor", [] {}, "moninfo", 3},
        {"first monitor uncalibrated", [this] { Record("R1", false); Record("R2", true); }, "moninfo", 4},
    };
    SLTestAgent agent(SLTestSettings());
    ASSERT_GT(agent.Port(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SLXTestClearStores();
        SLTestSetCalibratorInstalled(true);
        SLTestSetInstalledVersion("9.0.2");
        c.setup();
        std::string path = std::string(c.framework) == "none" ? SLXTestScratch() + "/root/Library/Frameworks/Missing.framework"
                           : std::string(c.framework) == "utils" ? std::string(SLX_UTILS_LIBRARY)
                                                                  : std::string(SLX_MONINFO_LIBRARY);
        auto access = std::make_shared<SLXAccess>(path);
        agent.App().Context()->access = [access]() -> SLXAccess& { return *access; };
        auto out = Session(agent, json::array({{{"recv", 60}}, {{"quiet", 0.3}}}));
        auto frames = SLTestFrames(out);
        ASSERT_EQ(frames.size(), 1u) << json(out).dump();
        json m = json::parse(frames[0]["frame"].get<std::string>());
        EXPECT_EQ(m["request"], "GetCalibrationStatus");
        EXPECT_EQ(m["CalibrationStatus"], c.code);
        EXPECT_FALSE(m.contains("ExpiryTime"));
        EXPECT_DOUBLE_EQ(m["SLVersion"].get<double>(), c.code == 7 ? 8.0 : 9.0);
        EXPECT_TRUE(SLTestAlive(out));
    }
}

TEST_F(SLReviewProtocol, CalibratedStatusRequestsAndTimerPush) {
    SLXTestSetSystemSetting("lightSource", "2");
    Record("R1", true, 2 * 86400);
    Record("R2", true, 86400);  // the least time left of the calibrated records
    SLReviewSettings settings = SLTestSettings();
    settings.statusPeriod = 0.4;
    SLTestAgent agent(settings);
    auto access = std::make_shared<SLXAccess>(SLX_MONINFO_LIBRARY);
    agent.App().Context()->access = [access]() -> SLXAccess& { return *access; };
    SLTestSyslog syslog;
    time_t before = std::time(nullptr);
    // First message at opening; then a request is always answered; then the
    // record loses its calibration and the next pass pushes code 4.
    auto out = Session(agent, json::array({{{"recv", 60}},
                                           {{"send", R"({"request":"GetCalibrationStatus"})"}},
                                           {{"recv", 60}},
                                           {{"wait", 0.2}},
                                           {{"send", "{\"request\":\"Nope\"}"}},
                                           {{"send", "[1,2]"}},
                                           {{"send", "this is not JSON"}},
                                           {{"send", "{\"request\":"}},
                                           {{"send", "\"text\""}},
                                           {{"send", R"({"request":"CreateSocket","pageTitle":"t"})"}},
                                           {{"wait", 0.3}}}));
    time_t after = std::time(nullptr);
    auto frames = SLTestFrames(out);
    ASSERT_EQ(frames.size(), 2u) << json(out).dump();
    for (const auto& f : frames) {
        json m = json::parse(f["frame"].get<std::string>());
        EXPECT_EQ(m["CalibrationStatus"], 0);
        EXPECT_DOUBLE_EQ(m["SLVersion"].get<double>(), 9.0);
        EXPECT_EQ(m["ProfileName"], SLTestDisplayProfileName());
        EXPECT_EQ(m["LightSource"], 2);
        // Real UTC: about now + 86,400 - 60 seconds.
        std::string expiry = m["ExpiryTime"];
        struct tm u = {};
        ASSERT_NE(strptime(expiry.c_str(), "%Y-%m-%dT%H:%M:%SZ", &u), nullptr) << expiry;
        time_t t = timegm(&u);
        EXPECT_GE(t, before + 86400 - 60 - 2);
        EXPECT_LE(t, after + 86400 - 60 + 2);
    }
    EXPECT_TRUE(SLTestAlive(out));
    // Bad, non-object and unknown frames: the first kind is logged exactly.
    EXPECT_EQ(syslog.Count("Error- didReceiveMessage - deserialized JSON object failed."), 2u);

    // The timer's pass pushes a change without a request.
    ASSERT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return agent.App().Context()->stats.handlers.load() == 0; },
                                             std::chrono::seconds(30)));
    auto pushed = std::async(std::launch::async, [&] {
        return Session(agent, json::array({{{"recv", 60}}, {{"recv", 60}}}));
    });
    // Once the page is open and its first pass is over, the record changes.
    auto& stats = agent.App().Context()->stats;
    ASSERT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return stats.handlers.load() == 1 && stats.poolTasks.load() == 0; },
                                             std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Record("R1", false);
    auto out2 = pushed.get();
    auto frames2 = SLTestFrames(out2);
    ASSERT_EQ(frames2.size(), 2u) << json(out2).dump();
    EXPECT_EQ(json::parse(frames2[0]["frame"].get<std::string>())["CalibrationStatus"], 0);
    json changed = json::parse(frames2[1]["frame"].get<std::string>());
    EXPECT_EQ(changed["CalibrationStatus"], 4);
    EXPECT_FALSE(changed.contains("ExpiryTime"));
}

// Request heads sent in one write: every response in order, then a close;
// never a request dropped, a second Host believed, or the page script served
// without its address under another spelling of its path.
TEST(SLReviewHttp, RequestHeadsInOneWrite) {
    SLTestAgent agent(SLTestSettings());
    ASSERT_GT(agent.Port(), 0);
    const std::string p = std::to_string(agent.Port());
    const std::string host = "Host: localhost:" + p + "\r\n";
    auto get = [&](const std::string& target, const std::string& more = "") {
        return "GET " + target + " HTTP/1.1\r\n" + host + more;
    };
    const std::string close = "Connection: close\r\n\r\n";
    const std::string url = "wss://localhost:" + p + "/SL";
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> statuses;
        bool scriptLast;  // the last response is the page script with its address
    };
    std::vector<Case> cases = {
        {"two requests", get("/index.html") + "\r\n" + get("/SLXAccessTest.js") + close, {200, 200}, true},
        {"three, the middle one a 404", get("/index.html") + "\r\n" + get("/none.html") + "\r\n" +
                                            get("/SLXAccessTest.js") + close, {200, 404, 200}, true},
        {"second Host", get("/index.html", "Host: evil.example\r\n") + "\r\n", {400}, false},
        {"second Content-Length", get("/index.html", "Content-Length: 0\r\nContent-Length: 0\r\n") + "\r\n", {400}, false},
        {"second Transfer-Encoding", get("/index.html", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
                                         "\r\n0\r\n\r\n", {400}, false},
        {"Transfer-Encoding xchunked", get("/index.html", "Transfer-Encoding: xchunked\r\n") + "\r\n", {400}, false},
        {"double slash", get("//SLXAccessTest.js") + close, {200}, true},
        {"percent-encoded letter", get("/%53LXAccessTest.js") + close, {200}, true},
        {"dot segment", get("/./SLXAccessTest.js") + close, {200}, true},
        {"dot segments and slashes", get("/.//./%2e/SLXAccessTest.js") + close, {200}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = SLTestClient({"pipeline", p, c.text, "15"}, 30);
        ASSERT_FALSE(out.empty());
        ASSERT_EQ(out.back().value("event", ""), "end") << json(out).dump();
        EXPECT_EQ(out.back()["how"], "closed") << json(out).dump();
        std::vector<int> statuses;
        for (size_t i = 0; i + 1 < out.size(); ++i) statuses.push_back(out[i].value("status", 0));
        EXPECT_EQ(statuses, c.statuses) << json(out).dump();
        if (c.scriptLast && out.size() >= 2) {
            std::string body = out[out.size() - 2].value("body", "");
            EXPECT_NE(body.find(url), std::string::npos) << body.substr(0, 300);
            EXPECT_EQ(body.find("%%WEBSOCKET_URL%%"), std::string::npos);
        }
    }
}

// A close frame is answered with its own code when the code is one, and
// with 1002 (protocol error) when it is not.
TEST(SLReviewHttp, CloseCodes) {
    SLTestAgent agent(SLTestSettings());
    ASSERT_GT(agent.Port(), 0);
    const std::vector<std::pair<int, int>> cases = {
        {1000, 1000}, {3000, 3000}, {4999, 4999}, {5000, 1002}, {65535, 1002}, {999, 1002}, {1005, 1002},
    };
    for (auto [sent, answered] : cases) {
        auto out = SLTestClient({"close", std::to_string(agent.Port()), std::to_string(sent)}, 30);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back().value("answered", json()), answered) << sent << ": " << json(out).dump();
    }
    // The agent serves on.
    auto r = SLTestClient({"http", std::to_string(agent.Port()), "GET", "/index.html"}, 20);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0]["status"], 200);
}

// A connection the agent failed drains (reads what its peer still sends
// after the FIN, so that the close frame is not lost to a reset) without
// holding a place among MaxConnections: with as many connections as places
// that sent the head of a message above the limit and send on after their
// 1009, a page is still served. The drains have a cap of their own (a
// quarter of MaxConnections, at least one); the connections over it are
// closed at once. With one place, the one connection drains in it: a
// draining connection counted among MaxConnections would leave the page
// none.
TEST(SLReviewHttp, DrainingConnectionsHoldNoPlace) {
    for (const int places : {8, 1}) {
        SCOPED_TRACE(std::to_string(places) + " places");
        const int drains = std::max(1, places / 4);
        SLReviewSettings settings = SLTestSettings();
        settings.maxConnections = size_t(places);
        SLTestAgent agent(settings);
        ASSERT_GT(agent.Port(), 0);
        auto& stats = agent.App().Context()->stats;
        const std::string port = std::to_string(agent.Port());
        const std::string release = SLTestScratchFolder() + "/trickle-release";
        std::remove(release.c_str());
        const std::string command = "timeout 120 /usr/bin/python3 '" + std::string(SL_TEST_CLIENT) + "' trickle " +
                                    port + " " + std::to_string(places) + " '" + release + "' 60 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<json> answered, page;
        int64_t draining = -1;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            const json j = json::parse(line, nullptr, false);
            if (j.is_discarded()) std::printf("trickle: %s", line);
            if (j.is_discarded() || !j.is_object()) continue;
            if (j.value("event", "") == "answered") answered.push_back(j);
            if (j.value("event", "") == "ready") {
                // Every failed connection has its FIN and sends on.
                page = SLTestClient({"http", port, "GET", "/index.html"}, 20);
                draining = stats.draining.load();
                std::ofstream(release) << "go\n";
            }
        }
        ::pclose(pipe);
        ASSERT_EQ(answered.size(), size_t(places)) << json(answered).dump();
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(page[0].value("status", 0), 200) << json(page).dump();
        EXPECT_LE(draining, drains);
        // The drained connections have their 1009 whatever their peers sent.
        int answered1009 = 0;
        for (const json& a : answered) answered1009 += a.value("code", json()) == 1009;
        EXPECT_GE(answered1009, drains) << json(answered).dump();
        EXPECT_TRUE(qvpAgentUi::Shared().WaitFor(
            [&] { return stats.connections.load() == 0 && stats.draining.load() == 0; }, std::chrono::seconds(30)))
            << stats.connections.load() << " connections, " << stats.draining.load() << " draining";
    }
}

// Lines per connection and per image, not per frame: a page's hundred
// status requests and an upload's chunks add none unless DebugLog is on.
TEST_F(SLReviewProtocol, NoLinePerFrameUnlessDebugLog) {
    SLTestAgent agent(SLTestSettings());
    ASSERT_GT(agent.Port(), 0);
    json steps = json::array({{{"recv", 60}}});
    for (int i = 0; i < 100; ++i) steps.push_back({{"send", R"({"request":"GetCalibrationStatus"})"}});
    steps.push_back({{"send", R"({"request":"SendImageInfo","viewId":1,"sequence":1,"totalNumber":40})"}});
    for (int i = 1; i < 40; ++i)
        steps.push_back({{"send", json({{"request", "SendImageData"}, {"sequence", 1}, {"sendId", i}, {"data", "AAAA"}}).dump()}});
    steps.push_back({{"quiet", 0.5}});
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        SLSetDebugLog(debug);
        SLTestSyslog syslog;
        auto out = Session(agent, steps);
        SLSetDebugLog(false);
        EXPECT_TRUE(SLTestAlive(out)) << json(out).dump();
        const size_t lines = syslog.Lines().size();
        if (debug)
            EXPECT_GE(lines, 140u);
        else
            EXPECT_LE(lines, 30u);
    }
}

// A conversion that holds every image until it is opened: image work that
// takes as long as a test needs.
class SLProtocolHeldConversion : public SLColorConversion {
public:
    void Convert(const SLRasterImage& source, const std::vector<uint8_t>&, const std::vector<uint8_t>&,
                 SLRasterImage& destination) override {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(120), [this] { return open_; });
        if (source.model != SLColourModel::RGB) throw qvException(1, "not RGB", QV_HERE);
        destination = source;
        destination.iccProfile.clear();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A new page's first status comes at once while a page's images wait for
// the conversion pool.
TEST_F(SLReviewProtocol, StatusNotBehindQueuedConversions) {
    const int images = 24;
    SLReviewSettings settings = SLTestSettings();
    settings.maxPendingImages = images;
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    auto held = std::make_shared<SLProtocolHeldConversion>();
    agent.App().Context()->conversion = held;
    auto access = std::make_shared<SLXAccess>(SLX_MONINFO_LIBRARY);
    agent.App().Context()->access = [access]() -> SLXAccess& { return *access; };

    SLRasterImage picture;
    picture.width = 64;
    picture.height = 64;
    picture.pixels.assign(64 * 64 * 3, 0x80);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(SLEncodePNG(picture, {}, png, error)) << error;
    std::string text;
    for (char c : SLBase64Encode(png.data(), png.size()))
        if (c != '\r' && c != '\n') text.push_back(c);
    // The first status of a page, open to frame, in seconds.
    auto firstStatus = [&](std::vector<double>& latencies) {
        auto out = Session(agent, json::array({{{"recv", 60}}}));
        ASSERT_GE(out.size(), 2u) << json(out).dump();
        ASSERT_EQ(out[0]["event"], "open");
        ASSERT_EQ(out[1]["event"], "frame") << json(out).dump();
        latencies.push_back(out[1]["t"].get<double>() - out[0]["t"].get<double>());
    };
    // The same with nothing queued, under the machine's load of the moment:
    // the bound below is on the time the queued conversions add.
    std::vector<double> baseline;
    for (int i = 0; i < 10; ++i) {
        firstStatus(baseline);
        if (HasFatalFailure()) return;
    }
    // The second slowest of ten: a first page's one-time set-up is no load.
    std::sort(baseline.begin(), baseline.end());
    const double quiet = baseline[8];

    json steps = json::array();
    for (int i = 1; i <= images; ++i) {
        steps.push_back({{"send", json({{"request", "SendImageInfo"}, {"viewId", i}, {"sequence", i}, {"totalNumber", 1}}).dump()}});
        steps.push_back({{"send", json({{"request", "SendImageData"}, {"sequence", i}, {"sendId", 0},
                                         {"data", "data:image/png;base64," + text}}).dump()}});
    }
    // The first status (sent at the opening, ahead of any reply), then the replies.
    for (int i = 0; i <= images; ++i) steps.push_back({{"recv", 120}});
    auto busy = std::async(std::launch::async, [&] { return Session(agent, steps); });
    auto& stats = agent.App().Context()->stats;
    ASSERT_TRUE(qvpAgentUi::Shared().WaitFor([&] { return stats.conversions.load() == images; }, std::chrono::seconds(60)))
        << stats.conversions.load();

    std::vector<double> latencies;
    for (int i = 0; i < 30; ++i) {
        firstStatus(latencies);
        if (HasFatalFailure()) {
            held->Open();
            busy.wait();
            return;
        }
    }
    held->Open();
    std::sort(latencies.begin(), latencies.end());
    std::printf("first status behind %d conversions: median %.3f s, p99 %.3f s (nothing queued: p90 %.3f s)\n",
                images, latencies[15], latencies[28], quiet);
    EXPECT_LE(latencies[28], 0.2 + quiet);

    // The held images are all answered afterwards.
    auto out = busy.get();
    int replies = 0;
    for (const auto& f : SLTestFrames(out))
        replies += json::parse(f["frame"].get<std::string>())["request"] == "SendImageData";
    EXPECT_EQ(replies, images) << json(out).dump().substr(0, 2000);
}

// The status pass over records that a framework answers in its own order:
// the first monitor is the one farthest left, then highest; its profile name,
// even an empty one, is what the status sends.
TEST(SLReviewRecords, StatusPassTakesTheFirstMonitorByLeftThenTop) {
    struct Monitor {
        int16_t left, top;
        int32_t calibrated;
        const char* profileName;
    };
    auto pass = [](const std::vector<Monitor>& monitors) {
        std::vector<MonitorInfo9_t> records(monitors.size());
        std::memset(records.data(), 0, records.size() * sizeof(MonitorInfo9_t));
        for (size_t i = 0; i < monitors.size(); ++i) {
            std::snprintf(records[i].identifier, sizeof records[i].identifier, "RIR_PA272W_R%u", static_cast<unsigned>(i));
            std::strncpy(records[i].profileName, monitors[i].profileName, sizeof records[i].profileName);
            records[i].left = monitors[i].left;
            records[i].top = monitors[i].top;
            records[i].right = static_cast<int16_t>(monitors[i].left + 1920);
            records[i].bottom = static_cast<int16_t>(monitors[i].top + 1080);
            records[i].calibrated = monitors[i].calibrated;
            records[i].secondsLeft = monitors[i].calibrated ? 3600 : 0;
        }
        const std::string path = SLXTestScratch() + "/records.bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(records.data(), sizeof(MonitorInfo9_t), records.size(), f);
            std::fclose(f);
        }
        ::setenv("SLX_TEST_RECORDS", path.c_str(), 1);
        SLXAccess access(SLX_RECORDS_FRAMEWORK);
        SLStatusReading r = SLReadCalibrationStatus(access, 9.0, static_cast<int>(monitors.size()));
        ::unsetenv("SLX_TEST_RECORDS");
        return r;
    };
    // Above and to the right, then below and to the left, then at the top left.
    SLStatusReading r = pass({{1920, -1080, 0, "Other"}, {0, 600, 0, "Lower"}, {0, 0, 1, ""}});
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(r.profileName.has_value());
    EXPECT_EQ(*r.profileName, "EmptyProfileName");
    ASSERT_EQ(r.monitors.size(), 3u);
    EXPECT_EQ(r.monitors[1].top, 600);
    EXPECT_EQ(r.monitors[2].left, 1920);
    // The same with the lower left one first: not calibrated, so code 4.
    r = pass({{0, 0, 0, "Upper"}, {0, 600, 1, "Lower"}});
    EXPECT_EQ(r.code, 4);
    r = pass({{0, 600, 0, "Lower"}, {0, 0, 1, "Upper"}});
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(r.profileName.has_value());
    EXPECT_EQ(*r.profileName, "Upper");
}

TEST(SLReviewRecords, HandMadeRecordDecodedAtEveryOffset) {
    uint8_t record[696] = {};
    std::memcpy(record, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);  // 32 characters, no NUL
    std::memcpy(record + 32, "type", 4);
    // Profile name empty; profile path filled to its last byte.
    std::memset(record + 128, 'p', 512);
    int16_t edges[4] = {-1080, -32768, 32767, -1};  // top, left, bottom, right
    std::memcpy(record + 640, edges, 8);
    int32_t bpp = 30, calibrated = 1;
    std::memcpy(record + 648, &bpp, 4);
    std::memcpy(record + 680, &calibrated, 4);
    uint64_t left = (uint64_t(1) << 31) + 5;
    std::memcpy(record + 688, &left, 8);
    // The record at every byte offset of a larger buffer.
    for (size_t offset = 0; offset < 8; ++offset) {
        std::vector<uint8_t> buffer(696 + 8, 0xEE);
        std::memcpy(buffer.data() + offset, record, 696);
        SLXMonitorInfo m = SLXMonitorInfo::FromRecord(buffer.data() + offset);
        EXPECT_EQ(m.mon_identifier, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
        EXPECT_EQ(m.mon_type, "");
        EXPECT_EQ(m.profile_name, "EmptyProfileName");
        EXPECT_EQ(m.profile_path, std::string(512, 'p'));
        EXPECT_EQ(m.global_bounds.x, -32768);
        EXPECT_EQ(m.global_bounds.y, -1080);
        EXPECT_EQ(m.global_bounds.width, -1 + 32768);
        EXPECT_EQ(m.global_bounds.height, 32767 + 1080);
        EXPECT_EQ(m.bits_per_pixel, 30);
        EXPECT_EQ(m.calibrated, 1);
        EXPECT_EQ(m.calibrated_seconds_remaining, left);
    }
    uint8_t empty[696] = {};
    SLXMonitorInfo e = SLXMonitorInfo::FromRecord(empty);
    EXPECT_EQ(e.mon_identifier, "EmptyMonitorIdentifier");
    EXPECT_EQ(e.profile_path, "EmptyProfilePath");
    EXPECT_EQ(SLExpiryTimeString(int64_t(left)), "2038-01-19T03:14:13Z");
    EXPECT_EQ(SLExpiryTimeString(INT64_MAX), "9999-12-31T23:59:59Z");
    EXPECT_EQ(SLVersionNumber("9.0.2"), 9);
    EXPECT_EQ(SLVersionNumber("8.5.1"), 8);
    EXPECT_EQ(SLVersionNumber("x"), 0);
}

}  // namespace
