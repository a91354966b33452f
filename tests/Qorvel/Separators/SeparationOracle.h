// LittleCMS as the reference of the separation tests: an analytic CMYK
// printer written into 17^4 tables, the packaged default CMYK profile, the
// peer's Lab of random CMYK values, and our models of the same profiles.
#pragma once

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Qorvel/ForwardModels/LutOracle.h"

// A smooth subtractive printer: densities in three bands from the inks,
// reflectances over a paper of 0.9, D50-adapted sRGB primaries to XYZ, Lab.
inline cmsCIELab SeparationOraclePrinter(const double ink[4]) {
    const double c = ink[0], m = ink[1], y = ink[2], k = ink[3];
    const double d[3] = {1.6 * std::pow(c, 0.9) + 0.10 * m + 0.02 * y + 1.5 * k,
                         0.15 * c + 1.5 * std::pow(m, 0.95) + 0.12 * y + 1.5 * k,
                         0.05 * c + 0.30 * m + 1.3 * y + 1.45 * k};
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = 0.03 + 0.87 * std::pow(10.0, -d[i]);
    cmsCIEXYZ xyz{0.4361 * r[0] + 0.3851 * r[1] + 0.1431 * r[2],
                  0.2225 * r[0] + 0.7169 * r[1] + 0.0606 * r[2],
                  0.0139 * r[0] + 0.0971 * r[1] + 0.7141 * r[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    return lab;
}

inline int SeparationOracleSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double ink[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    const cmsCIELab lab = SeparationOraclePrinter(ink);
    const double v[3] = {lab.L / 100.0, (lab.a + 128.0) / 255.0, (lab.b + 128.0) / 255.0};
    for (int o = 0; o < 3; ++o)
        out[o] = cmsUInt16Number(std::floor(std::min(1.0, std::max(0.0, v[o])) * 65535.0 + 0.5));
    return 1;
}

// The printer as a CMYK output profile with 17^4 AToB0 and AToB1 tables
// (identity curves around the table), version 2 (lut16) or 4 ('mAB ').
inline std::vector<uint8_t> SeparationOracleProfile(double version) {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, version);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (int table = 0; table < 2; ++table) {
        cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
        cmsStageSampleCLut16bit(clut, SeparationOracleSampler, nullptr, 0);
        cmsPipelineInsertStage(lut, cmsAT_END, clut);
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
        cmsWriteTag(h, table == 0 ? cmsSigAToB0Tag : cmsSigAToB1Tag, lut);
        cmsPipelineFree(lut);
    }
    const std::vector<uint8_t> bytes = LutOracleSave(h);
    cmsCloseProfile(h);
    return bytes;
}

inline std::vector<uint8_t> SeparationOracleFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

inline const char* SeparationOracleDefaultCMYK() {
    return "/usr/share/color/icc/ghostscript/default_cmyk.icc";
}

// The peer's relative colorimetric forward transform of a CMYK profile in
// doubles, without optimisation.
class SeparationOraclePeer {
public:
    explicit SeparationOraclePeer(const std::vector<uint8_t>& bytes) {
        profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        lab = cmsCreateLab4Profile(nullptr);
        if (profile != nullptr)
            transform = cmsCreateTransform(profile, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    }
    ~SeparationOraclePeer() {
        if (transform != nullptr) cmsDeleteTransform(transform);
        if (profile != nullptr) cmsCloseProfile(profile);
        cmsCloseProfile(lab);
    }
    SeparationOraclePeer(const SeparationOraclePeer&) = delete;
    SeparationOraclePeer& operator=(const SeparationOraclePeer&) = delete;

    bool Ok() const { return transform != nullptr; }
    // Device values 0..1 (the transform takes ink percentages).
    cmsCIELab Lab(const double ink[4]) const {
        const double pct[4] = {ink[0] * 100.0, ink[1] * 100.0, ink[2] * 100.0, ink[3] * 100.0};
        cmsCIELab out;
        cmsDoTransform(transform, pct, &out, 1);
        return out;
    }

private:
    cmsHPROFILE profile = nullptr;
    cmsHPROFILE lab = nullptr;
    cmsHTRANSFORM transform = nullptr;
};

// Random CMYK values with every channel in 0.02..0.98 and a sum up to 3.2.
inline std::vector<std::vector<double>> SeparationOracleInks(uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.02, 0.98);
    std::vector<std::vector<double>> out;
    while (out.size() < count) {
        std::vector<double> v = {u(rng), u(rng), u(rng), u(rng)};
        if (v[0] + v[1] + v[2] + v[3] <= 3.2) out.push_back(v);
    }
    return out;
}

inline double SeparationOracleDE00(const cmsCIELab& a, const cmsCIELab& b) {
    return cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
}
