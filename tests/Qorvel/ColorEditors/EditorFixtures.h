// Profiles the colour-editor tests edit and read: the ghostscript CMYK
// profiles, RGB printer-style profiles written by LittleCMS from colord's
// matrix/TRC profiles, and the handler layout that fits a table.
#pragma once

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ColorEditors/qvAB_LutHandler.h"
#include "ColorEditors/qvAMB_LutHandler.h"
#include "ColorEditors/qvBA_LutHandler.h"
#include "ColorEditors/qvBMA_LutHandler.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "Qorvel/ForwardModels/LutOracle.h"

inline std::vector<uint8_t> EditorFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const char* const kGhostscriptCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
inline const char* const kGhostscriptPSCMYK = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// Samples of a transform for a LittleCMS grid: 16-bit in, 16-bit out.
inline int EditorSampleTransform(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
    return 1;
}

// Writes a table of identity curves around a grid sampled from the transform.
inline void EditorWriteSampledTable(cmsHPROFILE h, cmsTagSignature signature, uint32_t inputs, uint32_t outputs,
                                    uint32_t grid, cmsHTRANSFORM transform) {
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    cmsStageSampleCLut16bit(clut, EditorSampleTransform, transform, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr));
    cmsWriteTag(h, signature, pipeline);
    cmsPipelineFree(pipeline);
}

// An RGB output profile holding AToB0/AToB1 and BToA0/BToA1 tables sampled
// (grid nodes per channel) from the colord matrix/TRC profile, with Lab PCS:
// version 2 gives lut16 tables, version 4 'mAB '/'mBA '. A white other than
// D50 is written as the media white point when given.
inline std::vector<uint8_t> EditorRGBProfile(const std::string& colordName, double version,
                                             uint32_t grid, const cmsCIEXYZ* mediaWhite = nullptr) {
    const std::string path = "/usr/share/color/icc/colord/" + colordName;
    cmsHPROFILE rgb = cmsOpenProfileFromFile(path.c_str(), "r");
    if (rgb == nullptr) return {};
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The table's own Lab encoding: version 2 lut16 tables hold the legacy form.
    const cmsUInt32Number labFormat = version >= 4.0 ? TYPE_Lab_16 : TYPE_LabV2_16;
    cmsHTRANSFORM toLab = cmsCreateTransform(rgb, TYPE_RGB_16, lab, labFormat,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM toRGB = cmsCreateTransform(lab, labFormat, rgb, TYPE_RGB_16,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, version);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, mediaWhite != nullptr ? mediaWhite : cmsD50_XYZ());
    for (int table = 0; table < 2; ++table) {
        EditorWriteSampledTable(h, table == 0 ? cmsSigAToB0Tag : cmsSigAToB1Tag, 3, 3, grid, toLab);
        EditorWriteSampledTable(h, table == 0 ? cmsSigBToA0Tag : cmsSigBToA1Tag, 3, 3, grid, toRGB);
    }
    const std::vector<uint8_t> bytes = LutOracleSave(h);
    cmsCloseProfile(h);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toRGB);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    return bytes;
}

// The layout the edits use for a table: AToB order for an AToB table or a
// device link's, BToA order for a BToA table.
inline qvLutHandlerPtr EditorHandler(const qvICCLookupTableTagPtr& tag, bool bToA) {
    const uint32_t type = tag->GetTypeSignature();
    if (bToA) {
        if (type == qvICCLutBtoATag::kTypeSignature) return qvLutHandlerPtr(new qvBMA_LutHandler(tag));
        return qvLutHandlerPtr(new qvBA_LutHandler(tag));
    }
    if (type == qvICCLutAtoBTag::kTypeSignature) return qvLutHandlerPtr(new qvAMB_LutHandler(tag));
    return qvLutHandlerPtr(new qvAB_LutHandler(tag));
}
