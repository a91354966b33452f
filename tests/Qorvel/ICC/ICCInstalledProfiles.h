// The profiles installed on the system, which packages they come from, and
// the elements among them known to be malformed.
//
// The tests read every profile under /usr/share/color/icc. Those of the
// Debian packages icc-profiles-free (directly in that folder), colord-data
// (its colord folder) and libgs-common (ghostscript's data, its ghostscript
// folder) must be read, but for the malformed elements listed below. Any
// other file met there (the non-free icc-profiles package, where the apt
// sources offer it, or a machine's own files) may be refused, with an engine
// exception; whatever is read must keep the engine's promises.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ICC/qvICCTag.h"

inline std::vector<std::string> InstalledProfiles() {
    std::vector<std::string> paths;
    std::error_code ec;
    const std::filesystem::path root("/usr/share/color/icc");
    if (!std::filesystem::is_directory(root, ec)) return paths;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file() && (ext == ".icc" || ext == ".icm"))
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline bool IsPackagedProfile(const std::string& path) {
    static const char* const kFreeProfiles[] = {
        "CineLogCurve.icc",        "CineonLog_M.icc",  "CineonLog_M_Knee_10.icc",
        "CineonLog_M_Knee_20.icc", "CineonLog_M_Knee_30.icc", "CineonLog_M_Knee_60.icc",
        "Gray-CIE_L.icc",          "Gray.icc",         "ITULab.icc",
        "LCMSLABI.ICM",            "LCMSXYZI.ICM",     "LStar-RGB.icc",
        "compatibleWithAdobeRGB1998.icc", "sRGB.icc"};
    const std::filesystem::path file(path);
    const std::string folder = file.parent_path().string();
    if (folder == "/usr/share/color/icc/colord" || folder == "/usr/share/color/icc/ghostscript")
        return true;
    if (folder != "/usr/share/color/icc") return false;
    for (const char* name : kFreeProfiles)
        if (file.filename() == name) return true;
    return false;
}

inline std::vector<uint8_t> InstalledProfileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// colord's named colour profiles carry a 'B2A0' lutBToA tag that declares
// three M curves but holds one, followed by its matrix. It is refused
// (LittleCMS refuses it too).
struct MalformedInstalledElement {
    const char* file;  // path suffix
    uint32_t signature;
    int32_t code;
};

inline const MalformedInstalledElement* FindMalformedElement(const std::string& path,
                                                               uint32_t signature) {
    static const MalformedInstalledElement kMalformed[] = {
        {"colord/Crayons.icc", qvICCSignature("B2A0"), 121001},
        {"colord/x11-colors.icc", qvICCSignature("B2A0"), 121001},
    };
    for (const MalformedInstalledElement& m : kMalformed) {
        const std::string file = m.file;
        if (path.size() >= file.size() &&
            path.compare(path.size() - file.size(), file.size(), file) == 0 &&
            (signature == 0 || signature == m.signature))
            return &m;
    }
    return nullptr;
}

// A gtest name for a profile path.
inline std::string ProfileTestName(const std::string& path, size_t index) {
    std::string name = std::filesystem::path(path).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(index);
}
