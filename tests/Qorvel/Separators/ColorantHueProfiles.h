// Printer profiles of generic colorant spaces written by LittleCMS, for the
// colorant identification by hue: inks given as reflectances in three bands
// (linear sRGB primaries), overprinted by multiplying, converted to D50 Lab
// by LittleCMS and tabulated in an 'A2B0' table
// ('mAB ').
#pragma once

#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Qorvel/ForwardModels/LutOracle.h"

// Band reflectances of solid inks.
typedef std::array<double, 3> ColorantHueInk;
const ColorantHueInk kHueInkCyan = {0.02, 0.42, 0.80};
const ColorantHueInk kHueInkMagenta = {0.75, 0.05, 0.30};
const ColorantHueInk kHueInkYellow = {0.85, 0.75, 0.04};
const ColorantHueInk kHueInkBlack = {0.02, 0.02, 0.02};
const ColorantHueInk kHueInkOrange = {0.85, 0.17, 0.02};
const ColorantHueInk kHueInkGreen = {0.04, 0.35, 0.12};
const ColorantHueInk kHueInkViolet = {0.12, 0.03, 0.45};

inline int ColorantHueSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto& inks = *static_cast<const std::vector<ColorantHueInk>*>(cargo);
    double band[3] = {0.92, 0.92, 0.92};  // the paper
    for (size_t i = 0; i < inks.size(); ++i) {
        const double v = in[i] / 65535.0;
        for (int k = 0; k < 3; ++k) band[k] *= 1.0 - v * (1.0 - inks[i][k]);
    }
    // Linear sRGB to XYZ, adapted to D50 (Bradford).
    cmsCIEXYZ xyz;
    xyz.X = 0.4360747 * band[0] + 0.3850649 * band[1] + 0.1430804 * band[2];
    xyz.Y = 0.2225045 * band[0] + 0.7168786 * band[1] + 0.0606169 * band[2];
    xyz.Z = 0.0139322 * band[0] + 0.0971045 * band[1] + 0.7141733 * band[2];
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

// The bytes of an output profile of the inks' nCLR space with Lab PCS.
inline std::vector<uint8_t> ColorantHueProfile(const std::vector<ColorantHueInk>& inks) {
    static const cmsColorSpaceSignature kSpaces[] = {cmsSig2colorData, cmsSig3colorData,
                                                     cmsSig4colorData, cmsSig5colorData,
                                                     cmsSig6colorData, cmsSig7colorData};
    const uint32_t n = uint32_t(inks.size());
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, kSpaces[n - 2]);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, n, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, n > 5 ? 3 : 5, n, 3, nullptr);
    std::vector<ColorantHueInk> cargo = inks;
    cmsStageSampleCLut16bit(clut, ColorantHueSampler, &cargo, 0);
    // 'mAB ' wants its A and B curves about the table: identities.
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, n, nullptr));
    cmsPipelineInsertStage(pipe, cmsAT_END, clut);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(h, cmsSigAToB0Tag, pipe);
    cmsPipelineFree(pipe);
    std::vector<uint8_t> bytes = LutOracleSave(h);
    cmsCloseProfile(h);
    return bytes;
}

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8_t> ColorantHueFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}
