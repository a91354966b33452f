// The selective colour correction of press profiles, one core: a ΔLab of
// about 4 at a mid colour of the FOGRA39 AToB table resampled to 17 points
// per channel, and a device change at a Lab colour of its BToA table
// resampled to 33 points per channel (both as 16-bit tables written by
// LittleCMS), with the device-space limitation on. Beside them LittleCMS
// resamples the 17-point table once, the peer's cost of remaking it. The
// grey balance moves a* by 2 along the CMY grey axis of the 17^4 table, and
// the gradation reads its input curves and puts them back.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "ColorEditors/qvAdjustGradation.h"
#include "ColorEditors/qvAdjustGrayBalance.h"
#include "ColorEditors/qvColorCorrection.h"
#include "Qorvel/ColorEditors/EditorFixtures.h"

namespace {

const char* const kColourEditorsFogra = QV_TEST_DATA_DIR "/icc/FOGRA39L_colprof.icc";

// The flag picks the direction: CMYK to Lab when true, Lab to CMYK when false. The result is null
// when the press profile cannot be opened; otherwise the caller owns the transform and has to
// delete it.
cmsHTRANSFORM ColourEditorsTransform(bool toLab) {
    cmsHPROFILE press = cmsOpenProfileFromFile(kColourEditorsFogra, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    if (press == nullptr) return nullptr;
    // Without the no-optimize flag LittleCMS may replace the pipeline by a resampled table of its
    // own, and the tables built from this transform would then be samples of samples. The Lab side
    // uses the version 2 16-bit encoding, in keeping with the version 2 profile made below.
    cmsHTRANSFORM x = toLab ? cmsCreateTransform(press, TYPE_CMYK_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_NOOPTIMIZE)
                            : cmsCreateTransform(lab, TYPE_LabV2_16, press, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_NOOPTIMIZE);
    // A LittleCMS transform does not need its profiles once it is created, so both can be closed
    // before it is returned.
    cmsCloseProfile(press);
    cmsCloseProfile(lab);
    return x;
}

// The stage belongs to the caller, who frees it. The transform is passed through as the callback's
// cargo and has to stay alive during the sampling; it is run once for each node, which is 17^4 =
// 83521 times for the 17-point CMYK table.
cmsStage* ColourEditorsSampled(uint32_t inputs, uint32_t outputs, uint32_t grid, cmsHTRANSFORM x) {
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    cmsStageSampleCLut16bit(clut, EditorSampleTransform, x, 0);
    return clut;
}

// The press profile with a 17^4 A2B0 and a 33^3 B2A0, version 2.
const std::vector<uint8_t>& ColourEditorsProfile() {
    // The profile is built on the first call and kept for the whole run, so the cost of sampling
    // falls outside the timed loops. An empty result means that a transform could not be made; it
    // is kept as well, and the benches test for it before they start.
    static const std::vector<uint8_t> bytes = [] {
        cmsHTRANSFORM toLab = ColourEditorsTransform(true), toPress = ColourEditorsTransform(false);
        if (toLab == nullptr || toPress == nullptr) return std::vector<uint8_t>();
        cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
        // LittleCMS chooses the type of a tag from the profile version when the tag is written, so
        // the version is set before the tables go in.
        cmsSetProfileVersion(h, 2.1);
        cmsSetDeviceClass(h, cmsSigOutputClass);
        cmsSetColorSpace(h, cmsSigCmykData);
        cmsSetPCS(h, cmsSigLabData);
        cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
        // The two tables hold 83521 nodes of three values and 33^3 = 35937 nodes of four values.
        EditorWriteSampledTable(h, cmsSigAToB0Tag, 4, 3, 17, toLab);
        EditorWriteSampledTable(h, cmsSigBToA0Tag, 3, 4, 33, toPress);
        std::vector<uint8_t> out = LutOracleSave(h);
        cmsCloseProfile(h);
        cmsDeleteTransform(toLab);
        cmsDeleteTransform(toPress);
        return out;
    }();
    return bytes;
}

// The two lists are the lower and upper ends of the range, one entry per L, C and h. All three
// limit flags start switched on; the correction benches add their own flags afterwards.
qvCountedPointer<qvDictionary> ColourEditorsOptions(const std::vector<double>& lo, const std::vector<double>& hi) {
    qvCountedPointer<qvDictionary> d(new qvDictionary());
    d->AddDoubleList("LchMin", lo, false);
    d->AddDoubleList("LchMax", hi, false);
    d->AddSInt32List("IsLimited", {1, 1, 1});
    return d;
}

void BM_ColourCorrectionAToB17(benchmark::State& state) {
    if (ColourEditorsProfile().empty()) {
        state.SkipWithError("FOGRA39 fixture not found");
        return;
    }
    // Cyan on a node of the 17-step grid; a ΔLab of (2, -3, 2).
    const std::vector<double> from = {0.375, 0.45, 0.3, 0.1};
    // Each iteration reads a new profile from the stored bytes, so no edit starts from the result
    // of the one before. The starting colour has its cyan at 0.375 = 6/16, node 6 of the grid,
    // while the other inks lie between nodes: magenta 0.45 is at 7.2 steps.
    for (auto _ : state) {
        state.PauseTiming();
        qvICCProfilePtr profile = LutOracleRead(ColourEditorsProfile());
        qvICCLookupTableTagPtr tag;
        qvEditFunctions::GetLutTag(0, DeviceToPCSTable, profile, tag);
        qvColorCorrection edit(profile, DeviceToPCSTable, 0, InputSide);
        std::vector<double> fromLab(3), fromEncoded(3), to(3);
        // The target is found from the table itself: the ink values are evaluated to an encoded
        // colour, decoded to Lab, moved, and encoded again through the same tag. The requested
        // change is therefore relative to what this table gives now.
        edit.GetLutHandler()->EvaluateAtoB(from, fromEncoded);
        qvEditFunctions::DecodePCS(fromEncoded, tag, qvICCSignature("Lab "), fromLab);
        // The length of this shift is the square root of 4 + 9 + 4, about 4.1.
        qvEditFunctions::EncodePCS({fromLab[0] + 2.0, fromLab[1] - 3.0, fromLab[2] + 2.0}, tag,
                                   qvICCSignature("Lab "), to);
        const auto options = ColourEditorsOptions({fromLab[0] - 20, 0, 0}, {fromLab[0] + 20, 150, 6.28});
        // Only the first flag stays on, which goes with the window of 20 either side of the
        // starting L* given above.
        options->AddSInt32List("IsLimited", {1, 0, 0});
        qvCountedPointer<qvDictionary> results(new qvDictionary());
        state.ResumeTiming();
        // This call alone is timed; reading the profile, constructing the editor and finding the
        // target all happen while the clock is paused.
        edit.EditWithOptions(profile, qvICCProfilePtr(), from, to, options, results);
    }
}
BENCHMARK(BM_ColourCorrectionAToB17)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColourCorrectionBToA33(benchmark::State& state) {
    if (ColourEditorsProfile().empty()) {
        state.SkipWithError("FOGRA39 fixture not found");
        return;
    }
    // L* 60, a* 10, b* -20 on a node of the 33-step grid (the 16-bit Lab encoding).
    const std::vector<double> from = {19.0 / 32.0, 17.0 / 32.0, 14.0 / 32.0};
    for (auto _ : state) {
        state.PauseTiming();
        qvICCProfilePtr profile = LutOracleRead(ColourEditorsProfile());
        qvColorCorrection edit(profile, PCSToDeviceTable, 0, OutputSide);
        std::vector<double> device(4);
        // The current table output is the starting point, so the request is a small move away from
        // it, whatever the press profile holds at this node.
        edit.GetLutHandler()->EvaluateBtoA(from, device);
        // Both moves are clamped to the device range of 0 to 1: a first channel at 0.99 would
        // become 1.0, not 1.02.
        device[0] = std::min(1.0, device[0] + 0.03);
        device[1] = std::max(0.0, device[1] - 0.02);
        const auto options = ColourEditorsOptions({0, 0, 0}, {100, 150, 6.28});
        options->AddSInt32List("IsLimited", {0, 0, 0});
        qvCountedPointer<qvDictionary> results(new qvDictionary());
        state.ResumeTiming();
        edit.EditWithOptions(profile, qvICCProfilePtr(), from, device, options, results);
    }
}
BENCHMARK(BM_ColourCorrectionBToA33)->Unit(benchmark::kMillisecond)->UseRealTime();

// LittleCMS remaking the 17^4 AToB table once from the press profile.
void BM_PeerResampleAToB17(benchmark::State& state) {
    cmsHTRANSFORM x = ColourEditorsTransform(true);
    if (x == nullptr) {
        state.SkipWithError("FOGRA39 fixture not found");
        return;
    }
    // The transform is made once outside the loop, so the time covers allocating the stage,
    // sampling its nodes and freeing it.
    for (auto _ : state) {
        cmsStage* clut = ColourEditorsSampled(4, 3, 17, x);
        benchmark::DoNotOptimize(clut);
        cmsStageFree(clut);
    }
    cmsDeleteTransform(x);
}
BENCHMARK(BM_PeerResampleAToB17)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

void BM_GreyBalanceAToB17(benchmark::State& state) {
    if (ColourEditorsProfile().empty()) {
        state.SkipWithError("FOGRA39 fixture not found");
        return;
    }
    const std::vector<double> grey = {0.0, 0.05, 0.25, 0.5, 0.75, 0.97, 1.0};
    // The knots are a sixteenth apart near both ends and an eighth apart between them. All are
    // multiples of 1/16, so they fall on nodes of the 17-step grid.
    const std::vector<double> knots = {0, 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 1};
    std::vector<qvAdjustGrayBalance::CurvePtr> axis;
    // Each curve has the same array as x and y, so all three inks take equal values along the
    // axis.
    for (int i = 0; i < 3; ++i)
        axis.push_back(qvAdjustGrayBalance::CurvePtr(
            new qvCurve(true, grey, grey, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    for (auto _ : state) {
        state.PauseTiming();
        qvICCProfilePtr profile = LutOracleRead(ColourEditorsProfile());
        qvICCLookupTableTagPtr tag;
        qvEditFunctions::GetLutTag(0, DeviceToPCSTable, profile, tag);
        // This editor only reads the present curves; the edit itself is done by a second one,
        // constructed inside the timed part.
        qvAdjustGrayBalance read(profile, DeviceToPCSTable, 0, 0, axis);
        std::vector<std::vector<double>> encoded(3);
        for (uint32_t c = 0; c < 3; ++c) {
            qvAdjustGrayBalance::CurvePtr curve;
            read.GetGrayBalanceCurve(curve, knots, DeviceToPCSTable, c);
            encoded[c] = curve->interpolator->GetYArray();
        }
        std::vector<std::vector<double>> wanted(3, std::vector<double>(knots.size()));
        // The curves are stored per channel, but a Lab shift needs a whole colour. Each knot is
        // therefore gathered from the three curves, decoded, moved in a*, encoded and spread back
        // over the channels. This relies on every curve having one y value per knot, in knot
        // order.
        for (size_t k = 0; k < knots.size(); ++k) {
            std::vector<double> lab(3), t(3);
            qvEditFunctions::DecodePCS({encoded[0][k], encoded[1][k], encoded[2][k]}, tag, qvICCSignature("Lab "),
                                       lab);
            lab[1] += 2.0;
            qvEditFunctions::EncodePCS(lab, tag, qvICCSignature("Lab "), t);
            for (int c = 0; c < 3; ++c) wanted[c][k] = t[c];
        }
        std::vector<qvAdjustGrayBalance::CurvePtr> targets;
        for (int c = 0; c < 3; ++c)
            targets.push_back(qvAdjustGrayBalance::CurvePtr(
                new qvCurve(true, knots, wanted[c], qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
        qvEditRangeRecord range;
        range.rowCount = 3;
        range.rows = {{true, 20.0, 90.0}, {true, 0.0, 10.0}, {false, 0.0, 6.28}};
        range.referenceProfile = profile;
        state.ResumeTiming();
        // The construction of the editor counts towards the time here, unlike in the colour
        // correction benches.
        qvAdjustGrayBalance edit(profile, DeviceToPCSTable, 0, 0, axis);
        edit.Edit(profile, targets, range);
    }
}
BENCHMARK(BM_GreyBalanceAToB17)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GradationGetPutAToB17(benchmark::State& state) {
    if (ColourEditorsProfile().empty()) {
        state.SkipWithError("FOGRA39 fixture not found");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        qvICCProfilePtr profile = LutOracleRead(ColourEditorsProfile());
        std::vector<qvCurvePtr> identity;
        // One curve for each of the four inks, to match the curves read from the input side.
        for (int i = 0; i < 4; ++i)
            identity.push_back(qvCurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
        state.ResumeTiming();
        std::vector<qvCurvePtr> curves;
        qvICCLookupTableTagPtr tag;
        // The call fills both the tag and the curves, and the curves then go to Edit together with
        // the identity set. Reading, constructing the editor and writing back are all timed.
        qvAdjustGradation::GetGradationCurves(InputSide, 0, DeviceToPCSTable, profile, tag, curves, true);
        qvAdjustGradation edit(profile, DeviceToPCSTable, 0, InputSide);
        edit.Edit(profile, curves, identity);
    }
}
BENCHMARK(BM_GradationGetPutAToB17)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
