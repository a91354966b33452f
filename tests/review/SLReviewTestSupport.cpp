/*
 * Helpers that prepare a scratch system for the tests and look into the agent from outside. Static
 * initialisers set the resources and register a test environment, which writes the display list
 * and points QORVEL_DISPLAYS at it before the first test runs. Most file helpers build paths under
 * the folder from SLXTestScratch(), so the displays, frameworks, version file and identity share
 * one tree. The client helper runs a Python process to its end and turns its output into JSON,
 * which the frame and alive helpers then read.
 */
#include "SLReviewTestSupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The test
// is nested because a preprocessor without __has_feature could not parse the call on the same
// line.
#define SL_SUPPORT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SL_SUPPORT_ASAN 1
#endif
#ifdef SL_SUPPORT_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "SLXTestSupport.h"
#include "ColorConverterController.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpSystemLog.h"

namespace fs = std::filesystem;

namespace {
// Makes one shell word in single quotes. A quote inside closes the word, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string SLTestQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}
// The agent's resources for every test of the program.
const bool kSLTestResources = [] {
    qvpSetApplicationResources(SL_REVIEW_RESOURCES);
    return true;
}();

// The displays the loaded framework sees are fixed for the process, so they
// are set before anything asks for them: two side by side, with a display
// profile of Debian's icc-profiles-free (a plain gamma curve, which the
// engine inverts; colord's parametric curves it does not).
std::string SLTestMakeDisplays() {
    std::string folder = SLXTestScratch() + "/profiles";
    fs::create_directories(folder);
    std::string profile = folder + "/Display.icc";
    std::error_code ec;
    // With the error code given, a failed copy does not throw; the profile's name then reads as
    // "?" in SLTestDisplayProfileName.
    fs::copy_file("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", profile, fs::copy_options::overwrite_existing, ec);
    qvpPlist root = qvpPlist::MakeDictionary();
    qvpPlist array = qvpPlist::MakeArray();
    for (int i = 0; i < 2; ++i) {
        SLXTestEDIDSpec s;
        s.name = "PA272W";
        s.serialText = i == 0 ? "R1" : "R2";
        // Ids start at 1 and the second display begins at x = 1920, where the first ends. Both
        // share name and profile, so the serial text is what differs in their EDIDs.
        array.GetArray().push_back(SLXTestDisplay(uint32_t(i + 1), i * 1920.0, 0, 1920, 1080, SLXTestEDID(s), profile));
    }
    root.Set("Displays", array);
    std::string path = SLXTestScratch() + "/review-displays.plist";
    qvpWriteFileAtomic(path, qvpPlistToXML(root));
    ::setenv("QORVEL_DISPLAYS", path.c_str(), 1);
    return path;
}
// Made once the whole program is initialised (the scratch folder too).
class SLTestDisplaysEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SLTestMakeDisplays(); }
};
::testing::Environment* const kSLTestDisplaysEnv = ::testing::AddGlobalTestEnvironment(new SLTestDisplaysEnvironment);
std::string SLTestProfilePath() { return SLXTestScratch() + "/profiles/Display.icc"; }
}  // namespace

std::vector<nlohmann::json> SLTestClient(const std::vector<std::string>& args, double timeoutSeconds) {
    // A WebSocket session keeps its own bounds: the opening handshake's
    // 60 s, each step's wait, and 60 s for the closing ping.
    double bound = timeoutSeconds;
    // For "ws" the fourth argument holds the session's steps as JSON. Text that does not parse
    // adds nothing to the bound.
    if (args.size() >= 4 && args[0] == "ws") {
        const nlohmann::json steps = nlohmann::json::parse(args[3], nullptr, false);
        double session = 60 + 60;
        if (steps.is_array())
            for (const auto& step : steps)
                for (const char* key : {"wait", "recv", "quiet"})
                    if (step.is_object() && step.contains(key) && step[key].is_number()) session += step[key].get<double>();
        // Steps waiting 5 s and 10 s give 120 + 15 = 135 s, which replaces a default of 60; the
        // command below is then stopped after 195 s.
        bound = std::max(bound, session);
    }
    // The limit stops a client that hangs, not one that is slow: the client's
    // own bound, and a minute for the interpreter to start and for a loaded
    // machine.
    std::string command = "timeout " + std::to_string(int(std::ceil(bound)) + 60) + " /usr/bin/python3 " +
                          SLTestQuote(SL_TEST_CLIENT);
    for (const std::string& a : args) command += " " + SLTestQuote(a);
    // Error output joins the same stream, so a Python traceback shows up as "text" events in the
    // result.
    command += " 2>&1";
    std::vector<nlohmann::json> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts, while a final newline adds no empty entry:
        // for "a\n" start becomes 2, the size, and the loop ends.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded())
            lines.push_back({{"event", "text"}, {"text", line}});
        else
            lines.push_back(j);
        start = end + 1;
    }
    return lines;
}

std::vector<nlohmann::json> SLTestFrames(const std::vector<nlohmann::json>& output) {
    std::vector<nlohmann::json> frames;
    for (const auto& o : output)
        if (o.value("event", "") == "frame") frames.push_back(o);
    return frames;
}

bool SLTestAlive(const std::vector<nlohmann::json>& output) {
    // Only the last line decides, so anything printed after the "alive" event makes this false.
    return !output.empty() && output.back().value("event", "") == "alive";
}

SLTestSyslog::SLTestSyslog() : shared_(std::make_shared<Shared>()) {
    // The sink holds its own reference to the shared lines and not this object, so a copy of it
    // still running after the destructor writes to live memory.
    auto shared = shared_;
    qvpSetSystemLogSink([shared](const std::string& line) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->lines.push_back(line);
    });
}

SLTestSyslog::~SLTestSyslog() { qvpSetSystemLogSink(nullptr); }

std::vector<std::string> SLTestSyslog::Lines() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->lines;
}

size_t SLTestSyslog::Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    size_t n = 0;
    // Counts whole lines equal to the text, not lines that contain it.
    for (const std::string& l : shared_->lines) n += l == line;
    return n;
}

long SLTestStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

const std::string& SLTestDisplayProfileName() {
    // Worked out once and kept for the process. The first call must come after the environment has
    // copied the profile, or "?" stays for good.
    static const std::string name = [] {
        std::vector<uint8_t> bytes;
        std::string text;
        if (!qvpReadWholeFile(SLTestProfilePath(), bytes) || !SLProfileDescription(bytes, text)) text = "?";
        return text;
    }();
    return name;
}

const std::string& SLTestScratchFolder() { return SLXTestScratch(); }

void SLTestInstallFrameworks(bool install) {
    std::error_code ec;
    for (auto [name, library] : {std::pair<const char*, const char*>{"SLXMonInfo", SLX_MONINFO_LIBRARY},
                                 {"SLXUtils", SLX_UTILS_LIBRARY}}) {
        std::string folder = SLXTestScratch() + "/root/Library/Frameworks/" + name + ".framework";
        // Clearing first lets an install be repeated, since create_symlink fails on an existing
        // name. The link is removed, not the library it points to.
        fs::remove_all(folder, ec);
        if (install) {
            fs::create_directories(folder);
            fs::create_symlink(library, folder + "/" + name);
        }
    }
}

void SLTestSetInstalledVersion(const std::string& version) {
    std::string folder = SLXTestScratch() + "/root/Library/Application Support/Tarvo HNL/Solvane Zuvevur";
    std::error_code ec;
    // The old file goes first, so a failed write cannot leave an earlier version behind.
    // ASSERT_TRUE below needs a void function and returns from this one only, not from the calling
    // test.
    fs::remove(folder + "/InstallVer.plist", ec);
    if (version.empty()) return;
    fs::create_directories(folder);
    qvpPlist root = qvpPlist::MakeDictionary();
    root.Set("CFBundleVersion", qvpPlist::String(version));
    ASSERT_TRUE(qvpWriteFileAtomic(folder + "/InstallVer.plist", qvpPlistToXML(root)));
}

void SLTestSetCalibratorInstalled(bool installed) {
    std::string app = SLXTestScratch() + "/root/Applications/Solvane Zuvevur/Solvane Zuvevur";
    std::error_code ec;
    fs::remove_all(app, ec);
    if (installed) {
        fs::create_directories(app);
        std::ofstream(app + "/ZE Darizeruri.dad") << "";
    }
}

SLReviewSettings SLTestSettings(int firstPort, int lastPort) {
    SLReviewSettings s;
    s.firstPort = firstPort;
    s.lastPort = lastPort;
    s.identityPassphrase = "review tests";
    s.identityPath = SLXTestScratch() + "/identity/Identity.p12";
    return s;
}

SLTestAgent::SLTestAgent(const SLReviewSettings& settings) {
    qvpSetApplicationResources(SL_REVIEW_RESOURCES);
    app_ = std::make_unique<agent::AppDelegate>(settings);
    app_->applicationDidFinishLaunching();
}

SLTestAgent::~SLTestAgent() {
    // The agent is told to terminate while the object still exists, and only then destroyed.
    app_->applicationWillTerminate();
    app_.reset();
}

// Gives 0 both without a server and with one that is not running, so 0 means no port to connect
// to.
int SLTestAgent::Port() { return app_->httpServer() && app_->httpServer()->IsRunning() ? app_->httpServer()->Port() : 0; }

size_t SLTestHeapBytes() {
#ifdef SL_SUPPORT_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    // The C library counts blocks it maps directly, usually the large ones, in hblkhd and not in
    // uordblks, so both are needed to see big image buffers.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}
