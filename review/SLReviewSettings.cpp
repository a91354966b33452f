#include "SLReviewSettings.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>

#include "SLXSettingsStores.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpPlistSlipNotes.h"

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
    const SLXNumberRule rule{key, whole ? SLXNumberKind::Whole : SLXNumberKind::Any, lo, hi, what.c_str()};
    std::string why;
    const std::optional<double> d = SLXRuleNumber(rule, *v, &why);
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

// The rule each setting is read by: a number within its range, a list of
// texts, a text (a secret one is never shown in a note), or one of two
// answers, the first when none is set.
struct SLSettingRange {
    double lo, hi;
};
struct SLSettingTexts {};
struct SLSettingText {
    bool secret;
};
struct SLSettingAnswer {
    const char* first;
    const char* second;
};

// The agent's settings, each with its key and its rule, in the order they
// are read: the one list of the keys the file may hold. The reader reads
// each of them, and a key of the file that is none of them is noted.
template <class Settings, class Visit>
void SLReviewSettingsTable(Settings& s, Visit&& visit) {
    visit("FirstPort", s.firstPort, SLSettingRange{1, 65535});
    visit("LastPort", s.lastPort, SLSettingRange{1, 65535});
    visit("StatusPeriod", s.statusPeriod, SLSettingRange{0.01, 86400});
    visit("ResendDelay", s.resendDelay, SLSettingRange{0.01, 3600});
    visit("HandshakeTimeout", s.handshakeTimeout, SLSettingRange{0.05, 3600});
    visit("IdleTimeout", s.idleTimeout, SLSettingRange{0.05, 86400});
    visit("MaxFrameBytes", s.maxFrameBytes, SLSettingRange{1024, double(1ull << 30)});
    visit("MaxChunksPerImage", s.maxChunksPerImage, SLSettingRange{1, 1 << 20});
    visit("MaxImageBytes", s.maxImageBytes, SLSettingRange{1024, double(1ull << 34)});
    visit("MaxPendingImages", s.maxPendingImages, SLSettingRange{1, 1 << 16});
    visit("MaxConnections", s.maxConnections, SLSettingRange{1, 1 << 20});
    visit("MaxBufferedBytes", s.maxBufferedBytes, SLSettingRange{1024, double(1ull << 36)});
    visit("MaxPixels", s.maxPixels, SLSettingRange{1, 1e12});
    visit("MaxOutgoingBytes", s.maxOutgoingBytes, SLSettingRange{1024, double(1ull << 34)});
    visit("ConversionThreads", s.conversionThreads, SLSettingRange{1, 64});
    visit("NetworkThreads", s.networkThreads, SLSettingRange{1, 64});
    visit("MaxLogLines", s.maxLogLines, SLSettingRange{1, 1e7});
    visit("DebugLog", s.debugLog, SLSettingRange{0, 1});
    visit("PollInterval", s.pollInterval, SLSettingRange{0.01, 3600});
    visit("LaunchGrace", s.launchGrace, SLSettingRange{0, 3600});
    visit("BindAddresses", s.bindAddresses, SLSettingTexts{});
    visit("AllowedOrigins", s.allowedOrigins, SLSettingTexts{});
    visit("IdentityPassphrase", s.identityPassphrase, SLSettingText{true});
    visit("IdentityPath", s.identityPath, SLSettingText{false});
    visit("AlertAnswer", s.alertAnswer, SLSettingAnswer{"Relaunch", "Cancel"});
}

template <class T>
void SLSettingsReadOne(const std::string& path, const qvpPlist& root, const char* key, T& value,
                       SLSettingRange range, std::vector<std::string>* faults) {
    SLSettingsRead(path, root, key, value, range.lo, range.hi, faults);
}

void SLSettingsReadOne(const std::string& path, const qvpPlist& root, const char* key,
                       std::vector<std::string>& value, SLSettingTexts, std::vector<std::string>* faults) {
    SLSettingsReadTexts(path, root, key, value, faults);
}

void SLSettingsReadOne(const std::string&, const qvpPlist& root, const char* key, std::string& value, SLSettingText,
                       std::vector<std::string>*) {
    if (const qvpPlist* p = root.Find(key); p && p->IsString()) value = p->GetString();
}

void SLSettingsReadOne(const std::string& path, const qvpPlist& root, const char* key, std::string& value,
                       SLSettingAnswer answer, std::vector<std::string>* faults) {
    const qvpPlist* p = root.Find(key);
    if (!p) return;
    if (p->IsString() && (p->GetString() == answer.first || p->GetString() == answer.second))
        value = p->GetString();
    else
        SLSettingsFault(path, std::string("its \"") + key + "\" holds neither \"" + answer.first + "\" nor \"" +
                                  answer.second + "\"",
                        faults);
}

// A setting's value as a note says it.
template <class T>
std::string SLSettingsValueText(const T& value, SLSettingRange) {
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else
        return SLSettingsNumberText(double(value));
}

std::string SLSettingsValueText(const std::vector<std::string>& value, SLSettingTexts) {
    if (value.empty()) return "none";
    std::string text;
    for (const std::string& t : value) text += (text.empty() ? "" : ", ") + SLXStoresValueText(qvpPlist::String(t));
    return text;
}

std::string SLSettingsValueText(const std::string& value, SLSettingText rule) {
    if (value.empty()) return "none";
    return rule.secret ? "a text that is not shown" : SLXStoresValueText(qvpPlist::String(value));
}

std::string SLSettingsValueText(const std::string& value, SLSettingAnswer answer) {
    return "\"" + (value.empty() ? std::string(answer.first) : value) + "\"";
}

// The keys of the file that no setting has (a later release's, or a
// misspelling: "maxConnections", "MaxConnections "), each a note naming the
// file, by the rule every settings file's keys are told by (SLXUnknownKeys):
// one that differs from a setting's key only in case or blanks names that
// setting and the value that applies in its place, as the file holds it or
// its default. A note, never a stop: a later release's file may hold keys
// this one does not know.
void SLSettingsUnknownKeys(const std::string& path, const qvpPlist& root, const SLReviewSettings& s,
                           std::vector<std::string>& notes) {
    std::vector<std::string> keys;
    SLReviewSettingsTable(s, [&keys](const char* name, const auto&, auto) { keys.emplace_back(name); });
    const auto reads = [&](const std::string& key, const qvpPlist*) {
        std::optional<std::string> text;
        SLReviewSettingsTable(s, [&](const char* name, const auto& held, auto rule) {
            if (key != name) return;
            // The setting's own value, read again: one that is no setting
            // is said as such (the file's reader stops on it).
            std::remove_const_t<std::remove_reference_t<decltype(held)>> reread = held;
            std::vector<std::string> fault;
            SLSettingsReadOne(path, root, name, reread, rule, &fault);
            if (fault.empty()) text = SLSettingsValueText(held, rule);
        });
        return text;
    };
    for (const std::string& note : SLXUnknownKeys(root, keys, reads))
        notes.push_back("the settings file \"" + path + "\" holds a key that no setting has: " + note);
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
    // Read as the stores are read (SLXStoreRead): a folder, or a pipe that
    // would hold the reader until someone writes, cannot be.
    qvpPlist root;
    std::string why;
    switch (SLXStoreRead(path, root, &why)) {
    case SLXStoreReadResult::Missing: return s;
    case SLXStoreReadResult::Unreadable: return unreadable(why);
    // Named with what is wrong and where; nothing keeps it aside.
    case SLXStoreReadResult::Unparsable: return unreadable(why + "; it is left as it is, for its owner to mend");
    case SLXStoreReadResult::Loaded:
    case SLXStoreReadResult::NoSetting: break;
    }
    // A slip of form its owner made is read past, and said once a run.
    if (problems)
        for (const qvpFileSlip& kept : qvpTakeFileSlips(path))
            problems->push_back(qvpFileSlipNote("\"" + path + "\"", kept.slip.line, kept.slip.what));
    SLReviewSettingsTable(s, [&](const char* key, auto& value, auto rule) {
        SLSettingsReadOne(path, root, key, value, rule, faults);
    });
    if (problems) SLSettingsUnknownKeys(path, root, s, *problems);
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
