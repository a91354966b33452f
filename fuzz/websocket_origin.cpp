// The "Host" and "Origin" values of a WebSocket upgrade as a browser page or
// any other client may send them, judged against the agent's settings. The
// first byte holds flags (1: a Host is sent, 2: an Origin is sent, 4: the
// agent also listens beyond loopback), the next two the agent's port; the
// rest is lines: the Host, the Origin, then the allowed origins.
//   - A missing Host and Origin pass; the Host is judged before the Origin.
//   - An accepted Host is well formed, and a loopback name on loopback only.
//   - The verdict does not change with the case of the Origin nor with that
//     of the allowed origins, and an accepted Origin is one of them or of the
//     agent's own, in the same letters but for case.
//   - Adding the Origin to the allowed ones lets it pass.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "SLReviewSettings.h"
#include "SLWebServer.h"

namespace {

std::string Cased(std::string text, bool upper) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        c = char(upper ? std::toupper(u) : std::tolower(u));
    }
    return text;
}

bool SameButCase(const std::string& a, const std::string& b) { return Cased(a, false) == Cased(b, false); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const int port = (data[1] << 8 | data[2]) % 65535 + 1;
    std::vector<std::string> lines(1);
    for (size_t i = 3; i < size; ++i) {
        if (data[i] == '\n') {
            if (lines.size() == 10) break;
            lines.emplace_back();
        } else {
            lines.back().push_back(char(data[i]));
        }
    }
    lines.resize(std::max<size_t>(lines.size(), 2));

    SLReviewSettings settings;
    if (flags & 4) settings.bindAddresses = {"0.0.0.0"};
    settings.allowedOrigins.assign(lines.begin() + 2, lines.end());
    const std::string p = std::to_string(port);
    const std::vector<std::string> own = {"https://localhost:" + p, "https://127.0.0.1:" + p, "https://[::1]:" + p};
    const std::optional<std::string> host = (flags & 1) ? std::optional<std::string>(lines[0]) : std::nullopt;
    const std::optional<std::string> origin = (flags & 2) ? std::optional<std::string>(lines[1]) : std::nullopt;

    const SLOriginVerdict verdict = SLCheckHostAndOrigin(host, origin, settings, own);
    if (!host && !origin && verdict != SLOriginVerdict::Allowed) std::abort();

    std::string name;
    const bool hostOk = !host || SLHostIsWellFormed(*host, &name);
    if (host && verdict != SLOriginVerdict::BadHost) {
        if (!hostOk) std::abort();
        if (settings.LoopbackOnly() && name != "localhost" && name != "[::1]" && name.compare(0, 4, "127.") != 0)
            std::abort();
    }
    if (verdict == SLOriginVerdict::BadHost) {
        // The Host alone decides: no Origin changes it.
        if (SLCheckHostAndOrigin(host, std::nullopt, settings, own) != SLOriginVerdict::BadHost) std::abort();
        return 0;
    }
    if (!origin) {
        if (verdict != SLOriginVerdict::Allowed) std::abort();
        return 0;
    }

    // Case does not matter, on either side.
    SLReviewSettings flipped = settings;
    for (std::string& a : flipped.allowedOrigins) a = Cased(a, data[2] & 1);
    for (bool upper : {false, true})
        if (SLCheckHostAndOrigin(host, Cased(*origin, upper), flipped, own) != verdict) std::abort();

    const bool listed = std::any_of(own.begin(), own.end(), [&](const std::string& a) { return SameButCase(a, *origin); }) ||
                        std::any_of(settings.allowedOrigins.begin(), settings.allowedOrigins.end(),
                                    [&](const std::string& a) { return SameButCase(a, *origin); });
    if ((verdict == SLOriginVerdict::Allowed) != listed) std::abort();

    SLReviewSettings more = settings;
    more.allowedOrigins.push_back(*origin);
    if (SLCheckHostAndOrigin(host, origin, more, own) != SLOriginVerdict::Allowed) std::abort();
    return 0;
}
