#include "SLReviewSettings.h"

#include <cstdlib>
#include <sys/stat.h>

#include "qvpPaths.h"
#include "qvpPlist.h"

namespace {

bool SLSettingsNumber(const qvpPlist* v, double& out) {
    if (!v) return false;
    switch (v->GetType()) {
    case qvpPlistType::Integer: out = static_cast<double>(v->GetInteger()); return true;
    case qvpPlistType::Real: out = v->GetReal(); return true;
    case qvpPlistType::Boolean: out = v->GetBoolean() ? 1 : 0; return true;
    default: return false;
    }
}

template <class T>
void SLSettingsRead(const qvpPlist& root, const char* key, T& value, double lo, double hi,
                    std::vector<std::string>* problems) {
    const qvpPlist* v = root.Find(key);
    if (!v) return;
    double d = 0;
    if (!SLSettingsNumber(v, d) || !(d >= lo && d <= hi)) {
        if (problems) problems->push_back(std::string("Setting \"") + key + "\" ignored: not a number in range");
        return;
    }
    value = static_cast<T>(d);
}

void SLSettingsReadTexts(const qvpPlist& root, const char* key, std::vector<std::string>& out,
                         std::vector<std::string>* problems) {
    const qvpPlist* v = root.Find(key);
    if (!v) return;
    if (!v->IsArray()) {
        if (problems) problems->push_back(std::string("Setting \"") + key + "\" ignored: not an array");
        return;
    }
    for (const qvpPlist& e : v->GetArray())
        if (e.IsString() && !e.GetString().empty()) out.push_back(e.GetString());
}

}  // namespace

std::string SLReviewDataFolder() { return qvpUserPath("Library/Application Support/SolvaneVarivod-Orvista"); }

SLReviewSettings SLReadReviewSettingsFile(const std::string& path, std::vector<std::string>* problems) {
    SLReviewSettings s;
    std::vector<uint8_t> bytes;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    qvpPlist root;
    std::string error;
    if (!qvpReadWholeFile(path, bytes) || !qvpPlistParse(bytes.data(), bytes.size(), root, &error) ||
        !root.IsDictionary()) {
        if (problems) problems->push_back("Settings file \"" + path + "\" cannot be read: " + error);
        return s;
    }
    SLSettingsRead(root, "FirstPort", s.firstPort, 1, 65535, problems);
    SLSettingsRead(root, "LastPort", s.lastPort, 1, 65535, problems);
    SLSettingsRead(root, "StatusPeriod", s.statusPeriod, 0.01, 86400, problems);
    SLSettingsRead(root, "ResendDelay", s.resendDelay, 0.01, 3600, problems);
    SLSettingsRead(root, "HandshakeTimeout", s.handshakeTimeout, 0.05, 3600, problems);
    SLSettingsRead(root, "IdleTimeout", s.idleTimeout, 0.05, 86400, problems);
    SLSettingsRead(root, "MaxFrameBytes", s.maxFrameBytes, 1024, 1ull << 30, problems);
    SLSettingsRead(root, "MaxChunksPerImage", s.maxChunksPerImage, 1, 1 << 20, problems);
    SLSettingsRead(root, "MaxImageBytes", s.maxImageBytes, 1024, 1ull << 34, problems);
    SLSettingsRead(root, "MaxPendingImages", s.maxPendingImages, 1, 1 << 16, problems);
    SLSettingsRead(root, "MaxConnections", s.maxConnections, 1, 1 << 20, problems);
    SLSettingsRead(root, "MaxBufferedBytes", s.maxBufferedBytes, 1024, 1ull << 36, problems);
    SLSettingsRead(root, "MaxPixels", s.maxPixels, 1, 1e12, problems);
    SLSettingsRead(root, "MaxOutgoingBytes", s.maxOutgoingBytes, 1024, 1ull << 34, problems);
    SLSettingsRead(root, "ConversionThreads", s.conversionThreads, 1, 64, problems);
    SLSettingsRead(root, "NetworkThreads", s.networkThreads, 1, 64, problems);
    SLSettingsRead(root, "MaxLogLines", s.maxLogLines, 1, 1e7, problems);
    SLSettingsRead(root, "DebugLog", s.debugLog, 0, 1, problems);
    SLSettingsRead(root, "PollInterval", s.pollInterval, 0.01, 3600, problems);
    SLSettingsRead(root, "LaunchGrace", s.launchGrace, 0, 3600, problems);
    SLSettingsReadTexts(root, "BindAddresses", s.bindAddresses, problems);
    SLSettingsReadTexts(root, "AllowedOrigins", s.allowedOrigins, problems);
    if (const qvpPlist* p = root.Find("IdentityPassphrase"); p && p->IsString()) s.identityPassphrase = p->GetString();
    if (const qvpPlist* p = root.Find("IdentityPath"); p && p->IsString()) s.identityPath = p->GetString();
    if (const qvpPlist* p = root.Find("AlertAnswer")) {
        if (p->IsString() && (p->GetString() == "Relaunch" || p->GetString() == "Cancel"))
            s.alertAnswer = p->GetString();
        else if (problems)
            problems->push_back("Setting \"AlertAnswer\" ignored: neither \"Relaunch\" nor \"Cancel\"");
    }
    if (s.lastPort < s.firstPort) {
        if (problems) problems->push_back("Setting \"LastPort\" below \"FirstPort\": one port is tried");
        s.lastPort = s.firstPort;
    }
    return s;
}

SLReviewSettings SLReadReviewSettings(std::vector<std::string>* problems) {
    const char* env = std::getenv("QORVEL_AGENT_SETTINGS");
    std::string path = env && *env ? std::string(env) : SLReviewDataFolder() + "/Settings.plist";
    return SLReadReviewSettingsFile(path, problems);
}
