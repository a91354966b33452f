/*
 * Wraps the engine's C interface, passing one key, made in the constructor, to its calls and
 * keeping engine objects in handle slots that the destructor releases. Loading a chart fills one
 * of two slots after emptying both, and the patch queries work on whichever is loaded, meeting in
 * QueryPatch. The colour conversions wrap their vectors in engine lists, add options where the
 * call takes them and run a single engine function, or two for relative Lab. Results go to the
 * caller's variables only after the engine reports ZU_OK, so a failed call leaves them as they
 * were.
 */
#include "NewZUCalls.h"
#include "NewZUCallsLists.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kNewZUCallsSpectrumSamples = 36;
// Size of the patch name buffer, closing zero included, so a name has at most 31 characters.
constexpr uint32_t kNewZUCallsNameSize = 32;
// The kind values tell zuQueryChart which data of a patch to return; each goes with its own list
// length: the chart's channel count, 3, or the 36 spectrum samples.
constexpr uint32_t kNewZUCallsKindDevice = 0;
constexpr uint32_t kNewZUCallsKindXYZ = 2;
constexpr uint32_t kNewZUCallsKindSpectrum = 3;

}  // namespace

NewZUCalls::NewZUCalls() : m_gammas{2.2, 2.2, 2.2} { m_key = zuCreateKey(); }

NewZUCalls::~NewZUCalls() {
    // Taking the slots by address lets ReleaseSlot clear the members themselves.
    for (zuHandle** slot : {&m_chart, &m_measuredChart, &m_monitorModel, &m_intermediateModel, &m_printerModel,
                            &m_lightCorrectedModel, &m_calibrator, &m_monitorProfile, &m_intermediateProfile,
                            &m_printerProfile, &m_conversionLink, &m_monitorLink, &m_proofLink}) {
        ReleaseSlot(*slot);
    }
    // The key goes last, so that the client leaves no live handle behind.
    ReleaseSlot(m_key);
}

// Clears the slot after the release, so releasing it again does nothing and no stale handle is
// left behind.
void NewZUCalls::ReleaseSlot(zuHandle*& slot) {
    if (slot) zuRelease(slot);
    slot = nullptr;
}

void NewZUCalls::GetLastErrorText(std::string& text) {
    const char* message = nullptr;
    int32_t status = 0;
    // Without a usable key there is no message: the text is the prefix and
    // the blank alone.
    if (zuGetLastError(m_key, &status, &message) != ZU_OK) message = nullptr;
    // A null message counts as empty text, since a null pointer must not be appended to a string.
    text = m_errorPrefix + " " + (message ? message : "");
}

// ------------------------------------------------------------------ charts

bool NewZUCalls::LoadInto(const std::string& path, zuHandle** slot) {
    // Both slots are emptied before the load, so at most one chart is held afterwards. It also
    // means that a failed load leaves no chart at all, not the previous one.
    ReleaseSlot(m_measuredChart);
    ReleaseSlot(m_chart);
    zuHandle* chart = nullptr;
    const zuStatus status = zuLoadChartData(m_key, path.c_str(), &chart);
    if (status != ZU_OK) {
        // A handle may have been set even though the status is a failure; it is released here
        // because no slot will own it.
        if (chart) zuRelease(chart);
        return false;
    }
    *slot = chart;
    return true;
}

bool NewZUCalls::LoadChart(const std::string& path) { return LoadInto(path, &m_chart); }

bool NewZUCalls::LoadMeasuredData(const std::string& path) { return LoadInto(path, &m_measuredChart); }

bool NewZUCalls::GetNumberOfPatches(uint32_t& count) {
    zuHandle* chart = LoadedChart();
    if (!chart) return false;
    // The engine writes to a local, and count changes only once the call has succeeded.
    uint32_t patches = 0;
    if (zuGetNumberOfPatches(m_key, chart, &patches) != ZU_OK) return false;
    count = patches;
    return true;
}

bool NewZUCalls::GetNumberOfChannels(uint32_t& count) {
    zuHandle* chart = LoadedChart();
    if (!chart) return false;
    uint32_t channels = 0;
    if (zuGetNumberOfChannels(m_key, chart, &channels) != ZU_OK) return false;
    count = channels;
    return true;
}

// Returns 0 both when no chart is loaded and when the engine refuses the count.
uint32_t NewZUCalls::LoadedChartChannels() {
    uint32_t channels = 0;
    if (!GetNumberOfChannels(channels)) return 0;
    return channels;
}

// Common path of the patch queries: kind selects the data and channels sets the length of the
// receiving list, so the two must match. name may be null when the caller does not want it.
bool NewZUCalls::QueryPatch(uint32_t kind, uint32_t patch, uint32_t channels, std::vector<double>& values,
                            std::string* name) {
    zuHandle* chart = LoadedChart();
    if (!chart) return false;
    NewZUCallsList out(channels, 1);
    std::array<char, kNewZUCallsNameSize> buffer{};
    if (zuQueryChart(m_key, chart, kind, patch, buffer.data(), &out.list) != ZU_OK) return false;
    values = out.values;
    if (name) {
        // Forces a terminator into the last byte, so that a name filling the whole buffer cannot
        // make the string read past its end.
        buffer.back() = '\0';
        *name = buffer.data();
    }
    return true;
}

bool NewZUCalls::GetPatchDeviceValues(uint32_t patch, std::vector<double>& values) {
    if (!LoadedChart()) return false;
    return QueryPatch(kNewZUCallsKindDevice, patch, LoadedChartChannels(), values, nullptr);
}

bool NewZUCalls::GetPatchXYZ(uint32_t patch, std::vector<double>& xyz) {
    // A chart in m_chart answers directly with its stored XYZ; the spectrum is tried only for
    // measured data.
    if (m_chart) return QueryPatch(kNewZUCallsKindXYZ, patch, 3, xyz, nullptr);
    if (!m_measuredChart) return false;
    std::vector<double> spectrum;
    // A measured spectrum takes precedence and is converted as emissive. Stored XYZ is the
    // fallback when the spectrum query fails, not when the conversion of a spectrum does.
    if (QueryPatch(kNewZUCallsKindSpectrum, patch, kNewZUCallsSpectrumSamples, spectrum, nullptr)) {
        return EmissiveSpectrumToXYZ(spectrum, xyz);
    }
    return QueryPatch(kNewZUCallsKindXYZ, patch, 3, xyz, nullptr);
}

bool NewZUCalls::GetPatchSpectrum(uint32_t patch, std::vector<double>& spectrum) {
    // Spectra come only from measured data, so a chart loaded through LoadChart gives false.
    if (m_chart || !m_measuredChart) return false;
    return QueryPatch(kNewZUCallsKindSpectrum, patch, kNewZUCallsSpectrumSamples, spectrum, nullptr);
}

bool NewZUCalls::GetPatchName(uint32_t patch, std::string& name) {
    if (!LoadedChart()) return false;
    std::vector<double> values;
    // The name arrives together with the device values, which are fetched here and dropped.
    return QueryPatch(kNewZUCallsKindDevice, patch, LoadedChartChannels(), values, &name);
}

void NewZUCalls::GetNumberOfSpectralSamples(uint32_t& count) { count = kNewZUCallsSpectrumSamples; }

// ---------------------------------------------------------- colour values

void NewZUCalls::XYZToYxy(const std::vector<double>& xyz, double& Y, double& x, double& y) {
    // Anything but three values leaves Y, x and y untouched.
    if (xyz.size() != 3) return;
    const double sum = xyz[0] + xyz[1] + xyz[2];
    Y = xyz[1];
    x = xyz[0] / sum;
    y = xyz[1] / sum;
}

bool NewZUCalls::YxyToXYZ(std::vector<double>& xyz, double Y, double x, double y) {
    // y is the divisor below, so zero, negative values and NaN are refused before xyz is resized.
    if (!(y > 0.0)) return false;
    xyz.resize(3);
    // For example, Y = 40, x = 0.2 and y = 0.4 give X = 20 and Z = 0.4 * 40 / 0.4 = 40.
    xyz[0] = Y * x / y;
    xyz[1] = Y;
    xyz[2] = (1.0 - x - y) * Y / y;
    return true;
}

void NewZUCalls::GetD50WhiteXYZ(std::vector<double>& white) { white = {kD50X, kD50Y, kD50Z}; }

bool NewZUCalls::SpectrumToXYZ(const std::vector<double>& spectrum, int32_t spectraType, std::vector<double>& xyz) {
    // An empty vector is a spectrum of zeros; a short one is not a spectrum.
    if (!spectrum.empty() && spectrum.size() < kNewZUCallsSpectrumSamples) return false;
    NewZUCallsList in(spectrum, kNewZUCallsSpectrumSamples, 1);
    NewZUCallsList out(3, 1);
    NewZUCallsOptions options(m_key);
    if (!options.Add("SpectraType", spectraType)) return false;
    if (zuSpectralToXYZ(m_key, options.get(), &in.list, &out.list) != ZU_OK) return false;
    xyz = out.values;
    return true;
}

bool NewZUCalls::EmissiveSpectrumToXYZ(const std::vector<double>& spectrum, std::vector<double>& xyz) {
    // Type 1 selects the emissive reading of the spectrum, type 0 the reflective one.
    return SpectrumToXYZ(spectrum, 1, xyz);
}

bool NewZUCalls::ReflectiveSpectrumToXYZ(const std::vector<double>& spectrum, std::vector<double>& xyz) {
    return SpectrumToXYZ(spectrum, 0, xyz);
}

bool NewZUCalls::SpectrumToDensity(const std::vector<double>& spectrum, uint32_t densityType,
                                   std::vector<double>& densities) {
    if (!spectrum.empty() && spectrum.size() < kNewZUCallsSpectrumSamples) return false;
    NewZUCallsList in(spectrum, kNewZUCallsSpectrumSamples, 1);
    // The engine returns four densities for a spectrum, whichever densityType is asked for.
    NewZUCallsList out(4, 1);
    NewZUCallsOptions options(m_key);
    if (!options.Add("DensityType", static_cast<int32_t>(densityType))) return false;
    if (zuComputeDensity(m_key, options.get(), &in.list, &out.list) != ZU_OK) return false;
    densities = out.values;
    return true;
}

bool NewZUCalls::XYZToLab(const std::vector<double>& xyz, std::vector<double>& lab, const std::vector<double>& white,
                          bool relative) {
    NewZUCallsList in(xyz, static_cast<uint32_t>(xyz.size()), 1);
    NewZUCallsList out(3, 1);
    std::vector<double> whiteXYZ;
    // A white of any size other than three, an empty one included, means D50.
    if (white.size() == 3) {
        whiteXYZ = white;
    } else {
        GetD50WhiteXYZ(whiteXYZ);
    }
    NewZUCallsList whiteList(whiteXYZ, 3, 1);
    NewZUCallsOptions options(m_key);
    if (!options.Add("SpectraType", 1)) return false;
    if (zuXYZtoLab(m_key, options.get(), &whiteList.list, &in.list, &out.list) != ZU_OK) return false;
    if (relative) {
        NewZUCallsList whiteLab(3, 1);
        // The white is passed both as reference and as colour, which gives the white's own Lab for
        // the second step.
        if (zuXYZtoLab(m_key, options.get(), &whiteList.list, &whiteList.list, &whiteLab.list) != ZU_OK) {
            return false;
        }
        // The Lab just computed is copied, because zuConvertLab writes its result into out, the
        // list that still holds it.
        NewZUCallsList copy(out.values, 3, 1);
        if (zuConvertLab(m_key, &whiteLab.list, 3, &copy.list, &out.list) != ZU_OK) return false;
    }
    lab = out.values;
    return true;
}
