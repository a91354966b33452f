// AToB tables built from the models of existing profiles, checked against
// LittleCMS on the source profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Cryptography/qvMD5.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"

namespace {

std::vector<std::string> oracleMessages;
void OracleError(cmsContext, cmsUInt32Number, const char* text) { oracleMessages.push_back(text); }

// A device profile builder that adds 'A2B1' (and links 'A2B0') from BuildA2BTag.
class OracleBuilder : public qvDeviceProfileBuilder {
public:
    void Initialize(const qvProgressFunctionPtr& progress) override {
        qvDeviceProfileBuilder::Initialize(progress);
        m_Header.SetDeviceClass(qvICCSignature("prtr"));
        if (xyz) m_Header.SetPCS(qvICCSignature("XYZ "));
    }
    bool xyz = false;
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override {
        qvDeviceProfileBuilder::Build(profile, progress);
        const qvCountedPointer<qvConnector> relative(
            new qvAbsoluteToRelativeConnector(m_ForwardModel->m_ConvertXYZLab.GetReferenceWhite(),
                                              m_ForwardModel->m_MediaWhite));
        const qvCountedPointer<qvConnectedForwardModel> connected(new qvConnectedForwardModel(m_ForwardModel, relative));
        std::vector<std::vector<double>> curves(connected->GetNumChannels());
        for (uint32_t c = 0; c < curves.size(); ++c) qvProfileBuilder::CreateDDECurve(*connected, true, c, 256, curves[c]);
        const uint32_t version = m_Header.GetVersion();
        profile->SetTag(qvICCSignature("A2B1"),
                        BuildA2BTag(connected, qvCountedPointer<qvConnector>(), version, 1.0, curves, progress));
        profile->LinkTag(qvICCSignature("A2B0"), qvICCSignature("A2B1"));
    }
};

std::vector<uint8_t> OracleFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

qvICCProfilePtr OracleRead(const std::vector<uint8_t>& bytes) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    std::vector<uint8_t> copy = bytes;
    qvMemoryStreamPtr stream = qvMemoryStream::Create(copy.data(), static_cast<uint32_t>(copy.size()), true, false);
    qvICCProfilePtr profile = qvICCProfile::Create(stream, false);
    return profile;
}

// Builds the profile of the source's model at the grid, saved as version 4.
std::vector<uint8_t> OracleBuild(const std::vector<uint8_t>& source, uint32_t gridPoints, int32_t version = 4,
                                 bool xyz = false) {
    const qvICCProfilePtr profile = OracleRead(source);
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*profile);
    OracleBuilder builder;
    builder.xyz = xyz;
    builder.SetForwardModel(model);
    qvDictionary options;
    options.AddSInt32("ICCversion", version);
    builder.SetParameters(options);
    builder.m_A2BGridPoints = gridPoints;
    qvICCProfilePtr built;
    try {
        built = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
    } catch (const qvException& e) {
        ADD_FAILURE() << e.GetMessage() << " " << e.GetModuleName() << ":" << e.GetModuleLine();
        throw;
    }
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    built->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

struct OracleStats {
    double mean = 0, max = 0;
};

// ΔE76 between the relative Lab of the two profiles for the device values.
OracleStats OracleCompare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, cmsUInt32Number format,
                          const std::vector<std::vector<double>>& values) {
    cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
    cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM ta = cmsCreateTransform(pa, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM tb = cmsCreateTransform(pb, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    OracleStats stats;
    if (ta == nullptr || tb == nullptr) {
        ADD_FAILURE() << "no transform";
    } else {
        for (const std::vector<double>& v : values) {
            cmsCIELab la, lb;
            cmsDoTransform(ta, v.data(), &la, 1);
            cmsDoTransform(tb, v.data(), &lb, 1);
            const double e = cmsDeltaE(&la, &lb);
            stats.mean += e;
            stats.max = std::max(stats.max, e);
        }
        stats.mean /= values.size();
    }
    if (ta) cmsDeleteTransform(ta);
    if (tb) cmsDeleteTransform(tb);
    cmsCloseProfile(lab);
    cmsCloseProfile(pa);
    cmsCloseProfile(pb);
    return stats;
}

// The built profile opens, every tag reads and its profile ID is right.
void OracleCheckOpens(const std::vector<uint8_t>& bytes) {
    oracleMessages.clear();
    cmsSetLogErrorHandler(OracleError);
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(p, nullptr);
    for (cmsInt32Number i = 0; i < cmsGetTagCount(p); ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(p, static_cast<cmsUInt32Number>(i));
        EXPECT_NE(cmsReadTag(p, sig), nullptr) << std::hex << sig;
    }
    // Version 4: the ID is the MD5 of the bytes with flags, intent and ID zeroed.
    if (cmsGetEncodedICCversion(p) < 0x04000000) {
        cmsCloseProfile(p);
        cmsSetLogErrorHandler(nullptr);
        EXPECT_TRUE(oracleMessages.empty()) << oracleMessages.front();
        return;
    }
    cmsUInt8Number stored[16];
    cmsGetHeaderProfileID(p, stored);
    std::vector<uint8_t> zeroed = bytes;
    std::fill(zeroed.begin() + 44, zeroed.begin() + 48, 0);
    std::fill(zeroed.begin() + 64, zeroed.begin() + 68, 0);
    std::fill(zeroed.begin() + 84, zeroed.begin() + 100, 0);
    qvMD5Context md5;
    uint8_t digest[16];
    qvMD5Init(&md5);
    qvMD5Update(&md5, zeroed.data(), static_cast<uint32_t>(zeroed.size()));
    qvMD5Final(digest, &md5);
    EXPECT_TRUE(std::equal(stored, stored + 16, digest));
    cmsCloseProfile(p);
    cmsSetLogErrorHandler(nullptr);
    EXPECT_TRUE(oracleMessages.empty()) << oracleMessages.front();
}

std::vector<std::vector<double>> OracleFogra39Values() {
    std::ifstream in("/usr/share/color/icc/FOGRA39L.ti3");
    std::string line;
    std::vector<std::vector<double>> values;
    bool data = false;
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            data = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0 && line.rfind("END_DATA_FORMAT", 0) != 0) break;
        if (!data) continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string id;
        double c, m, y, k;
        if (fields >> id >> c >> m >> y >> k) values.push_back({c, m, y, k});  // per cent
    }
    return values;
}

std::vector<std::vector<double>> OracleRandom(size_t count, size_t channels, double scale) {
    std::mt19937 random(24);
    std::uniform_real_distribution<double> unit(0.0, scale);
    std::vector<std::vector<double>> values(count, std::vector<double>(channels));
    for (auto& v : values)
        for (double& x : v) x = unit(random);
    return values;
}

TEST(qvDeviceProfileBuilder, CMYKTablesAgreeWithLittleCMSOnTheSource) {
    const std::vector<uint8_t> source = OracleFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> built = OracleBuild(source, 17);
    OracleCheckOpens(built);
    const std::vector<std::vector<double>> fogra = OracleFogra39Values();
    ASSERT_EQ(fogra.size(), 1617u);
    const OracleStats onFogra = OracleCompare(source, built, TYPE_CMYK_DBL, fogra);
    const OracleStats onRandom = OracleCompare(source, built, TYPE_CMYK_DBL, OracleRandom(20000, 4, 100.0));
    std::printf("default_cmyk 17^4: FOGRA39L values mean %.3f max %.3f; random mean %.3f max %.3f\n", onFogra.mean,
                onFogra.max, onRandom.mean, onRandom.max);
    EXPECT_LE(onFogra.mean, 0.1);
    EXPECT_LE(onFogra.max, 0.8);
    EXPECT_LE(onRandom.mean, 0.2);
    EXPECT_LE(onRandom.max, 1.5);
}

TEST(qvDeviceProfileBuilder, XYZTablesAgreeWithLittleCMSOnTheSource) {
    // The CMYK source sampled into an XYZ table.
    const std::vector<uint8_t> cmyk = OracleFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    const std::vector<uint8_t> built = OracleBuild(cmyk, 17, 2, true);
    OracleCheckOpens(built);
    const OracleStats onRandom = OracleCompare(cmyk, built, TYPE_CMYK_DBL, OracleRandom(5000, 4, 100.0));
    std::printf("default_cmyk 17^4 into XYZ: random mean %.3f max %.3f\n", onRandom.mean, onRandom.max);
    EXPECT_LE(onRandom.mean, 0.2);
    EXPECT_LE(onRandom.max, 1.5);
    // A version 4 XYZ table has no version-dependent encoding: a version 4
    // profile takes it over as it is.
    const std::vector<uint8_t> source = OracleFile("/usr/share/color/icc/ghostscript/ps_cmyk.icc");
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> taken = OracleBuild(source, 17);
    OracleCheckOpens(taken);
    EXPECT_EQ(OracleCompare(source, taken, TYPE_CMYK_DBL, OracleRandom(100, 4, 100.0)).max, 0.0);
}

// A version 4 RGB (or CMYK) profile whose 'mAB ' table (curves around a
// 16-bit grid) LittleCMS writes by sampling a source profile at the grid.
std::vector<uint8_t> OracleLittleCMSRGBTable(cmsHPROFILE from, uint32_t grid, cmsToneCurve* aCurve = nullptr,
                                             bool cmyk = false) {
    const cmsUInt32Number n = cmyk ? 4 : 3;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(from, cmyk ? TYPE_CMYK_16 : TYPE_RGB_16, lab, TYPE_Lab_16,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, n, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, n, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
            return 1;
        },
        toLab, 0);
    cmsToneCurve* curves[4] = {aCurve, aCurve, aCurve, aCurve};
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, n, aCurve ? curves : nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE out = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(out, 4.3);
    cmsSetDeviceClass(out, cmsSigOutputClass);
    cmsSetColorSpace(out, cmyk ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(out, cmsSigLabData);
    cmsWriteTag(out, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(out, cmsSigAToB1Tag, pipeline);
    cmsWriteTag(out, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(out, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(out, bytes.data(), &size);
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(out);
    cmsCloseProfile(lab);
    return bytes;
}

TEST(qvDeviceProfileBuilder, RGBTablesAgreeWithLittleCMSOnTheSource) {
    // Built as version 2, so that the version 4 tables are sampled; beside
    // each, LittleCMS's own resampling of the same source at the same grid.
    // Source 1: a 33-point grid of sRGB to Lab between identity curves.
    // Source 2: sRGB's tone curve as A curves, then a 17-point grid of linear
    // sRGB to Lab.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* linearCurve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* linear3[3] = {linearCurve, linearCurve, linearCurve};
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE linearRGB = cmsCreateRGBProfile(&d65, &primaries, linear3);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const std::vector<uint8_t> sources[2] = {OracleLittleCMSRGBTable(srgb, 33),
                                             OracleLittleCMSRGBTable(linearRGB, 17, tone)};
    cmsCloseProfile(srgb);
    cmsCloseProfile(linearRGB);
    cmsFreeToneCurve(tone);
    cmsFreeToneCurve(linearCurve);
    const double bounds[2][2] = {{0.03, 0.3}, {0.1, 1.5}};
    const std::vector<std::vector<double>> values = OracleRandom(5000, 3, 1.0);
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t>& source = sources[i];
        const std::vector<uint8_t> built = OracleBuild(source, 33, 2);
        OracleCheckOpens(built);
        const OracleStats ours = OracleCompare(source, built, TYPE_RGB_DBL, values);
        cmsHPROFILE opened = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
        const OracleStats peer = OracleCompare(source, OracleLittleCMSRGBTable(opened, 33), TYPE_RGB_DBL, values);
        cmsCloseProfile(opened);
        std::printf("RGB source %d at 33^3: mean %.3f max %.3f (LittleCMS resampling %.3f / %.3f)\n", i + 1,
                    ours.mean, ours.max, peer.mean, peer.max);
        EXPECT_LE(ours.mean, bounds[i][0]);
        EXPECT_LE(ours.max, bounds[i][1]);
    }
}

TEST(qvDeviceProfileBuilder, LittleCMSWrittenCMYKTableIsSampled) {
    const std::vector<uint8_t> cmyk = OracleFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    cmsHPROFILE from = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
    const std::vector<uint8_t> source = OracleLittleCMSRGBTable(from, 9, nullptr, true);
    cmsCloseProfile(from);
    const std::vector<uint8_t> built = OracleBuild(source, 17, 2);
    OracleCheckOpens(built);
    const OracleStats onRandom = OracleCompare(source, built, TYPE_CMYK_DBL, OracleRandom(5000, 4, 100.0));
    std::printf("LittleCMS v4 CMYK 'mAB ' at 17^4: random mean %.3f max %.3f\n", onRandom.mean, onRandom.max);
    EXPECT_LE(onRandom.mean, 0.2);
    EXPECT_LE(onRandom.max, 1.5);
}

}  // namespace
