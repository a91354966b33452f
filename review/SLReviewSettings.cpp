#include "SLReviewSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <sys/stat.h>

#include "SLXSettingsStores.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

namespace {

std::string SLSettingsNumberText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// A value of the file that is no value of its key: named with the file, the
// key and the value; the agent does not start on defaults in its place.
void SLSettingsFault(const std::string& path, const std::string& why, std::vector<std::string>* faults) {
    if (faults) faults->push_back("the settings file \"" + path + "\" holds a value that is no setting (" + why + ")");
}

// A number of the file, read by the one number reader (SLXRuleNumber) as
// text or as a plist number alike; a whole number for a count, a port or a
// size. A flag ("DebugLog") may also be a plist boolean.
template <class T>
void SLSettingsRead(const std::string& path, const qvpPlist& root, const char* key, T& value, double lo, double hi,
                    std::vector<std::string>* faults) {
    const qvpPlist* v = root.Find(key);
    if (!v) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (v->GetType() == qvpPlistType::Boolean) {
            value = v->GetBoolean();
            return;
        }
    }
    constexpr bool whole = std::is_integral_v<T>;
    const std::string what = (whole ? "whole number from " : "number from ") + SLSettingsNumberText(lo) + " to " +
                             SLSettingsNumberText(hi);
    const SLXNumberRule rule{key, false, lo, hi, what.c_str()};
    std::string why;
    std::optional<double> d = SLXRuleNumber(rule, *v, &why);
    if (d && whole && *d != std::floor(*d)) {
        why = std::string("its \"") + key + "\" holds no " + what + ": " + SLSettingsNumberText(*d);
        d.reset();
    }
    if (!d) return SLSettingsFault(path, why, faults);
    value = static_cast<T>(*d);
}

void SLSettingsReadTexts(const std::string& path, const qvpPlist& root, const char* key,
                         std::vector<std::string>& out, std::vector<std::string>* faults) {
    const qvpPlist* v = root.Find(key);
    if (!v) return;
    if (!v->IsArray()) return SLSettingsFault(path, std::string("its \"") + key + "\" holds no list", faults);
    for (const qvpPlist& e : v->GetArray())
        if (e.IsString() && !e.GetString().empty()) out.push_back(e.GetString());
}

}  // namespace

std::string SLReviewDataFolder() { return qvpUserPath("Library/Application Support/SolvaneVarivod-Orvista"); }

SLReviewSettings SLReadReviewSettingsFile(const std::string& path, std::vector<std::string>* problems,
                                          std::vector<std::string>* faults) {
    SLReviewSettings s;
    // Only a file that is not there (nor its folder) gives the defaults: one
    // that is there but cannot be read, or is no dictionary of settings, is
    // a fault, never taken for missing.
    const auto unreadable = [&](const std::string& why) {
        if (faults) faults->push_back("the settings file \"" + path + "\" cannot be read (" + why + ")");
        return s;
    };
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return s;
        return unreadable(std::strerror(error));
    }
    // A folder, or a pipe that would hold the reader until someone writes.
    if (S_ISDIR(st.st_mode)) return unreadable(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return unreadable("it is no regular file");
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes)) return unreadable(std::strerror(errno));
    qvpPlist root;
    std::string error;
    if (!qvpPlistParse(bytes.data(), bytes.size(), root, &error)) return unreadable(SLXStoresDamaged() + ": " + error);
    if (!root.IsDictionary()) return unreadable(SLXStoresDamaged());
    SLSettingsRead(path, root, "FirstPort", s.firstPort, 1, 65535, faults);
    SLSettingsRead(path, root, "LastPort", s.lastPort, 1, 65535, faults);
    SLSettingsRead(path, root, "StatusPeriod", s.statusPeriod, 0.01, 86400, faults);
    SLSettingsRead(path, root, "ResendDelay", s.resendDelay, 0.01, 3600, faults);
    SLSettingsRead(path, root, "HandshakeTimeout", s.handshakeTimeout, 0.05, 3600, faults);
    SLSettingsRead(path, root, "IdleTimeout", s.idleTimeout, 0.05, 86400, faults);
    SLSettingsRead(path, root, "MaxFrameBytes", s.maxFrameBytes, 1024, 1ull << 30, faults);
    SLSettingsRead(path, root, "MaxChunksPerImage", s.maxChunksPerImage, 1, 1 << 20, faults);
    SLSettingsRead(path, root, "MaxImageBytes", s.maxImageBytes, 1024, 1ull << 34, faults);
    SLSettingsRead(path, root, "MaxPendingImages", s.maxPendingImages, 1, 1 << 16, faults);
    SLSettingsRead(path, root, "MaxConnections", s.maxConnections, 1, 1 << 20, faults);
    SLSettingsRead(path, root, "MaxBufferedBytes", s.maxBufferedBytes, 1024, 1ull << 36, faults);
    SLSettingsRead(path, root, "MaxPixels", s.maxPixels, 1, 1e12, faults);
    SLSettingsRead(path, root, "MaxOutgoingBytes", s.maxOutgoingBytes, 1024, 1ull << 34, faults);
    SLSettingsRead(path, root, "ConversionThreads", s.conversionThreads, 1, 64, faults);
    SLSettingsRead(path, root, "NetworkThreads", s.networkThreads, 1, 64, faults);
    SLSettingsRead(path, root, "MaxLogLines", s.maxLogLines, 1, 1e7, faults);
    SLSettingsRead(path, root, "DebugLog", s.debugLog, 0, 1, faults);
    SLSettingsRead(path, root, "PollInterval", s.pollInterval, 0.01, 3600, faults);
    SLSettingsRead(path, root, "LaunchGrace", s.launchGrace, 0, 3600, faults);
    SLSettingsReadTexts(path, root, "BindAddresses", s.bindAddresses, faults);
    SLSettingsReadTexts(path, root, "AllowedOrigins", s.allowedOrigins, faults);
    if (const qvpPlist* p = root.Find("IdentityPassphrase"); p && p->IsString()) s.identityPassphrase = p->GetString();
    if (const qvpPlist* p = root.Find("IdentityPath"); p && p->IsString()) s.identityPath = p->GetString();
    if (const qvpPlist* p = root.Find("AlertAnswer")) {
        if (p->IsString() && (p->GetString() == "Relaunch" || p->GetString() == "Cancel"))
            s.alertAnswer = p->GetString();
        else
            SLSettingsFault(path, "its \"AlertAnswer\" holds neither \"Relaunch\" nor \"Cancel\"", faults);
    }
    if (s.lastPort < s.firstPort) {
        if (problems) problems->push_back("Setting \"LastPort\" below \"FirstPort\": one port is tried");
        s.lastPort = s.firstPort;
    }
    return s;
}

SLReviewSettings SLReadReviewSettings(std::vector<std::string>* problems, std::vector<std::string>* faults) {
    const char* env = std::getenv("QORVEL_AGENT_SETTINGS");
    std::string path = env && *env ? std::string(env) : SLReviewDataFolder() + "/Settings.plist";
    return SLReadReviewSettingsFile(path, problems, faults);
}
