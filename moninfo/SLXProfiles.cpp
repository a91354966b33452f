/*
 * Finds the file of a display's current colour profile and reads the name the profile gives
 * itself. SLXDisplayProfilePath asks the display backend for a location and has
 * SLXDecodeProfileLocation turn it into a plain path, which SLXProfileDescription can then open.
 * The tag factory registered on first use is the one piece of state shared between calls.
 */
#include "SLXProfiles.h"

#include <mutex>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "System/qvFileStream.h"
#include "Utilities/qvException.h"

namespace {
int SLXProfilesHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string SLXDecodeProfileLocation(const std::string& location) {
    // A path ends at a NUL: a location holding one names no file.
    if (location.find('\0') != std::string::npos) return std::string();
    if (location.rfind("file://", 0) != 0) return location;
    std::string path = location.substr(7);
    if (path.rfind("localhost/", 0) == 0) path = path.substr(9);
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands, so "100%" survives.
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = SLXProfilesHexDigit(path[i + 1]), lo = SLXProfilesHexDigit(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                if (hi == 0 && lo == 0) return std::string();
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

bool SLXProfileDescription(const std::string& path, std::string& description) {
    static std::once_flag registered;
    // Registration has to precede the first profile read; call_once makes concurrent first callers
    // wait for it.
    std::call_once(registered,
                   [] { qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance()); });
    try {
        qvFileStreamPtr stream = qvFileStream::Open(qvPath(path));
        if (stream.IsEmpty()) return false;
        qvICCProfilePtr profile = qvICCProfile::Create(stream, true);
        const qvICCProfile& constProfile = *profile;
        qvICCConstTagPtr tag = constProfile.GetTag(qvICCSignature("desc"));
        const qvICCStringTag* text = tag ? dynamic_cast<const qvICCStringTag*>(tag.Get()) : nullptr;
        if (!text) return false;
        description = text->GetString();
        while (!description.empty() && description.back() == '\0') description.pop_back();
        return true;
    } catch (const qvException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool SLXDisplayProfilePath(qvpDisplayID display, std::string& path) {
    std::string location;
    if (!qvpDisplays()->ProfilePath(display, location)) return false;
    path = SLXDecodeProfileLocation(location);
    return !path.empty();
}
