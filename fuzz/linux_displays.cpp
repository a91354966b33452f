// The Linux displays as /sys/class/drm shows them, built in a scratch tree
// from the input: one connector's EDID, its backlight's "brightness" and
// "max_brightness" files, the record file of profile assignments
// ("DisplayProfiles.plist"), the connector's status and the value of the X
// root window's _ICC_PROFILE atom, each a part with a 16-bit length. The
// first byte's bits leave out the backlight (bit 0) and the status (bit 1),
// and give the atom 32-bit items (bit 2) or bytes left unread (bit 3). The connector scan reads the EDID's preferred timing
// and image size, the backlight's numbers and the EDID identity; the profile
// path comes from the record file or is made from the EDID's primaries.
// Assigning the EDID profile removes the record's entry, so the path reads
// back as the EDID profile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvFuzzScratch.h"
#include "qvpDisplay.h"
#include "qvpDisplayProfiles.h"
#include "qvpPlist.h"

namespace {

const qvFuzzScratch& LinuxDisplaysScratch() {
    static const qvFuzzScratch scratch("linux_displays");
    static const bool cache = [] { return setenv("XDG_CACHE_HOME", scratch.path.c_str(), 1) == 0; }();
    if (!cache) std::abort();
    return scratch;
}

void LinuxDisplaysFile(const qvFuzzScratch& scratch, const std::string& file, const std::string& bytes) {
    scratch.Write(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qvFuzzScratch& scratch = LinuxDisplaysScratch();
    if (size < 1 || size > (1u << 16)) return 0;
    const unsigned flags = data[0];
    ++data;
    --size;
    std::string edid, brightness, maximum, record, status = "connected\n";
    qvFuzzPart(data, size, edid);
    qvFuzzPart(data, size, brightness);
    qvFuzzPart(data, size, maximum);
    qvFuzzPart(data, size, record);
    if (flags & 2) qvFuzzPart(data, size, status);
    std::string atom;
    qvFuzzPart(data, size, atom);
    std::vector<uint8_t> atomProfile;
    if (qvpXAtomProfile(flags & 4 ? 32 : 8, reinterpret_cast<const unsigned char*>(atom.data()), atom.size(),
                        flags & 8 ? 1 : 0, atomProfile) &&
        (atomProfile.size() < 128 || std::string(atomProfile.begin(), atomProfile.end()) != atom))
        std::abort();

    std::error_code ignored;
    std::filesystem::remove_all(scratch.path + "/drm", ignored);
    std::filesystem::remove_all(scratch.path + "/qorvel", ignored);
    const std::string connector = scratch.path + "/drm/card0-DP-1";
    std::filesystem::create_directories(connector + "/intel_backlight");
    LinuxDisplaysFile(scratch, connector + "/edid", edid);
    LinuxDisplaysFile(scratch, connector + "/status", status);
    if (!(flags & 1)) {
        LinuxDisplaysFile(scratch, connector + "/intel_backlight/brightness", brightness);
        LinuxDisplaysFile(scratch, connector + "/intel_backlight/max_brightness", maximum);
    }
    const std::string recordFile = scratch.path + "/DisplayProfiles.plist";
    LinuxDisplaysFile(scratch, recordFile, record);

    const std::vector<uint8_t> bytes(edid.begin(), edid.end());
    qvpEDIDIdentity identity;
    const bool isEDID = qvpEDIDIdentityOf(bytes, identity);
    if (isEDID && (identity.maker.size() != 3 || identity.name.size() > 13 || identity.serial.size() > 13))
        std::abort();

    auto displays = qvpMakeLinuxDisplays(scratch.path + "/drm", qvpRecordAssignments(recordFile));
    std::vector<qvpDisplayID> ids;
    if (displays->ActiveDisplays(8, ids) != 0) std::abort();
    // A connector is listed when it is connected and has 128 bytes of EDID.
    if (ids.size() != ((status.rfind("connected", 0) == 0 && edid.size() >= 128) ? 1u : 0u)) std::abort();
    for (qvpDisplayID id : ids) {
        qvpDisplayBounds bounds;
        if (!displays->Bounds(id, bounds) || bounds.width < 0 || bounds.width > 4095 || bounds.height < 0 ||
            bounds.height > 4095)
            std::abort();
        qvpPlist mode, info;
        displays->CurrentMode(id, mode);
        if (!displays->InfoDictionary(id, info)) std::abort();
        float level = -1.0f;
        if (displays->GetBrightnessParameter(id, level) && !(level >= 0.0f && level <= 1.0f)) std::abort();
        displays->SetBrightnessParameter(id, 0.5f);
        std::string path;
        if (displays->ProfilePath(id, path) && (!isEDID || path.empty())) std::abort();
        std::string made, error;
        if (isEDID && qvpEDIDProfile(bytes, made, &error)) {
            std::vector<uint8_t> profile;
            if (!qvpReadWholeFile(made, profile) || profile.size() < 128) std::abort();
            // Assigning the EDID's own profile leaves the display without one
            // of its own: the path reads back as the EDID profile.
            if (displays->SetProfilePath(id, made) && (!displays->ProfilePath(id, path) || path != made))
                std::abort();
        }
    }
    return 0;
}
