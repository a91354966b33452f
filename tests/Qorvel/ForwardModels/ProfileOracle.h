// Profiles for the LittleCMS comparisons: the matrix/TRC and grey profiles
// installed on the system, and profiles written by LittleCMS with gamma,
// table and type-2 parametric curves and a media white other than D50 (the
// grey ones connecting through XYZ and through Lab).
#pragma once

#ifdef QV_HAVE_LCMS2

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ICC/qvICCProfile.h"
#include "System/qvMemoryStream.h"

// One profile as a whole file image. The name is the path of an installed profile or the label of
// a written one, and it is the sort key of the installed list.
struct OracleProfile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Searches both roots with all their subfolders. A root that does not exist is skipped, so the
// list is empty on a system without these profiles and callers must cope with that.
inline std::vector<OracleProfile> InstalledOracleProfiles() {
    std::vector<OracleProfile> out;
    for (const char* root : {"/usr/share/color/icc", "/usr/share/color/argyll/ref"}) {
        std::error_code ec;
        // The error_code overload returns false for a missing folder instead of throwing.
        if (!std::filesystem::is_directory(root, ec)) continue;
        // increment(ec) reports an unreadable folder through ec, which ends the walk of this root
        // but keeps the profiles already found.
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string ext = it->path().extension().string();
            // Lower-cased so that names ending in .ICC or .ICM match too. The unsigned char
            // parameter matters: tolower is undefined for negative char values.
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (!it->is_regular_file() || (ext != ".icc" && ext != ".icm")) continue;
            std::ifstream in(it->path(), std::ios::binary);
            out.push_back({it->path().string(),
                           std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                                std::istreambuf_iterator<char>())});
        }
    }
    // Directory order is unspecified; sorting by path gives the same sequence on each run.
    std::sort(out.begin(), out.end(),
              [](const OracleProfile& a, const OracleProfile& b) { return a.name < b.name; });
    return out;
}

// Takes ownership of h and closes it, unlike LutOracleSave, so the handle must not be used
// afterwards. The first save, with a null buffer, only asks for the size; the second fills the
// buffer.
inline std::vector<uint8_t> OracleSave(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

// 0: gamma 'curv', 1: 'curv' table, 2: type-2 'para'.
inline cmsToneCurve* OracleCurve(int kind, double gamma) {
    if (kind == 0) return cmsBuildGamma(nullptr, gamma);
    // The table starts above zero: entry 0 is floor(65535 * 0.02 + 0.5) = 1311, and the last entry
    // is 65535. A reader that assumes curves begin at 0 would differ here.
    if (kind == 1) {
        std::vector<cmsUInt16Number> table(1024);
        for (size_t i = 0; i < table.size(); ++i) {
            const double x = i / 1023.0;
            table[i] = static_cast<cmsUInt16Number>(
                std::min(65535.0, std::floor(65535.0 * (0.02 + 0.98 * std::pow(x, gamma)) + 0.5)));
        }
        return cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                            table.data());
    }
    // (a x + b)^g + c with a^g + ... reaching 1 at x = 1.
    const double c = 0.01;
    const double b = 0.05;
    // Solves (a + b)^gamma + c = 1 for a. With gamma 2, a = sqrt(0.99) - 0.05 = 0.945, and the
    // curve starts at 0.05^2 + 0.01 = 0.0125 for x = 0.
    const double a = std::pow(1.0 - c, 1.0 / gamma) - b;
    const double p[4] = {gamma, a, b, c};
    // LittleCMS numbers the ICC function types from 1.
    return cmsBuildParametricToneCurve(nullptr, 3, p);
}

// Has to run before OracleSave, which closes the handle.
inline void OracleWhite(cmsHPROFILE h) {
    const cmsCIEXYZ white = {0.93, 1.0, 1.02};
    cmsWriteTag(h, cmsSigMediaWhitePointTag, &white);
}

// Makes three profiles for each curve kind: RGB, grey through XYZ and grey through Lab, nine in
// all.
inline std::vector<OracleProfile> WrittenOracleProfiles() {
    std::vector<OracleProfile> out;
    const char* names[3] = {"gamma", "table", "para2"};
    for (int kind = 0; kind < 3; ++kind) {
        cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
        cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1.0}, {0.22, 0.70, 1.0}, {0.145, 0.05, 1.0}};
        // Each channel has its own gamma, so mixing up two channels' curves changes the result.
        cmsToneCurve* curves[3] = {OracleCurve(kind, 2.2), OracleCurve(kind, 1.9),
                                   OracleCurve(kind, 2.4)};
        cmsHPROFILE rgb = cmsCreateRGBProfile(&d65, &primaries, curves);
        // The 'para' type belongs to version 4 profiles; in a version 2 profile LittleCMS writes
        // curves as 'curv'. So kind 2 needs the higher version to keep its parametric form.
        cmsSetProfileVersion(rgb, kind == 2 ? 4.3 : 2.1);
        cmsSetDeviceClass(rgb, cmsSigInputClass);
        OracleWhite(rgb);
        out.push_back({std::string("lcms scnr RGB ") + names[kind], OracleSave(rgb)});
        // The profile keeps its own copies of the curves, so the originals must still be freed
        // here.
        for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);

        cmsToneCurve* grey = OracleCurve(kind, 2.0);
        cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), grey);
        cmsSetProfileVersion(gray, kind == 2 ? 4.3 : 2.1);
        // The grey pair swaps device classes with the kind: for the table the XYZ profile is input
        // and the Lab one display, otherwise the reverse. Both classes thus occur with both
        // connection spaces.
        cmsSetDeviceClass(gray, kind == 1 ? cmsSigInputClass : cmsSigDisplayClass);
        OracleWhite(gray);
        out.push_back({std::string("lcms grey ") + names[kind], OracleSave(gray)});
        // The same curve read as L* / 100: a grey profile connecting through Lab.
        cmsHPROFILE lightness = cmsCreateGrayProfile(cmsD50_xyY(), grey);
        cmsSetProfileVersion(lightness, kind == 2 ? 4.3 : 2.1);
        cmsSetDeviceClass(lightness, kind == 1 ? cmsSigDisplayClass : cmsSigInputClass);
        cmsSetPCS(lightness, cmsSigLabData);
        OracleWhite(lightness);
        out.push_back({std::string("lcms grey Lab ") + names[kind], OracleSave(lightness)});
        // Freed only now because both grey profiles are built from this curve.
        cmsFreeToneCurve(grey);
    }
    return out;
}

inline qvICCProfilePtr OracleRead(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy(bytes);
    qvStreamPtr stream = qvMemoryStream::Create();
    stream->Write(copy.data(), static_cast<uint32_t>(copy.size()));
    // Writing leaves the position at the end of the data; without the rewind the profile would be
    // read from there.
    stream->SetPosition(0);
    return qvICCProfile::Create(stream, true);
}

#endif
