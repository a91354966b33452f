// The pass/fail judgements of the verification task: against the display's
// profile, and between two CGATS files.
#include <cmath>
#include <cstdio>
#include <limits>

#include "MeasurementDeviceController.h"
#include "MonitorProofPassFail.h"
#include "NewZUCalls.h"
#include "SLXLogs.h"
#include "qvpPaths.h"

namespace {

// Turns colour differences into a pass or fail with a message. Each determine method brings
// together two lists of Lab colours paired by index: a reference, predicted or read from a target
// file, and a measured or rendered one. The differences go through a VerdictsTally into an
// SLPassFailFigures; ReportVerdict has Judge apply the limits, records the result and tells the
// user. Grey patches are picked by the reference colour, and a NaN difference ends in a failure,
// not in a pass.
std::string VerdictsFormat(const char* format, double value) {
    char text[200];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string VerdictsError(NewZUCalls* client) {
    std::string error;
    if (client) client->GetLastErrorText(error);
    return error;
}

// Accumulates the differences of one comparison.
struct VerdictsTally {
    double max = 0, sum = 0, graySum = 0, grayMax = 0;
    size_t grayCount = 0;
    bool notANumber = false;
    void Add(double d, bool gray) {
        // NaN loses each comparison, so max alone would hide it; the flag carries it to Fill. With
        // 1.2, NaN and 0.8 added, max is 1.2 but Fill reports NaN.
        if (std::isnan(d)) notANumber = true;
        if (d > max) max = d;
        sum += d;
        if (gray) {
            ++grayCount;
            graySum += d;
            if (d > grayMax) grayMax = d;
        }
    }
    // The verdict's figures from the differences added.
    void Fill(SLPassFailFigures& figures) const {
        figures.max = notANumber ? std::nan("") : max;
        figures.grayCount = grayCount;
        figures.grayMax = grayMax;
        // Without grey patches the average is NaN. Judge skips both grey rules when grayCount is
        // 0, so that NaN does not fail the check.
        figures.grayAverage = grayCount ? graySum / static_cast<double>(grayCount) : std::nan("");
    }
    // The mean difference over count colours.
    double Average(size_t count) const { return count ? sum / static_cast<double>(count) : std::nan(""); }
};

}  // namespace

// Straight-line distance in Lab: (50, 0, 0) and (53, 4, 0) are sqrt(9 + 16) = 5 apart. A colour
// with fewer than three values gives NaN, which leads to a failed verdict.
double MonitorProofPassFail::DeltaE(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < 3 || b.size() < 3) return std::numeric_limits<double>::quiet_NaN();
    const double dL = a[0] - b[0], dA = a[1] - b[1], dB = a[2] - b[2];
    return std::sqrt(dL * dL + dA * dA + dB * dB);
}

// Lightness plays no part. Both limits are exclusive: a = 4.9 with b = -4.9 is grey, a = 5.0 is
// not, and neither is a colour with NaN in a or b.
bool MonitorProofPassFail::IsGray(const std::vector<double>& lab) {
    return lab.size() >= 3 && std::fabs(lab[1]) < 5.0 && std::fabs(lab[2]) < 5.0;
}

// Applies the rules in order and stops at the first that fails, so the message names one cause:
// when grey and white are both out of limits, the user is told of the grey. A value equal to its
// limit already fails.
SLPassFailVerdict MonitorProofPassFail::Judge(const SLPassFailFigures& f) {
    struct Rule {
        bool applies;
        double value;
        double limit;
        const char* failure;
        const char* notANumber;
    };
    const bool gray = f.grayCount > 0;
    const Rule rules[] = {
        {gray, f.grayMax, kGrayMaxLimit, "Gray calibration required - max deltaE Gray Balance = %4.2f",
         "Check failed - max deltaE Gray Balance is not a number"},
        {gray, f.grayAverage, kGrayAverageLimit, "Gray calibration required  - average deltaE Gray Balance = %4.2f",
         "Check failed - average deltaE Gray Balance is not a number"},
        {f.withWhite, f.white, kWhiteLimit, "White calibration required  - deltaE white = %4.2f",
         "Check failed - deltaE white is not a number"},
        {true, f.max, kMaxLimit, "Calibration/profiling required - max deltaE chromatic colors = %4.2f",
         "Check failed - max deltaE chromatic colors is not a number"},
    };
    for (const Rule& rule : rules) {
        if (!rule.applies) continue;
        // Must come before the limit test: NaN >= limit is false, so a NaN figure would otherwise
        // count as within limits.
        if (std::isnan(rule.value)) return {false, rule.notANumber};
        if (rule.value >= rule.limit) return {false, VerdictsFormat(rule.failure, rule.value)};
    }
    return {true, {}};
}

// Passes and failures alike are kept in _verdicts. A failure is logged and shown whatever the
// settings; a pass is mentioned only with _bUpdateIndicator, and shown to the user only if
// passMessage is set too.
SLPassFailVerdict MonitorProofPassFail::ReportVerdict(const SLPassFailFigures& figures, bool passMessage,
                                                      const char* passText) {
    if (figures.grayCount == 0)
        _logger->logWithType(2, "No grey patch compared: the grey rules are skipped");
    SLPassFailVerdict verdict = Judge(figures);
    _verdicts.push_back({figures, verdict});
    if (verdict.pass) {
        if (_bUpdateIndicator) {
            _logger->logWithType(2, "%s", passText);
            if (passMessage) CocoaCommonUtilities::showMessage(passText);
        }
    } else {
        _logger->logWithType(2, "%s", verdict.message.c_str());
        CocoaCommonUtilities::showMessage(verdict.message);
    }
    return verdict;
}

// Gives reading i as XYZ for both kinds of device: type 0 has stored XYZ, which is copied, and
// type 1 has stored spectra, converted here the reflective or emissive way as in the measuring
// loop. False for another type, an index past the end or a failed conversion.
bool MonitorProofPassFail::MeasuredXYZ(size_t i, int32_t type, std::vector<double>& xyz) {
    NewZUCalls* client = Client();
    if (!client) return false;
    if (type == 0) {
        if (i >= m_vvdXYZ.size() || m_vvdXYZ[i].size() < 3) return false;
        xyz = m_vvdXYZ[i];
        return true;
    }
    if (type == 1) {
        if (i >= m_vvdSpectra.size()) return false;
        return _bUseReflective ? client->ReflectiveSpectrumToXYZ(m_vvdSpectra[i], xyz)
                               : client->EmissiveSpectrumToXYZ(m_vvdSpectra[i], xyz);
    }
    return false;
}

// Judges the stored readings against the prediction of the display's profile, or in a system check
// against the whole proof chain. Readings are expected in m_vvdXYZ or m_vvdSpectra, depending on
// the device type, and _CGATSFileSavePathName is the stem of the files written on the way.
bool MonitorProofPassFail::determinePassFailUsingProfile() {
    NewZUCalls* client = Client();
    _logger->logWithType(4, "determinePassFailUsingProfile");
    // The system check puts its own chart and printer profile into the client, as
    // SystemCheckPrediction reads its patches and builds its model from what the client holds.
    if (_bSystemCheck) {
        const std::string chart = qvpApplicationResources() + "/" + kSystemCheckChart;
        if (!client || !client->LoadChart(chart))
            _logger->logWithType(1, "ReadChart failed : %s", ChartError(chart).c_str());
        if (_CMYKReadProfileName.empty()) {
            _logger->logWithType(1, "ColorTarget Profile Lost");
            return false;
        }
        if (!client || !client->LoadPrinterProfile(qvpApplicationResources() + "/" + _CMYKReadProfileName)) {
            _logger->logWithType(1, "ReadPrinterProfile failed : %s", VerdictsError(client).c_str());
            return false;
        }
    }
    uint32_t channels = 0;
    if (!client || !client->GetNumberOfChannels(channels)) {
        _logger->logWithType(1, "GetNumberOfChartChannels failed.");
        return false;
    }
    SLPassFailFigures figures;
    figures.white = WhiteDifference();

    const int32_t type = DeviceType();
    std::vector<std::vector<double>> measuredXYZ, measuredLab;
    const size_t measuredCount = type == 0 ? m_vvdXYZ.size() : type == 1 ? m_vvdSpectra.size() : 0;
    for (size_t i = 0; i < measuredCount; ++i) {
        std::vector<double> xyz, lab;
        // Each side is set against its own white: the readings against the display's, the
        // predictions against D50. The white itself is judged through figures.white. One
        // unreadable patch ends the verdict, since skipping it would pair the later readings with
        // the wrong predictions.
        if (!MeasuredXYZ(i, type, xyz) || !client->XYZToLab(xyz, lab, _DisplayWhiteXYZ, true)) {
            _logger->logWithType(1, "Measured colour of patch %zu cannot be read", i);
            return false;
        }
        measuredXYZ.push_back(xyz);
        measuredLab.push_back(lab);
    }

    std::vector<std::vector<double>> predictedXYZ, predictedLab;
    if (_bSystemCheck) {
        const int predicted = SystemCheckPrediction(predictedXYZ, predictedLab);
        if (predicted <= 0) return false;
    } else {
        // The monitor model needs RGB. A three-channel chart supplies it directly; for other
        // charts the converted values that were shown are used.
        const auto& devices = channels == 3 ? m_vvdDevCoords : m_vvdDisplayDevCoords;
        if (!client->EvalMonitorModelToXYZ(devices, predictedXYZ)) {
            _logger->logWithType(1, "DeviceCoordListToXYZDisplay failed");
            return false;
        }
        std::vector<double> d50;
        client->GetD50WhiteXYZ(d50);
        for (size_t i = 0; i < m_vvdDevCoords.size() && i < predictedXYZ.size(); ++i) {
            std::vector<double> lab;
            if (!client->XYZToLab(predictedXYZ[i], lab, d50, true)) lab.assign(3, std::nan(""));
            predictedLab.push_back(lab);
        }
        const bool emissive = !_bUseReflective;
        if (!client->WriteDeviceLabXYZCGATS(_CGATSFileSavePathName + ".profileLabXYZ.cgt", devices, predictedXYZ,
                                            emissive))
            _logger->logWithType(1, "Error saving pass/fail profile data to CGATS");
        if (!client->WriteDeviceLabXYZCGATS(_CGATSFileSavePathName + ".measLabXYZ.cgt", devices, measuredXYZ,
                                            emissive))
            _logger->logWithType(1, "Error saving pass/fail profile data to CGATS");
    }

    // Guards the loop below, which indexes measuredLab up to the predicted count. Extra readings
    // are allowed: with 10 predictions and 12 readings the first 10 are compared.
    if (measuredLab.size() < predictedLab.size()) {
        _logger->logWithType(1, "Only %zu measured colours for %zu predicted ones: no verdict", measuredLab.size(),
                             predictedLab.size());
        return false;
    }
    VerdictsTally tally;
    for (size_t i = 0; i < predictedLab.size(); ++i) {
        const double d = DeltaE(predictedLab[i], measuredLab[i]);
        _logger->logWithType(3, "Patch %d : DeltaE = %f", static_cast<int>(i), d);
        // Grey is decided by the predicted colour, so a neutral patch that came out with a cast
        // still counts as grey and its error reaches the grey rules.
        tally.Add(d, IsGray(predictedLab[i]));
    }
    tally.Fill(figures);
    // For the log only; no rule reads this average.
    const double average = tally.Average(m_vvdDevCoords.size());
    _logger->logWithType(3,
                         "dDeltaEGrayBalanceMax = %4.2f\n dDeltaEGrayBalanceAve = %4.2f\n dDeltaEWhite = %4.2f\n "
                         "dDeltaEmax = %4.2f\n dDeltaEAve = %4.2f",
                         figures.grayMax, figures.grayAverage, figures.white, figures.max, average);
    return ReportVerdict(figures, true, "Monitor Proofing System still accurate").pass;
}

// Compares two CGATS files, measured colours against targets, and does not use the readings kept
// in the member vectors for the differences. The target chart is loaded last, so it takes the
// place of the measured one in the client.
bool MonitorProofPassFail::determinePassFailUsingCGATMeasured(const std::string& measuredPath,
                                                               const std::string& targetPath) {
    NewZUCalls* client = Client();
    _logger->logWithType(4, "determinePassFailUsingProfileBetweenCGAT1 and andCGAT2");
    if (!client) return false;
    std::vector<double> d50;
    client->GetD50WhiteXYZ(d50);
    // Reads the patches of the loaded chart as Lab relative to a white;
    // false (after a line) when a patch cannot be read.
    auto readLab = [&](const std::vector<double>& white, std::vector<std::vector<double>>& labs) {
        uint32_t patches = 0;
        if (!client->GetNumberOfPatches(patches)) {
            _logger->logWithType(1, "GetNumberOfPatches failed : %s", VerdictsError(client).c_str());
            return true;
        }
        for (uint32_t i = 0; i < patches; ++i) {
            std::vector<double> xyz, lab;
            if (!client->GetPatchXYZ(i, xyz)) {
                _logger->logWithType(1, "GetXYZ failed : %s", VerdictsError(client).c_str());
                return false;
            }
            if (!client->XYZToLab(xyz, lab, white, true)) return false;
            labs.push_back(lab);
        }
        return true;
    };
    std::vector<std::vector<double>> measured, target;
    if (!readMeasuredDataCGATS(measuredPath))
        _logger->logWithType(1, "ReadChart failed : %s", ChartError(measuredPath).c_str());
    // readLab takes its patches from the chart now in the client, so it has to run before the
    // target chart is loaded. Measured colours are relative to the display's white, targets to
    // D50.
    if (!readLab(_DisplayWhiteXYZ, measured)) return false;
    if (!client->LoadChart(targetPath))
        _logger->logWithType(1, "ReadChart failed : %s", ChartError(targetPath).c_str());
    if (!readLab(d50, target)) return false;

    SLPassFailFigures figures;
    figures.white = WhiteDifference();
    _logger->logWithType(3, "dDeltaEWhite = %f", figures.white);
    if (measured.size() < target.size()) {
        _logger->logWithType(1, "Only %zu measured colours for %zu target ones: no verdict", measured.size(),
                             target.size());
        return false;
    }
    VerdictsTally tally;
    for (size_t i = 0; i < target.size(); ++i) {
        const double d = DeltaE(target[i], measured[i]);
        _logger->logWithType(3, "Patch %d : DeltaE = %f", static_cast<int>(i), d);
        tally.Add(d, IsGray(target[i]));
    }
    tally.Fill(figures);
    const double average = tally.Average(m_vvdDevCoords.size());
    _logger->logWithType(3,
                         "dDeltaEGrayBalanceMax = %4.2f\n dDeltaEGrayBalanceAve = %4.2f\n dDeltaEWhite = %4.2f\n "
                         "dDeltaEmax = %4.2f\n dDeltaEAve = %4.2f",
                         figures.grayMax, figures.grayAverage, figures.white, figures.max, average);
    return ReportVerdict(figures, false, "Check pass.").pass;
}

// Compares colours from a rendered image with targets. No display reading enters, so both files
// are converted relative to D50 and the white rule is switched off.
bool MonitorProofPassFail::determinePassFailUsingCGATCalcFromBitmap(const std::string& measuredPath,
                                                                     const std::string& targetPath) {
    NewZUCalls* client = Client();
    _logger->logWithType(4, "determinePassFailUsingCGATCalcFromBitmap and andCGAT2");
    if (!client) return false;
    std::vector<double> d50;
    client->GetD50WhiteXYZ(d50);
    auto read = [&](const std::string& path, std::vector<std::vector<double>>& labs,
                    std::vector<std::vector<double>>& devices) {
        if (!client->LoadChart(path)) _logger->logWithType(1, "ReadChart failed : %s", ChartError(path).c_str());
        uint32_t patches = 0;
        if (!client->GetNumberOfPatches(patches)) {
            _logger->logWithType(1, "GetNumberOfPatches failed : %s", VerdictsError(client).c_str());
            return true;
        }
        for (uint32_t i = 0; i < patches; ++i) {
            std::vector<double> xyz, lab, device;
            if (!client->GetPatchXYZ(i, xyz)) {
                _logger->logWithType(1, "GetXYZ failed : %s", VerdictsError(client).c_str());
                return false;
            }
            // At least three device values are needed because the log line further down reads
            // indexes 0 to 2 of each patch.
            if (!client->GetPatchDeviceValues(i, device) || device.size() < 3) {
                _logger->logWithType(1, "DeviceCoord failed : %s", VerdictsError(client).c_str());
                return false;
            }
            if (!client->XYZToLab(xyz, lab, d50, true)) return false;
            labs.push_back(lab);
            devices.push_back(device);
        }
        return true;
    };
    std::vector<std::vector<double>> measured, target, measuredDevices, targetDevices;
    if (!read(measuredPath, measured, measuredDevices) || !read(targetPath, target, targetDevices)) return false;
    if (measured.size() < target.size()) {
        _logger->logWithType(1, "Only %zu rendered colours for %zu target ones: no verdict", measured.size(),
                             target.size());
        return false;
    }
    VerdictsTally tally;
    for (size_t i = 0; i < target.size(); ++i) {
        const double d = DeltaE(target[i], measured[i]);
        // For the log only. Values are cut, not rounded: 0.5 * 255 = 127.5 prints as 127. NaN,
        // negative and very large values print as 0, which keeps the conversion to int within
        // range.
        auto byte = [](double v) { return v > 0 && v < 1e6 ? static_cast<int>(v * 255.0) : 0; };
        _logger->logWithType(3, "Patch %d : DeltaE = %f Bitmap: R=%d G=%d B=%d Target: R=%d G=%d B=%d ",
                             static_cast<int>(i), d, byte(measuredDevices[i][0]), byte(measuredDevices[i][1]),
                             byte(measuredDevices[i][2]), byte(targetDevices[i][0]), byte(targetDevices[i][1]),
                             byte(targetDevices[i][2]));
        tally.Add(d, IsGray(target[i]));
    }
    SLPassFailFigures figures;
    // Takes the white rule out of Judge, as figures.white is not filled here.
    figures.withWhite = false;
    tally.Fill(figures);
    const double average = tally.Average(m_vvdDevCoords.size());
    _logger->logWithType(3,
                         "dDeltaEGrayBalanceMax = %4.2f\n dDeltaEGrayBalanceAve = %4.2f\n dDeltaEmax = %4.2f\n "
                         "dDeltaEAve = %4.2f",
                         figures.grayMax, figures.grayAverage, figures.max, average);
    return ReportVerdict(figures, false, "Check pass.").pass;
}
