// The portal client's outside inputs. The first byte picks one, the rest is
// it:
//   0 an address (HTTPToolParseURL): an accepted one is an https address
//     whose parts, written out again, parse to the same parts;
//   1 a login reply (HTTPToolSessionFromReply): a session identifier comes
//     only from a JSON object's "id" text and holds no control character;
//   2 "PortalSetting.plist" in a scratch home: a file that loads gives
//     values in their ranges, one that does not gives the defaults.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "HTTPTool.h"
#include "SLXSettingsStores.h"
#include "qvFuzzScratch.h"
#include "qvpPlistSlipNotes.h"

namespace {

struct PortalFuzzHome {
    qvFuzzScratch home{"qv_portal_fuzz"};
    std::string folder;
    PortalFuzzHome() {
        ::setenv("HOME", home.path.c_str(), 1);
        // The user's folders (XDG) follow the scratch home.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) ::unsetenv(v);
        folder = SLXSettingsFolder();
        if (folder.empty()) std::abort();
    }
};

void Address(const std::string& url) {
    HTTPToolURL parts;
    if (HTTPToolParseURL(url, parts)) return;
    const bool portOk = !parts.port.empty() && parts.port[0] != '0' && parts.port.size() <= 5 &&
                        parts.port.find_first_not_of("0123456789") == std::string::npos &&
                        std::stoi(parts.port) <= 65535;
    if (parts.host.empty() || !portOk || parts.target.empty() || parts.target[0] != '/' ||
        parts.target.find('#') != std::string::npos)
        std::abort();
    std::string scheme = url.substr(0, url.find("://"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme != "https") std::abort();
    const std::string again = "https://" + (parts.ipv6 ? "[" + parts.host + "]" : parts.host) + ":" + parts.port +
                              parts.target;
    HTTPToolURL second;
    if (HTTPToolParseURL(again, second) || second.host != parts.host || second.port != parts.port ||
        second.target != parts.target || second.ipv6 != parts.ipv6)
        std::abort();
}

void LoginReply(const std::string& reply) {
    const std::optional<std::string> session = HTTPToolSessionFromReply(reply);
    if (!session) return;
    const std::string prefix = "session_id ";
    if (session->compare(0, prefix.size(), prefix) != 0 ||
        std::any_of(session->begin(), session->end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        std::abort();
    const nlohmann::json object = nlohmann::json::parse(reply, nullptr, false);
    if (!object.is_object() || !object.contains("id") || !object["id"].is_string() ||
        object["id"].get<std::string>() != session->substr(prefix.size()))
        std::abort();
}

void Settings(const uint8_t* data, size_t size) {
    static PortalFuzzHome home;
    home.home.Write(home.folder + "/PortalSetting.plist", data, size);
    HTTPToolSettings settings;
    std::string error;
    if (!HTTPToolSettings::Load(settings, error)) {
        const HTTPToolSettings defaults;
        if (error.empty() || settings.userName != defaults.userName || settings.caFile != defaults.caFile ||
            settings.timeoutSeconds != defaults.timeoutSeconds || settings.maxReplyBytes != defaults.maxReplyBytes)
            std::abort();
        return;
    }
    if (!(settings.timeoutSeconds >= 0.01 && settings.timeoutSeconds <= 3600 &&
          settings.transferLimitSeconds >= 0.01 && settings.transferLimitSeconds <= 86400 &&
          settings.maxReplyBytes >= 1024 && settings.maxReplyBytes <= (1ull << 32)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned which = 0;
    if (!qvFuzzSelect(data, size, 3, which)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    switch (which) {
    case 0: Address(text); break;
    case 1: LoginReply(text); break;
    default: Settings(data, size); break;
    }
    // The slips an input's settings file held are let go with it.
    qvpForgetFileSlips();
    return 0;
}
