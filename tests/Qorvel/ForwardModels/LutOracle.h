// LittleCMS as the reference of the lookup-table evaluators, models and device
// links: profiles it writes, its evaluation of a tag's pipeline, and the
// agreement measures the tests and the benchmark share.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"

inline std::vector<uint8_t> LutOracleSave(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    if (size == 0 || !cmsSaveProfileToMem(h, bytes.data(), &size)) bytes.clear();
    return bytes;
}

// The profile read whole from a copy of the bytes.
inline qvICCProfilePtr LutOracleRead(const std::vector<uint8_t>& bytes) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    uint8_t* copy = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    return qvICCProfile::Create(
        qvMemoryStream::Create(copy, static_cast<uint32_t>(bytes.size()), true, true), false);
}

// A smooth table function of n inputs into m outputs in 0..1.
inline std::vector<double> LutOracleSmooth(const std::vector<double>& x, uint32_t m, bool pcsLab) {
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= double(x.size());
    std::vector<double> out(m);
    if (pcsLab && m == 3) {
        out[0] = 0.93 - 0.85 * std::pow(mean, 1.3);
        out[1] = 0.5 + 0.18 * (x[0] - x[1 % x.size()]) * (1.0 - 0.5 * mean);
        out[2] = 0.5 + 0.16 * (x[1 % x.size()] - x[2 % x.size()]) + 0.02 * std::sin(3.0 * x[0]);
        return out;
    }
    for (uint32_t o = 0; o < m; ++o) {
        double s = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            s += (1.0 + double((i + o) % 3)) * std::pow(x[i], 1.0 + 0.3 * double(o % 2));
        out[o] = 0.02 + 0.9 * s / (2.0 * double(x.size())) + 0.03 * std::sin(2.0 * x[o % x.size()]);
    }
    return out;
}

struct LutOracleCargo {
    uint32_t inputs;
    uint32_t outputs;
    bool pcsLab;
    double xyzScale;  // XYZ tables stay below about 0.5 (the encoding's 1.0)
};

// 16-bit tables: the 'mAB ' and 'mBA ' writers take no floating-point table.
inline int LutOracleSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const LutOracleCargo& c = *static_cast<const LutOracleCargo*>(cargo);
    std::vector<double> x;
    for (uint32_t i = 0; i < c.inputs; ++i) x.push_back(in[i] / 65535.0);
    const std::vector<double> v = LutOracleSmooth(x, c.outputs, c.pcsLab);
    for (size_t o = 0; o < v.size(); ++o)
        out[o] = static_cast<cmsUInt16Number>(std::floor(std::min(1.0, std::max(0.0, v[o] * c.xyzScale)) * 65535.0 + 0.5));
    return 1;
}

inline cmsStage* LutOracleCLUT(uint32_t inputs, uint32_t outputs, uint32_t grid, bool pcsLab,
                            double xyzScale = 1.0) {
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    LutOracleCargo cargo{inputs, outputs, pcsLab, xyzScale};
    cmsStageSampleCLut16bit(clut, LutOracleSampler, &cargo, 0);
    return clut;
}

// n tabulated gamma curves of the given entry count.
inline cmsStage* LutOracleTableCurves(uint32_t n, uint32_t entries, double gamma, double spread = 0.1) {
    std::vector<cmsToneCurve*> curves;
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<cmsUInt16Number> t(entries);
        const double g = gamma + spread * double(i);
        for (uint32_t k = 0; k < entries; ++k)
            t[k] = static_cast<cmsUInt16Number>(std::floor(65535.0 * std::pow(double(k) / (entries - 1), g) + 0.5));
        curves.push_back(cmsBuildTabulatedToneCurve16(nullptr, entries, t.data()));
    }
    cmsStage* s = cmsStageAllocToneCurves(nullptr, n, curves.data());
    for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
    return s;
}

inline cmsStage* LutOracleParaCurves(uint32_t n) {
    std::vector<cmsToneCurve*> curves;
    for (uint32_t i = 0; i < n; ++i) {
        const cmsFloat64Number p[5] = {2.2 + 0.1 * i, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curves.push_back(cmsBuildParametricToneCurve(nullptr, 4, p));
    }
    cmsStage* s = cmsStageAllocToneCurves(nullptr, n, curves.data());
    for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
    return s;
}

// The sample points of a table of n inputs: a 17-step grid and random
// points; the leading channels (all but the last three) on the table's own
// nodes (gridPoints per channel). nodesOnly: the table's nodes alone.
inline std::vector<std::vector<double>> LutOraclePoints(uint32_t n, uint32_t gridPoints, bool nodesOnly,
                                                    uint32_t randomCount = 10000) {
    std::vector<std::vector<double>> points;
    const uint32_t lead = n > 3 ? n - 3 : 0;
    auto axis = [&](uint32_t c) {
        const uint32_t steps = (nodesOnly || c < lead) ? gridPoints : 17;
        std::vector<double> a;
        for (uint32_t k = 0; k < steps; ++k) a.push_back(double(k) / double(steps - 1));
        return a;
    };
    std::vector<std::vector<double>> axes;
    uint64_t total = 1;
    for (uint32_t c = 0; c < n; ++c) {
        axes.push_back(axis(c));
        total *= axes.back().size();
    }
    for (uint64_t k = 0; k < total; ++k) {
        std::vector<double> p(n);
        uint64_t r = k;
        for (uint32_t c = n; c-- > 0;) {
            p[c] = axes[c][r % axes[c].size()];
            r /= axes[c].size();
        }
        points.push_back(p);
    }
    if (nodesOnly) return points;
    std::mt19937 random(12345u + n);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (uint32_t k = 0; k < randomCount; ++k) {
        std::vector<double> p(n);
        for (uint32_t c = 0; c < n; ++c) {
            p[c] = u(random);
            if (c < lead) p[c] = std::round(p[c] * (gridPoints - 1)) / double(gridPoints - 1);
        }
        points.push_back(p);
    }
    return points;
}

inline void LutOracleEvalPipeline(const cmsPipeline* pipe, const std::vector<double>& in,
                               std::vector<double>& out) {
    float fin[16] = {}, fout[16] = {};
    for (size_t i = 0; i < in.size(); ++i) fin[i] = static_cast<float>(in[i]);
    cmsPipelineEvalFloat(fin, fout, pipe);
    for (size_t o = 0; o < out.size(); ++o) out[o] = fout[o];
}

// Colour difference of two normalised PCS outputs: Lab with the encoding's
// factors, or XYZ (u * 65535/32768) taken to Lab on D50.
inline double LutOracleDeltaE(const std::vector<double>& a, const std::vector<double>& b, bool lab,
                           double factor) {
    if (lab) {
        const double s[3] = {100.0 * factor, 255.0 * factor, 255.0 * factor};
        double d = 0.0;
        for (int i = 0; i < 3; ++i) d += std::pow((a[i] - b[i]) * s[i], 2);
        return std::sqrt(d);
    }
    auto toLab = [](const std::vector<double>& v) {
        cmsCIEXYZ xyz{v[0] * 65535.0 / 32768.0, v[1] * 65535.0 / 32768.0, v[2] * 65535.0 / 32768.0};
        cmsCIELab lab;
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
        return lab;
    };
    const cmsCIELab la = toLab(a), lb = toLab(b);
    return cmsDeltaE(&la, &lb);
}

// A printer profile written by LittleCMS: AToB0 and AToB1 (slightly other
// curves) and BToA0; version 2 tables are lut16, version 4 tables 'mAB ' and
// 'mBA ' with every stage (parametric and table curves, M curves, a matrix
// with offsets). The media white is not the illuminant.
inline std::vector<uint8_t> LutOracleDeviceProfile(double version, uint32_t channels, bool pcsLab,
                                                uint32_t grid, uint32_t backGrid = 17) {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, version);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, channels == 4 ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(h, pcsLab ? cmsSigLabData : cmsSigXYZData);
    cmsCIEXYZ white = {0.90, 0.93, 0.80};
    cmsWriteTag(h, cmsSigMediaWhitePointTag, &white);
    const bool v4 = version >= 4.0;
    const double xyzScale = pcsLab ? 1.0 : 0.48;
    for (int table = 0; table < 2; ++table) {
        cmsPipeline* lut = cmsPipelineAlloc(nullptr, channels, 3);
        if (v4) {
            cmsPipelineInsertStage(lut, cmsAT_END, LutOracleParaCurves(channels));
            cmsPipelineInsertStage(lut, cmsAT_END, LutOracleCLUT(channels, 3, grid, pcsLab, xyzScale));
            cmsPipelineInsertStage(lut, cmsAT_END, LutOracleTableCurves(3, 256, 1.05 + 0.1 * table));
            const cmsFloat64Number m[9] = {0.9, 0.05, 0.0, 0.02, 0.9, 0.03, 0.0, 0.05, 0.9};
            const cmsFloat64Number offset[3] = {0.02, 0.03, 0.01};
            cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, m, offset));
            cmsPipelineInsertStage(lut, cmsAT_END, LutOracleTableCurves(3, 1024, 0.95));
        } else {
            cmsPipelineInsertStage(lut, cmsAT_END, LutOracleTableCurves(channels, 256, 1.1 + 0.2 * table));
            cmsPipelineInsertStage(lut, cmsAT_END, LutOracleCLUT(channels, 3, grid, pcsLab, xyzScale));
            cmsPipelineInsertStage(lut, cmsAT_END, LutOracleTableCurves(3, 256, 1.0));
        }
        cmsWriteTag(h, table == 0 ? cmsSigAToB0Tag : cmsSigAToB1Tag, lut);
        cmsPipelineFree(lut);
    }
    cmsPipeline* back = cmsPipelineAlloc(nullptr, 3, channels);
    if (v4) {
        cmsPipelineInsertStage(back, cmsAT_END, LutOracleParaCurves(3));
        const cmsFloat64Number m[9] = {0.95, 0.02, 0.0, 0.0, 0.9, 0.05, 0.03, 0.0, 0.92};
        const cmsFloat64Number offset[3] = {0.01, 0.02, 0.0};
        cmsPipelineInsertStage(back, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, m, offset));
        cmsPipelineInsertStage(back, cmsAT_END, LutOracleTableCurves(3, 256, 1.05));
    } else {
        // Identity input tables: the table sees the PCS values as given.
        cmsPipelineInsertStage(back, cmsAT_END, LutOracleTableCurves(3, 256, 1.0, 0.0));
    }
    cmsPipelineInsertStage(back, cmsAT_END, LutOracleCLUT(3, channels, backGrid, false));
    cmsPipelineInsertStage(back, cmsAT_END, LutOracleTableCurves(channels, 256, 1.1));
    cmsWriteTag(h, cmsSigBToA0Tag, back);
    cmsPipelineFree(back);
    const std::vector<uint8_t> bytes = LutOracleSave(h);
    cmsCloseProfile(h);
    return bytes;
}

// A device link written by LittleCMS from a transform between two profiles.
inline std::vector<uint8_t> LutOracleLink(cmsHPROFILE from, cmsHPROFILE to, cmsUInt32Number inFormat,
                                       cmsUInt32Number outFormat, double version) {
    cmsHTRANSFORM x = cmsCreateTransform(from, inFormat, to, outFormat, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE);
    cmsHPROFILE link = cmsTransform2DeviceLink(x, version, 0);
    const std::vector<uint8_t> bytes = LutOracleSave(link);
    cmsCloseProfile(link);
    cmsDeleteTransform(x);
    return bytes;
}
