// Helpers of the review-agent tests: the Python client, captured system-log
// lines, the monitor framework installed under the scratch system root, and
// an agent started in this process.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AgentShell.h"
#include "SLReviewSettings.h"

// Runs review_client.py with the arguments; one JSON value per output line.
// timeoutSeconds is the longest the client takes by its own bounds (a
// WebSocket session's are taken from its steps, when longer); it is stopped
// only well past that.
std::vector<nlohmann::json> SLTestClient(const std::vector<std::string>& args, double timeoutSeconds = 60);
// The frames a WebSocket client saw (events "frame"), and whether it ended alive.
std::vector<nlohmann::json> SLTestFrames(const std::vector<nlohmann::json>& output);
bool SLTestAlive(const std::vector<nlohmann::json>& output);

// The bytes the process's allocations hold now (the sanitizer's count under
// AddressSanitizer, else the C library's).
size_t SLTestHeapBytes();

// System-log lines of this process from now on.
class SLTestSyslog {
public:
    SLTestSyslog();
    ~SLTestSyslog();
    std::vector<std::string> Lines();
    size_t Count(const std::string& line);

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Shared> shared_;
};

// A figure of this process's /proc status ("VmRSS:", "VmHWM:"), in kB.
long SLTestStatusKb(const char* key);

// The description of the main display's profile.
const std::string& SLTestDisplayProfileName();
// The scratch folder of the program (HOME and the system root lie inside).
const std::string& SLTestScratchFolder();
// Puts SLXMonInfo (and SLXUtils) where the agent looks for them, or removes them.
void SLTestInstallFrameworks(bool install);
// Writes the installed-version file (an empty text removes it).
void SLTestSetInstalledVersion(const std::string& version);
// Makes the calibrator application present or absent.
void SLTestSetCalibratorInstalled(bool installed);

// Settings for tests: ports from the given range, short periods where asked.
SLReviewSettings SLTestSettings(int firstPort = 6001, int lastPort = 6010);

// An agent started in this process on the settings' ports.
class SLTestAgent {
public:
    explicit SLTestAgent(const SLReviewSettings& settings);
    ~SLTestAgent();
    agent::AppDelegate& App() { return *app_; }
    int Port();

private:
    std::unique_ptr<agent::AppDelegate> app_;
};
