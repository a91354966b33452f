// The engine client's display-calibration calls: the display calibrator's
// initialisation, its step computations, the target conversion, the video
// curves, the chart merge and the display profile.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "NewZUCalls.h"
#include "NewZUCallsLists.h"

namespace {

constexpr uint32_t kNewZUCallsCalibrationCurveSize = 256;
// The engine's lists carry 32-bit counts. Sizes are compared with this limit before each cast, so
// a cast cannot silently shorten a list.
constexpr size_t kNewZUCallsCalibrationMaxCount = std::numeric_limits<uint32_t>::max();

// Selections of the calibrator's evaluation.
enum NewZUCallsCalibrationSelection : int32_t {
    // These numbers go to the engine as its FunctionSelection option, so an entry must keep its
    // value; the order in the list has no other meaning.
    kNewZUCallsCalibrationRGBmax = 0,
    kNewZUCallsCalibrationBrightness = 1,
    kNewZUCallsCalibrationLuminance = 2,
    kNewZUCallsCalibrationWhitePoint = 3,
    kNewZUCallsCalibrationCIExy = 4,
    kNewZUCallsCalibrationDrift = 5,
    kNewZUCallsCalibrationGrayScale = 6,
    kNewZUCallsCalibrationTemplate = 7,
    kNewZUCallsCalibrationDisplayWhite = 8,
};

}  // namespace

// ------------------------------------------------ creation and initialisation

void NewZUCalls::CreateDisplayCalibrator() { zuCreateSLCalibrate(m_key, nullptr, &m_calibrator); }

bool NewZUCalls::InitializeDisplayCalibrator(const std::vector<double>& gammas) {
    // The gammas are kept before any check, so they stay in m_gammas even when the call then
    // returns false, for instance for want of a chart.
    if (&gammas != &m_gammas) m_gammas = gammas;
    if (m_gammas.size() > kNewZUCallsCalibrationMaxCount) return false;
    // One channel per gamma and a single point: three gammas make a 3 by 1 list.
    NewZUCallsList list(static_cast<uint32_t>(m_gammas.size()), 1);
    std::copy(m_gammas.begin(), m_gammas.end(), list.values.begin());
    zuHandle* chart = CalibrationChart();
    if (!chart) return false;
    // Here the chart is a direct argument of the initialisation; only the chart-based evaluations
    // pass one again.
    return zuSLCalibrateInitialize(m_key, nullptr, m_calibrator, chart, &list.list) == ZU_OK;
}

// ---------------------------------------------------------------- evaluations

bool NewZUCalls::Evaluate(int32_t selection, zuHandle* chart, const std::vector<double>* in, bool inAsChannels,
                          std::vector<double>* out, std::vector<uint8_t>* flags, const int32_t* rgbMaxFlag) {
    if ((in && in->size() > kNewZUCallsCalibrationMaxCount) || (out && out->size() > kNewZUCallsCalibrationMaxCount) ||
        (flags && flags->size() > kNewZUCallsCalibrationMaxCount)) {
        return false;
    }
    // The options carry the selection and, for the RGB gains alone, the flag. If either cannot be
    // added the engine is not called, since it would not know which computation is meant.
    NewZUCallsOptions options(m_key);
    if (!options.Add("FunctionSelection", selection)) return false;
    if (rgbMaxFlag && !options.Add("RGBmaxDoneInProfileCalibrationCurves", *rgbMaxFlag)) return false;

    const uint32_t inCount = in ? static_cast<uint32_t>(in->size()) : 0;
    // The same numbers can be laid out in two ways: four white-point inputs become 1 channel of 4
    // points, while three gammas sent as channels become 3 channels of 1 point.
    NewZUCallsList inList(inAsChannels ? inCount : 1, inAsChannels ? 1 : inCount);
    if (in) std::copy(in->begin(), in->end(), inList.values.begin());
    // The size of the caller's vector fixes how many results there is room for, so each wrapper
    // must size it to match its selection.
    NewZUCallsList outList(1, out ? static_cast<uint32_t>(out->size()) : 0);
    // Null when the caller wants no numbers back, as for the template and the display white.
    zuDoubleList* outPointer = out ? &outList.list : nullptr;
    // A working copy, for two reasons: the flags are input as well as output, and a failed call
    // must not alter the caller's.
    std::vector<uint8_t> flagBytes = flags ? *flags : std::vector<uint8_t>();
    zuBoolList boolList{static_cast<uint32_t>(flagBytes.size()), flagBytes.empty() ? nullptr : flagBytes.data()};
    zuBoolList* boolPointer = flags ? &boolList : nullptr;

    if (zuSLEvaluate(m_key, options.get(), m_calibrator, chart, in ? &inList.list : nullptr, &outPointer,
                     &boolPointer) != ZU_OK) {
        return false;
    }
    // Both outputs are copied only after success; the wrappers rely on this to leave their own
    // arguments untouched on failure.
    if (out) *out = outList.values;
    if (flags) *flags = flagBytes;
    return true;
}

bool NewZUCalls::InitCalculateBrightness(double Y100, double Y50, double Y0) {
    const std::vector<double> in{Y100, Y50, Y0};
    // The one result and the one flag only give the engine somewhere to write. They are dropped,
    // and the caller learns just whether the call succeeded.
    std::vector<double> out(1, 0.0);
    std::vector<uint8_t> flags(1, 0);
    return Evaluate(kNewZUCallsCalibrationBrightness, nullptr, &in, false, &out, &flags);
}

bool NewZUCalls::CalculateLuminance(double& setting, bool& done, double measuredY, double targetY,
                                    double currentSetting) {
    // The engine tells the inputs apart by position alone: measured, target, then current setting.
    const std::vector<double> in{measuredY, targetY, currentSetting};
    std::vector<double> out(1, 0.0);
    // The caller's flag goes in as 1 or 0, so the same variable should be passed on from step to
    // step.
    std::vector<uint8_t> flags(1, done ? 1 : 0);
    if (!Evaluate(kNewZUCallsCalibrationLuminance, nullptr, &in, false, &out, &flags)) return false;
    setting = out[0];
    // Only the value 1 counts as done; any other byte reads as not done.
    done = flags[0] == 1;
    return true;
}

bool NewZUCalls::CalculateWhitePointCorrection(double& deltaA, double& deltaB, bool& done, double x, double y,
                                               double targetX, double targetY) {
    // The measured chromaticity comes first and the target second; swapping the pairs would still
    // run, with the roles reversed.
    const std::vector<double> in{x, y, targetX, targetY};
    std::vector<double> out(2, 0.0);
    std::vector<uint8_t> flags(1, done ? 1 : 0);
    if (!Evaluate(kNewZUCallsCalibrationWhitePoint, nullptr, &in, false, &out, &flags)) return false;
    deltaA = out[0];
    deltaB = out[1];
    done = flags[0] == 1;
    return true;
}

bool NewZUCalls::CalculateWhitePointCorrectionRGBmax(double& red, double& green, double& blue, int32_t flag,
                                                     double deltaA, double deltaB) {
    // The corrections precede the gains. The gains are copied here, so the same three arguments
    // can safely receive the results below.
    const std::vector<double> in{deltaA, deltaB, red, green, blue};
    std::vector<double> out(3, 0.0);
    // The only evaluation that passes the RGB-max option; flag is a local copy and outlives the
    // call that reads it through the pointer.
    if (!Evaluate(kNewZUCallsCalibrationRGBmax, nullptr, &in, false, &out, nullptr, &flag)) return false;
    red = out[0];
    green = out[1];
    blue = out[2];
    return true;
}

bool NewZUCalls::CalculateWhitePointCorrectionCIExy(double& x, double& y, double deltaA, double deltaB) {
    // As with the gains, the correction comes first and the values to be moved follow.
    const std::vector<double> in{deltaA, deltaB, x, y};
    std::vector<double> out(2, 0.0);
    if (!Evaluate(kNewZUCallsCalibrationCIExy, nullptr, &in, false, &out, nullptr)) return false;
    x = out[0];
    y = out[1];
    return true;
}

bool NewZUCalls::AdjustXYZForDrift(std::vector<double>& xyz, const std::vector<double>& reference1,
                                   const std::vector<double>& reference2) {
    if (xyz.size() < 3 || reference1.size() < 3 || reference2.size() < 3) return false;
    // Nine values in a row: the reading, then the first reference, then the second, three each.
    // Longer vectors are cut to their first three, or the later groups would shift.
    std::vector<double> in(xyz.begin(), xyz.begin() + 3);
    in.insert(in.end(), reference1.begin(), reference1.begin() + 3);
    in.insert(in.end(), reference2.begin(), reference2.begin() + 3);
    std::vector<double> out(3, 0.0);
    if (!Evaluate(kNewZUCallsCalibrationDrift, nullptr, &in, false, &out, nullptr)) return false;
    // Copied over the first three elements instead of assigned, so a vector of five values keeps
    // its last two.
    std::copy(out.begin(), out.end(), xyz.begin());
    return true;
}

bool NewZUCalls::EvaluateGrayScaleStatus(double& average, double& largest, std::vector<bool>& flags) {
    zuHandle* chart = CalibrationChart();
    if (!chart) return false;
    uint32_t patches = 0;
    if (zuGetNumberOfPatches(m_key, chart, &patches) != ZU_OK) patches = 0;
    std::vector<double> out(2, 0.0);
    // One byte per patch, because a vector of bool has no byte array that the engine could fill;
    // the bytes are turned into bools after the call.
    std::vector<uint8_t> passed(patches, 0);
    if (!Evaluate(kNewZUCallsCalibrationGrayScale, chart, nullptr, false, &out, &passed)) return false;
    average = out[0];
    largest = out[1];
    // The caller's vector takes the chart's patch count, whatever size it had before, and flag i
    // belongs to patch i.
    flags.assign(passed.size(), false);
    for (size_t i = 0; i < passed.size(); ++i) flags[i] = passed[i] == 1;
    return true;
}

bool NewZUCalls::CreateTemplateProfile(const std::vector<double>& gammas) {
    if (&gammas != &m_gammas) m_gammas = gammas;
    // The kept copy is what goes in, laid out as channels of one point like the list in
    // InitializeDisplayCalibrator. No chart is needed.
    return Evaluate(kNewZUCallsCalibrationTemplate, nullptr, &m_gammas, true, nullptr, nullptr);
}

bool NewZUCalls::SetDisplayWhite(const std::vector<double>& white) {
    zuHandle* chart = CalibrationChart();
    if (!chart || white.size() < 2) return false;
    // Further values, such as a luminance in third place, are accepted and not sent.
    const std::vector<double> in{white[0], white[1]};
    return Evaluate(kNewZUCallsCalibrationDisplayWhite, chart, &in, false, nullptr, nullptr);
}

// ----------------------------------------------------------------- conversion

bool NewZUCalls::ConvertDeviceToXYZTarget(const std::vector<double>& device, std::vector<double>& xyz) {
    if (device.size() > kNewZUCallsCalibrationMaxCount) return false;
    NewZUCallsOptions options(m_key);
    // This selection belongs to the conversion call, not to the evaluations listed in the enum
    // above, although 0 occurs in both.
    if (!options.Add("FunctionSelection", 0)) return false;
    NewZUCallsList in(static_cast<uint32_t>(device.size()), 1);
    std::copy(device.begin(), device.end(), in.values.begin());
    NewZUCallsList out(3, 1);
    zuDoubleList* outPointer = &out.list;
    if (zuSLConvert(m_key, options.get(), m_calibrator, nullptr, &in.list, &outPointer) != ZU_OK) return false;
    // The whole vector is replaced by three values, whatever its size was; on failure it is not
    // touched.
    xyz = out.values;
    return true;
}

// --------------------------------------------------------------- video curves

namespace {

// The engine's list holds the three channels of each entry side by side, so it must have 768
// values: entry 2 of red, green and blue sits at 6, 7 and 8.
void NewZUCallsCalibrationSplitCurves(const std::vector<double>& list, std::vector<double>& red,
                                      std::vector<double>& green, std::vector<double>& blue) {
    red.assign(kNewZUCallsCalibrationCurveSize, 0.0);
    green.assign(kNewZUCallsCalibrationCurveSize, 0.0);
    blue.assign(kNewZUCallsCalibrationCurveSize, 0.0);
    for (uint32_t i = 0; i < kNewZUCallsCalibrationCurveSize; ++i) {
        red[i] = list[3 * i];
        green[i] = list[3 * i + 1];
        blue[i] = list[3 * i + 2];
    }
}

}  // namespace

bool NewZUCalls::GetCalibratedVideoCurves(std::vector<double>& red, std::vector<double>& green,
                                          std::vector<double>& blue, uint32_t keepBlack) {
    NewZUCallsList curves(3, kNewZUCallsCalibrationCurveSize);
    zuDoubleList* pointer = &curves.list;
    if (zuSLGetCalibratedVideoCurves(m_key, nullptr, m_calibrator, keepBlack, &pointer) != ZU_OK) return false;
    // The outputs are resized only after the engine call has succeeded, so earlier curves survive
    // a failure.
    NewZUCallsCalibrationSplitCurves(curves.values, red, green, blue);
    return true;
}

bool NewZUCalls::SetMonitorProfileVideoCurves(const std::vector<double>& red, const std::vector<double>& green,
                                              const std::vector<double>& blue) {
    // Emptiness is tested before length: with red empty the identity is written, even if green has
    // only ten values.
    const bool identity = red.empty() || green.empty() || blue.empty();
    NewZUCallsList curves(3, kNewZUCallsCalibrationCurveSize);
    if (!identity) {
        // A curve shorter than the table would leave entries undefined.
        if (red.size() < kNewZUCallsCalibrationCurveSize || green.size() < kNewZUCallsCalibrationCurveSize ||
            blue.size() < kNewZUCallsCalibrationCurveSize) {
            return false;
        }
        // Entries are taken one for one, without resampling, so a curve of 1024 values would give
        // only its first quarter.
        for (uint32_t i = 0; i < kNewZUCallsCalibrationCurveSize; ++i) {
            curves.values[3 * i] = red[i];
            curves.values[3 * i + 1] = green[i];
            curves.values[3 * i + 2] = blue[i];
        }
    }
    // A null list is how the identity formula is asked for. The change stays in the profile held
    // in memory until SaveMonitorProfile.
    return zuSLSetProfileVideoCurves(m_key, m_monitorProfile, nullptr, identity ? nullptr : &curves.list) == ZU_OK;
}

bool NewZUCalls::GetMonitorProfileVideoCurves(std::vector<double>& red, std::vector<double>& green,
                                              std::vector<double>& blue) {
    NewZUCallsList curves(3, kNewZUCallsCalibrationCurveSize);
    zuDoubleList* pointer = &curves.list;
    uint32_t kind = 0;
    if (zuSLGetProfileVideoCurves(m_key, m_monitorProfile, nullptr, &kind, &pointer) != ZU_OK) return false;
    // Kind 0 is a table and fills all three curves; for any other kind the list is ignored.
    // Callers must therefore check for empty vectors even when the result is true.
    if (kind == 0) {
        NewZUCallsCalibrationSplitCurves(curves.values, red, green, blue);
    } else {
        // A formula: the display's video table is left to its own curves.
        red.clear();
        green.clear();
        blue.clear();
    }
    return true;
}

// ------------------------------------------------------- merging and profile

bool NewZUCalls::MergeMeasuredChart(const std::string& chartPath, const std::string& outputPath) {
    zuHandle* added = nullptr;
    const zuStatus loaded = zuLoadChartData(m_key, chartPath.c_str(), &added);
    // Exactly one chart is the base of the merge.
    if (loaded != ZU_OK || (m_chart != nullptr) == (m_measuredChart != nullptr)) {
        // Reached when the file did not load, when no chart is loaded, or when both slots are
        // filled and the base would be ambiguous. The load came first, so its chart has to be
        // released here.
        ReleaseSlot(added);
        return false;
    }
    // The address of the slot is kept, not just the handle, so that the merged chart can be put in
    // and the base put back in the same place.
    zuHandle** baseSlot = m_measuredChart ? &m_measuredChart : &m_chart;
    zuHandle* base = *baseSlot;
    zuHandle* merged = nullptr;
    if (zuCreateSLMergeCharts(m_key, nullptr, m_calibrator, base, added, &merged) != ZU_OK || !merged) {
        ReleaseSlot(merged);
        ReleaseSlot(added);
        return false;
    }
    // The merged chart stands in the base's slot while it is written.
    *baseSlot = merged;
    // SaveChartCGATS takes its patches from the loaded chart, which is why the swap is needed.
    // Nothing may return between the swap and the line that restores the base, or the slot would
    // keep the merged chart and the base handle would be lost.
    const bool written = SaveChartCGATS(outputPath, true, baseSlot == &m_measuredChart);
    *baseSlot = base;
    // Released only after the base is back, so the slot never points to a released chart.
    ReleaseSlot(merged);
    ReleaseSlot(added);
    return written;
}

bool NewZUCalls::CreateCalibrationProfile(const std::string& description) {
    // The monitor's model always belongs to the monitor profile in the slot.
    ReleaseSlot(m_monitorProfile);
    // Both slots are emptied before the engine is called, so the earlier profile and model are
    // gone even if the creation fails.
    ReleaseSlot(m_monitorModel);
    zuHandle* profile = nullptr;
    if (zuCreateSLCalibrationProfile(m_key, nullptr, m_calibrator, description.c_str(), &profile) != ZU_OK) {
        ReleaseSlot(profile);
        return false;
    }
    // The slot receives the profile only after success, and before the model is made, because the
    // model is built from the profile in the slot.
    m_monitorProfile = profile;
    NewZUCallsOptions options(m_key);
    if (!options.Valid()) return false;
    zuHandle* model = nullptr;
    if (zuCreateForwardModelFromProfile(m_key, m_monitorProfile, options.get(), &model) != ZU_OK) {
        ReleaseSlot(model);
        return false;
    }
    // Until this line the slot is empty, so a monitor model that is present was made from the
    // profile beside it.
    m_monitorModel = model;
    return true;
}
