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
#include "qvTestSupport.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"

namespace {

// Filled by OracleError, which OracleCheckOpens installs as the LittleCMS error handler. The
// handler's signature has no room for a user pointer, so the messages have to go to a variable at
// namespace scope. OracleCheckOpens clears it first, so each check sees the messages of its own
// profile only.
std::vector<std::string> oracleMessages;
void OracleError(cmsContext, cmsUInt32Number, const char* text) { oracleMessages.push_back(text); }

// A device profile builder that adds 'A2B1' (and links 'A2B0') from BuildA2BTag.
// Its channel curves, which place the grid's nodes, are the delta-E curves a
// printer profile gets, or, with sourceNodes, the source table's own input
// curves, which put the nodes on the source's nodes. The curves used are kept.
class OracleBuilder : public qvDeviceProfileBuilder {
public:
    // The base class runs first and the header fields are set after it, so the values here are the
    // ones that stand when Build starts. Signatures are four characters long, hence the blank in
    // "XYZ ".
    void Initialize(const qvProgressFunctionPtr& progress) override {
        qvDeviceProfileBuilder::Initialize(progress);
        m_Header.SetDeviceClass(qvICCSignature("prtr"));
        if (xyz) m_Header.SetPCS(qvICCSignature("XYZ "));
    }
    // Both switches have to be set before the builder runs: Initialize reads xyz and Build reads
    // sourceNodes.
    bool xyz = false;
    bool sourceNodes = false;
    // One curve per device channel with 256 entries. Entry j belongs to the device value j / 255
    // and holds a position along that channel's grid axis, from 0 to 1.
    std::vector<std::vector<double>> curves;
    // The base build comes first, then the model is wrapped in a connector made from its reference
    // white and media white, so that the table holds media-relative values. OracleCompare measures
    // under the relative colorimetric intent, so a table of absolute values would differ by the
    // paper colour.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override {
        qvDeviceProfileBuilder::Build(profile, progress);
        const qvCountedPointer<qvConnector> relative(
            new qvAbsoluteToRelativeConnector(m_ForwardModel->m_ConvertXYZLab.GetReferenceWhite(),
                                              m_ForwardModel->m_MediaWhite));
        const qvCountedPointer<qvConnectedForwardModel> connected(new qvConnectedForwardModel(m_ForwardModel, relative));
        curves.assign(connected->GetNumChannels(), std::vector<double>(256));
        const auto* table = dynamic_cast<const qvLutAtoBForwardModel*>(m_ForwardModel.Get());
        // Source nodes exist only when the model is itself a table. A failure here returns from
        // Build before a tag is set.
        ASSERT_TRUE(!sourceNodes || table != nullptr);
        for (uint32_t c = 0; c < curves.size(); ++c) {
            if (!sourceNodes) {
                qvProfileBuilder::CreateDDECurve(*connected, true, c, 256, curves[c]);
                continue;
            }
            // Samples the source's own A curve at 256 even steps; j = 51, for example, asks for
            // the curve's value at 0.2. Using the same curve again makes a grid of the same size
            // fall on the source's nodes, so no interpolation error is added between them.
            for (uint32_t j = 0; j < 256; ++j) curves[c][j] = table->GetInterpolator().EvaluateACurve(c, j / 255.0);
        }
        const uint32_t version = m_Header.GetVersion();
        // The tag is built from a copy, so the member still holds the curves as computed here,
        // whatever the call does with its argument. OracleBuild hands the member to the tests
        // afterwards.
        std::vector<std::vector<double>> used = curves;
        profile->SetTag(qvICCSignature("A2B1"),
                        BuildA2BTag(connected, qvCountedPointer<qvConnector>(), version, 1.0, used, progress));
        // A2B1 has to be set before it can be linked. Both signatures then lead to one table, so a
        // reader that asks for the perceptual table gets the colorimetric one.
        profile->LinkTag(qvICCSignature("A2B0"), qvICCSignature("A2B1"));
    }
};

// A file that cannot be opened gives an empty vector rather than an exception, so a missing system
// profile shows up in the caller's check for empty bytes.
std::vector<uint8_t> OracleFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

qvICCProfilePtr OracleRead(const std::vector<uint8_t>& bytes) {
    // The initializer of a static local runs once, so the default tag factory is registered on the
    // first read and not again for later profiles.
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
// The curves the build placed its nodes with come back in curves.
std::vector<uint8_t> OracleBuild(const std::vector<uint8_t>& source, uint32_t gridPoints, int32_t version = 4,
                                 bool xyz = false, bool sourceNodes = false,
                                 std::vector<std::vector<double>>* curves = nullptr) {
    // The forward model comes from the source profile's bytes alone. The finished profile also
    // goes back as bytes, so LittleCMS and this library share no objects and meet only in the file
    // format.
    const qvICCProfilePtr profile = OracleRead(source);
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*profile);
    OracleBuilder builder;
    builder.xyz = xyz;
    builder.sourceNodes = sourceNodes;
    builder.SetForwardModel(model);
    qvDictionary options;
    options.AddSInt32("ICCversion", version);
    builder.SetParameters(options);
    // Set after SetParameters, so this number of points per channel stands whatever the options
    // put there.
    builder.m_A2BGridPoints = gridPoints;
    qvICCProfilePtr built;
    try {
        built = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
    } catch (const qvException& e) {
        // The module and line are recorded here because a plain exception report from the test
        // framework would not show them. The rethrow ends the test; going on would save a profile
        // that was never built.
        ADD_FAILURE() << e.GetMessage() << " " << e.GetModuleName() << ":" << e.GetModuleLine();
        throw;
    }
    if (curves != nullptr) *curves = builder.curves;
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    built->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    // Saving leaves the stream's position behind the written bytes, so it has to go back to the
    // start before the read.
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Both values stay 0 when no comparison could be made. Since 0 passes an upper bound,
// OracleCompare reports that case as a failure of its own.
struct OracleStats {
    double mean = 0, max = 0;
};

// ΔE76 between the relative Lab of the two profiles for the device values.
OracleStats OracleCompare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, cmsUInt32Number format,
                          const std::vector<std::vector<double>>& values) {
    cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
    cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Without cmsFLAGS_NOOPTIMIZE LittleCMS may resample the whole pipeline into a grid of its
    // own, and its interpolation error would be mixed with the error being measured. Both
    // transforms end in the same Lab profile and intent, so the difference comes from the two
    // tables.
    cmsHTRANSFORM ta = cmsCreateTransform(pa, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM tb = cmsCreateTransform(pb, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    OracleStats stats;
    if (ta == nullptr || tb == nullptr) {
        ADD_FAILURE() << "no transform";
    } else {
        // The values have to be in the range of the format: 0 to 100 for TYPE_CMYK_DBL and 0 to 1
        // for TYPE_RGB_DBL. LittleCMS reads as many doubles from each row as the format has
        // channels.
        for (const std::vector<double>& v : values) {
            cmsCIELab la, lb;
            cmsDoTransform(ta, v.data(), &la, 1);
            cmsDoTransform(tb, v.data(), &lb, 1);
            const double e = cmsDeltaE(&la, &lb);
            stats.mean += e;
            stats.max = std::max(stats.max, e);
        }
        // Needs at least one value: an empty list would give 0 / 0, and the resulting NaN fails a
        // comparison with a bound.
        stats.mean /= values.size();
    }
    // This point is also reached after a failed creation, when either handle may be null.
    if (ta) cmsDeleteTransform(ta);
    if (tb) cmsDeleteTransform(tb);
    cmsCloseProfile(lab);
    cmsCloseProfile(pa);
    cmsCloseProfile(pb);
    return stats;
}

// The built profile opens, every tag reads and its profile ID is right.
void OracleCheckOpens(const std::vector<uint8_t>& bytes) {
    // The list is emptied and the handler installed before the profile is opened, so that
    // complaints about the header and tag directory count as well.
    oracleMessages.clear();
    cmsSetLogErrorHandler(OracleError);
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(p, nullptr);
    // Opening a profile reads only its header and tag directory. cmsReadTag parses the element
    // itself and returns null when it cannot, so each tag is asked for. A failure prints the
    // signature in hex, 'A2B1' as 41324231.
    for (cmsInt32Number i = 0; i < cmsGetTagCount(p); ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(p, static_cast<cmsUInt32Number>(i));
        EXPECT_NE(cmsReadTag(p, sig), nullptr) << std::hex << sig;
    }
    // Version 4: the ID is the MD5 of the bytes with flags, intent and ID zeroed.
    if (cmsGetEncodedICCversion(p) < 0x04000000) {
        // The encoded version has the major number in its top byte, so 0x02400000 falls in this
        // branch and 0x04200000 does not. A version 2 header has no profile ID to compare, but its
        // messages are still checked.
        cmsCloseProfile(p);
        cmsSetLogErrorHandler(nullptr);
        // The text after the macro is evaluated only when the expectation fails, which means there
        // is at least one message, so front() is never called on an empty list.
        EXPECT_TRUE(oracleMessages.empty()) << oracleMessages.front();
        return;
    }
    cmsUInt8Number stored[16];
    cmsGetHeaderProfileID(p, stored);
    // The expected ID is computed afresh from the saved bytes, so it also shows a change made to
    // the profile after its ID was stored.
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 16), qvTestProfileID(bytes));
    cmsCloseProfile(p);
    // The handler is global to LittleCMS's default context. A null pointer brings back the default
    // one, so that later calls do not add to the list.
    cmsSetLogErrorHandler(nullptr);
    EXPECT_TRUE(oracleMessages.empty()) << oracleMessages.front();
}

// Reads the device values from a measurement file in CGATS text form. A missing file gives an
// empty list, which the caller catches by comparing the number of rows.
std::vector<std::vector<double>> OracleFogra39Values() {
    std::ifstream in("/usr/share/color/icc/FOGRA39L.ti3");
    std::string line;
    std::vector<std::vector<double>> values;
    bool data = false;
    while (std::getline(in, line)) {
        // rfind with position 0 is a test for a prefix. BEGIN_DATA is also the start of
        // BEGIN_DATA_FORMAT, so that keyword has to be excluded, or the field names would be taken
        // for rows. END_DATA below needs the same care.
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            data = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0 && line.rfind("END_DATA_FORMAT", 0) != 0) break;
        if (!data) continue;
        std::istringstream fields(line);
        // The file uses a decimal point. The classic locale keeps the numbers readable when the
        // global locale uses a comma.
        fields.imbue(std::locale::classic());
        std::string id;
        double c, m, y, k;
        // A row counts only if its identifier and four numbers parse; the measured columns after
        // them are ignored.
        if (fields >> id >> c >> m >> y >> k) values.push_back({c, m, y, k});  // per cent
    }
    return values;
}

// The seed is fixed, so repeated runs draw the same values and the error bounds are tested against
// the same numbers. The values lie in 0 to scale, which is 100 for CMYK percentages and 1 for RGB.
std::vector<std::vector<double>> OracleRandom(size_t count, size_t channels, double scale) {
    std::mt19937 random(24);
    std::uniform_real_distribution<double> unit(0.0, scale);
    std::vector<std::vector<double>> values(count, std::vector<double>(channels));
    for (auto& v : values)
        for (double& x : v) x = unit(random);
    return values;
}

// At 17 points per channel the table has 17^4 = 83521 nodes. The printing patches and the random
// values test different things: the patches are ink combinations of a real chart, while random
// values mostly fall inside the cells, where interpolation errs most. The random bounds are
// therefore wider.
TEST(qvDeviceProfileBuilder, CMYKTablesAgreeWithLittleCMSOnTheSource) {
    const std::vector<uint8_t> source = OracleFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> built = OracleBuild(source, 17);
    OracleCheckOpens(built);
    const std::vector<std::vector<double>> fogra = OracleFogra39Values();
    // The exact number of rows guards against a chart that is only partly read, whose statistics
    // could still pass.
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
    // With version 2 and xyz set, the Lab source cannot be copied into the new profile and has to
    // be sampled into the other connection space.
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
    // The bound is exactly 0: a table that is taken over gives the same doubles for the same
    // input, while sampling it again would leave at least some rounding.
    EXPECT_EQ(OracleCompare(source, taken, TYPE_CMYK_DBL, OracleRandom(100, 4, 100.0)).max, 0.0);
}

// A version 4 RGB (or CMYK) profile whose 'mAB ' table (curves around a
// 16-bit grid) LittleCMS writes by sampling a source profile at the grid:
// the grid's coordinates are the source's device values, or, with nodes (one
// rising 256-entry curve per channel, also the A curves), the device values
// the curves map to the grid's coordinates.
std::vector<uint8_t> OracleLittleCMSRGBTable(cmsHPROFILE from, uint32_t grid, cmsToneCurve* aCurve = nullptr,
                                             bool cmyk = false,
                                             const std::vector<std::vector<double>>* nodes = nullptr) {
    const cmsUInt32Number n = cmyk ? 4 : 3;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // TYPE_Lab_16 is the version 4 encoding of Lab. The sampler stores these words in the grid
    // unchanged, so they have to be in the encoding of the version 4 profile written below.
    cmsHTRANSFORM toLab = cmsCreateTransform(from, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL, lab, TYPE_Lab_16,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    // The sampler is a C function pointer, so its lambda can capture nothing and gets its inputs
    // through the void pointer. The object needs to live only until the sampling call returns.
    struct Cargo {
        cmsHTRANSFORM toLab;
        const std::vector<std::vector<double>>* nodes;
        bool cmyk;
    } cargo{toLab, nodes, cmyk};
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, n, 3);
    // No table is passed, so the grid starts without content and the sampler below fills each
    // node.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, n, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* opaque) -> cmsInt32Number {
            const Cargo& k = *static_cast<const Cargo*>(opaque);
            double device[4];
            for (uint32_t c = 0; c < (k.cmyk ? 4u : 3u); ++c) {
                // LittleCMS gives a node's coordinate in 16 bits. Node 8 of 33 lies at 8 / 32 =
                // 0.25 and arrives as 16384, which gives 0.250004.
                const double g = in[c] / 65535.0;
                device[c] = g;
                if (k.nodes == nullptr) continue;
                // The curve's inverse, linear between its entries.
                const std::vector<double>& curve = (*k.nodes)[c];
                // Finds the first entry above g, held to the last index so that i + 1 stays inside
                // the curve. With an identity curve and g = 0.25, entry 64 (0.25098) is the first
                // above, so i = 63, the fraction is 0.75 and the device value is 63.75 / 255 =
                // 0.25. For g = 1 no entry is above, so j = 255, i = 254, the fraction is 1 and
                // the result is 1.
                const size_t j = std::min<size_t>(
                    std::upper_bound(curve.begin(), curve.end(), g) - curve.begin(), curve.size() - 1);
                const size_t i = j == 0 ? 0 : j - 1;
                // Between the ends curve[j] > g >= curve[i], so the span is positive. At the two
                // ends it is positive only because the curve rises there. The clamp keeps a g
                // below the first entry at device value 0 and one above the last at 1.
                const double span = curve[i + 1] - curve[i];
                device[c] = (i + std::clamp((g - curve[i]) / span, 0.0, 1.0)) / (curve.size() - 1.0);
            }
            // LittleCMS takes CMYK doubles in per cent. All four elements are set in this case;
            // for RGB the fourth stays unset and is not read.
            if (k.cmyk)
                for (double& d : device) d *= 100.0;
            cmsDoTransform(k.toLab, device, out, 1);
            // A zero would tell LittleCMS to stop sampling.
            return 1;
        },
        &cargo, 0);
    // Each channel starts with the same handle, or null. Curves from nodes replace them all, so
    // aCurve has no effect when nodes are given.
    std::vector<cmsToneCurve*> curves(n, aCurve);
    if (nodes != nullptr) {
        for (uint32_t c = 0; c < n; ++c) {
            std::vector<cmsUInt16Number> entries;
            // Rounds to the nearest 16-bit value, so 0.5 becomes 32768. The entries must lie
            // within 0 to 1, or the cast would wrap.
            for (double v : (*nodes)[c]) entries.push_back(static_cast<cmsUInt16Number>(std::lround(v * 65535.0)));
            curves[c] = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(entries.size()),
                                                     entries.data());
        }
    }
    // A null array makes identity curves. The stages have to be in the order curves, grid, curves,
    // which is the form the 'mAB ' writer accepts for a table without a matrix.
    cmsPipelineInsertStage(pipeline, cmsAT_END,
                           cmsStageAllocToneCurves(nullptr, n, aCurve || nodes ? curves.data() : nullptr));
    // The stage holds duplicates, so the curves made here are freed at once. Without nodes the
    // handles are the caller's and are left alone.
    if (nodes != nullptr)
        for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE out = cmsCreateProfilePlaceholder(nullptr);
    // The version has to be set before the tags are written, because LittleCMS chooses the type of
    // an AToB table from it: 'mAB ' from version 4 on, a lut8 or lut16 before.
    cmsSetProfileVersion(out, 4.3);
    cmsSetDeviceClass(out, cmsSigOutputClass);
    cmsSetColorSpace(out, cmyk ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(out, cmsSigLabData);
    // cmsWriteTag keeps a duplicate of the pipeline, so one pipeline can serve both tags and is
    // still freed below.
    cmsWriteTag(out, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(out, cmsSigAToB1Tag, pipeline);
    // A media white equal to the D50 of the connection space makes relative and absolute values
    // the same for this profile.
    cmsWriteTag(out, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only works out the size; the second fills the buffer.
    EXPECT_TRUE(cmsSaveProfileToMem(out, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(out, bytes.data(), &size);
    // Frees the inserted stages too, the grid among them. The source handle stays with the caller.
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(out);
    cmsCloseProfile(lab);
    return bytes;
}

TEST(qvDeviceProfileBuilder, RGBTablesAgreeWithLittleCMSOnTheSource) {
    // Built as version 2, so that the version 4 tables are sampled. Sources:
    // 1, a 33-point grid of sRGB to Lab between identity curves; 2, sRGB's
    // tone curve as A curves, then a 17-point grid of linear sRGB to Lab.
    // Each is sampled at 33 points with its nodes on the source's nodes, and
    // with the delta-E curves a printer profile takes. Nodes between the
    // source's re-interpolate its piecewise-linear table: LittleCMS sampling
    // at the same nodes is the yardstick there.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    // Type 4 is (aX + b)^g from d upwards and cX below it. The two parts meet at 0.04045, where
    // both give about 0.0031.
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* linearCurve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* linear3[3] = {linearCurve, linearCurve, linearCurve};
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE linearRGB = cmsCreateRGBProfile(&d65, &primaries, linear3);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The second source splits sRGB into a curve and a linear grid. A device value of 0.5 becomes
    // 0.214 through the A curve and lands at 0.214 * 16 = 3.42, between nodes 3 and 4. The sampler
    // does not apply the curve: it takes the grid's coordinates as linear RGB, which is what the
    // curve delivers.
    const std::vector<uint8_t> sources[2] = {OracleLittleCMSRGBTable(srgb, 33),
                                             OracleLittleCMSRGBTable(linearRGB, 17, tone)};
    cmsCloseProfile(srgb);
    cmsCloseProfile(linearRGB);
    cmsFreeToneCurve(tone);
    cmsFreeToneCurve(linearCurve);
    const struct {
        int source;
        bool sourceNodes;
        double mean, max;  // bounds
    } rows[] = {
        {1, true, 0.02, 0.3},
        {1, false, 0.03, 0.3},
        {2, true, 0.02, 0.3},
        {2, false, 0.1, 1.5},
    };
    const std::vector<std::vector<double>> values = OracleRandom(5000, 3, 1.0);
    for (const auto& row : rows) {
        const std::vector<uint8_t>& source = sources[row.source - 1];
        std::vector<std::vector<double>> curves;
        // The curves that come back are the nodes this build used, and the peer table below is
        // sampled with the same ones, so the two differ only in how they were sampled.
        const std::vector<uint8_t> built = OracleBuild(source, 33, 2, false, row.sourceNodes, &curves);
        OracleCheckOpens(built);
        const OracleStats ours = OracleCompare(source, built, TYPE_RGB_DBL, values);
        cmsHPROFILE opened = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
        const OracleStats peer =
            OracleCompare(source, OracleLittleCMSRGBTable(opened, 33, nullptr, false, &curves), TYPE_RGB_DBL, values);
        cmsCloseProfile(opened);
        std::printf("RGB source %d at 33^3, %s: mean %.4f max %.4f (LittleCMS at the same nodes %.4f / %.4f)\n",
                    row.source, row.sourceNodes ? "source nodes" : "delta-E nodes", ours.mean, ours.max, peer.mean,
                    peer.max);
        // A failure prints the source and the node switch as two digits, 21 being source 2 with
        // its own nodes.
        EXPECT_LE(ours.mean, row.mean) << row.source << row.sourceNodes;
        EXPECT_LE(ours.max, row.max) << row.source << row.sourceNodes;
        // No worse than the peer's own sampling of the same nodes.
        EXPECT_LE(ours.mean, peer.mean * 1.1 + 0.003) << row.source << row.sourceNodes;
        // The factor allows for rounding in proportion to the peer's error, and the constant keeps
        // the bound usable when that error is near 0. A peer maximum of 1.0 allows 1.11.
        EXPECT_LE(ours.max, peer.max * 1.1 + 0.01) << row.source << row.sourceNodes;
    }
}

TEST(qvDeviceProfileBuilder, LittleCMSWrittenCMYKTableIsSampled) {
    const std::vector<uint8_t> cmyk = OracleFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    cmsHPROFILE from = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
    // The source is a coarse grid of 9 points per channel between identity curves. It is itself
    // the reference below, so its own error against the original CMYK profile does not count.
    const std::vector<uint8_t> source = OracleLittleCMSRGBTable(from, 9, nullptr, true);
    cmsCloseProfile(from);
    // Version 2 forces sampling, as the version 4 'mAB ' table cannot be carried over.
    const std::vector<uint8_t> built = OracleBuild(source, 17, 2);
    OracleCheckOpens(built);
    const OracleStats onRandom = OracleCompare(source, built, TYPE_CMYK_DBL, OracleRandom(5000, 4, 100.0));
    std::printf("LittleCMS v4 CMYK 'mAB ' at 17^4: random mean %.3f max %.3f\n", onRandom.mean, onRandom.max);
    EXPECT_LE(onRandom.mean, 0.2);
    EXPECT_LE(onRandom.max, 1.5);
}

}  // namespace
