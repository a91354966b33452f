// The calibrator's one client of the colour engine. It owns the engine key
// and every engine handle the calibrator keeps between calls (two chart
// slots, the model, profile and link slots, the display calibrator) and
// wraps each engine call in a method on plain values: numbers, texts and
// vectors of doubles. A method returns true exactly when its engine call
// succeeded; on failure the caller's outputs are left as they were and the
// engine's message is had from GetLastErrorText.
//
// It also writes the calibrator's measurement files (CGATS text): device
// values with XYZ, Lab or spectra, one row per patch.
//
// There is one client per process. It has no lock: its users take turns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "API/zuApi.h"

class NewZUCalls {
public:
    NewZUCalls();
    ~NewZUCalls();
    NewZUCalls(const NewZUCalls&) = delete;
    NewZUCalls& operator=(const NewZUCalls&) = delete;

    // " " followed by the message of the last engine call made with the key
    // (the prefix, empty, comes first).
    void GetLastErrorText(std::string& text);

    // Charts. Loading either kind empties both slots first, so at most one
    // is filled; the loaded chart is m_chart when filled, else
    // m_measuredChart.
    bool LoadChart(const std::string& path);
    bool LoadMeasuredData(const std::string& path);
    bool GetNumberOfPatches(uint32_t& count);
    bool GetNumberOfChannels(uint32_t& count);
    bool GetPatchDeviceValues(uint32_t patch, std::vector<double>& values);
    // A measured-data chart gives the emissive XYZ of the patch's spectrum
    // (its stored XYZ only when the patch has none).
    bool GetPatchXYZ(uint32_t patch, std::vector<double>& xyz);
    // Only for a measured-data chart: 36 samples, 380 to 730 nm.
    bool GetPatchSpectrum(uint32_t patch, std::vector<double>& spectrum);
    bool GetPatchName(uint32_t patch, std::string& name);
    void GetNumberOfSpectralSamples(uint32_t& count);

    // Colour values. XYZ on the scale Y = 100; the D50 white is the ICC
    // connection-space illuminant as encoded in profiles, times 100.
    void XYZToYxy(const std::vector<double>& xyz, double& Y, double& x, double& y);
    // False for y <= 0 (no such colour), the vector unchanged.
    bool YxyToXYZ(std::vector<double>& xyz, double Y, double x, double y);
    void GetD50WhiteXYZ(std::vector<double>& white);
    // Spectra of 36 samples, 380 to 730 nm (an empty vector counts as 36
    // zeros); outputs are written only on success.
    bool EmissiveSpectrumToXYZ(const std::vector<double>& spectrum, std::vector<double>& xyz);
    bool ReflectiveSpectrumToXYZ(const std::vector<double>& spectrum, std::vector<double>& xyz);
    bool SpectrumToDensity(const std::vector<double>& spectrum, uint32_t densityType, std::vector<double>& densities);
    // Lab of xyz against D50 at the luminance of white (D50 unless white
    // holds three values); relative: re-expressed against white as the
    // media white, so white itself gives L* 100, a* 0, b* 0.
    bool XYZToLab(const std::vector<double>& xyz, std::vector<double>& lab, const std::vector<double>& white,
                  bool relative);

    // Measurement files. Device values are 0 to 1, one vector per row, all
    // of the first one's size (3: RGB, 4: CMYK; other sizes are refused).
    // The sample names are accepted and not written: SAMPLE_ID is the row.
    // Each file is written whole or not at all; the result is false when
    // it could not be written.
    bool WriteXYZLabCGATS(const std::string& path, const std::vector<std::vector<double>>& device,
                          const std::vector<std::vector<double>>& xyz, const std::vector<std::string>& names,
                          bool emissive);
    bool WriteSpectralCGATS(const std::string& path, const std::vector<std::vector<double>>& device,
                            const std::vector<std::vector<double>>& spectra, const std::vector<std::string>& names,
                            bool emissive);
    bool WriteDeviceLabXYZCGATS(const std::string& path, const std::vector<std::vector<double>>& device,
                                const std::vector<std::vector<double>>& xyz, bool emissive);
    bool WriteDeviceLabCGATS(const std::string& path, const std::vector<std::vector<double>>& device,
                             const std::vector<std::vector<double>>& lab);
    // Writes the loaded chart's patches through WriteSpectralCGATS
    // (spectral) or WriteXYZLabCGATS. The chart stays loaded either way.
    bool SaveChartCGATS(const std::string& path, bool emissive, bool spectral);

    // Profiles and their forward models. Each load fills a profile slot and
    // the model made from it. A failed load empties the profile slot; the
    // monitor's model goes with it, the printer's and intermediate's stay.
    bool LoadPrinterProfile(const std::string& path);
    bool LoadIntermediateProfile(const std::string& path);
    bool LoadMonitorProfile(const std::string& path);
    bool SaveMonitorProfile(const std::string& path);
    bool GetPrinterModelNumChannels(uint32_t& count);

    // Model evaluations: device values 0 to 1 in the model's channels to
    // Lab (printer models) or XYZ (monitor and intermediate models).
    bool EvalPrinterModelToLab(const std::vector<double>& device, std::vector<double>& lab);
    bool EvalLightCorrectedModelToLab(const std::vector<double>& device, std::vector<double>& lab);
    // One XYZ vector appended per device vector (each of at least three
    // values) until an evaluation fails: the result is then false and the
    // output holds the vectors evaluated before it.
    bool EvalMonitorModelToXYZ(const std::vector<std::vector<double>>& device,
                               std::vector<std::vector<double>>& xyz);
    bool EvalIntermediateModelToXYZ(const std::vector<std::vector<double>>& device,
                                    std::vector<std::vector<double>>& xyz);
    // Lab through the monitor profile (absolute colorimetric) to its device
    // values.
    bool LabToMonitorDevice(const std::vector<double>& lab, std::vector<double>& device);

    // The printer model corrected for the light the print is viewed under
    // (the engine's light-source index); replaces the earlier one.
    bool CreateLightCorrectedModel(uint32_t lightSourceIndex);

    // Device links. The conversion link is loaded from a device-link
    // profile file. Applying one takes one input vector per colour (all of
    // the first one's size) and exactly as many output vectors, the first of
    // three values; each output receives the colour's three values.
    bool LoadConversionLink(const std::string& path);
    // The proof link, light-corrected printer model to intermediate model
    // (absolute colorimetric), and the monitor link, intermediate profile to
    // monitor profile (relative colorimetric): both static links. Each
    // replaces the earlier link; a failure leaves the slot empty.
    bool CreateProofLink();
    bool CreateMonitorLink();
    bool ApplyConversionLink(const std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out);
    bool ApplyProofLink(const std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out);
    bool ApplyMonitorLink(const std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out);

    // The display calibrator. Every wrapper below returns false when its
    // engine call fails, leaving the caller's outputs as they were, and
    // false without an engine call when a prerequisite is missing (no
    // calibration chart, inputs too short).
    // The calibration chart is m_measuredChart when filled, else m_chart.
    void CreateDisplayCalibrator();
    // Keeps the gammas (red, green, blue) and initialises the calibrator
    // from the calibration chart.
    bool InitializeDisplayCalibrator(const std::vector<double>& gammas);
    // The brightness model from the luminance at settings 1.0, 0.5 and 0.0.
    bool InitCalculateBrightness(double Y100, double Y50, double Y0);
    // The next brightness setting for the measured and target luminance at
    // the current setting; done goes in and comes back as the engine's flag.
    bool CalculateLuminance(double& setting, bool& done, double measuredY, double targetY, double currentSetting);
    // The next a*, b* correction of the white towards the target.
    bool CalculateWhitePointCorrection(double& deltaA, double& deltaB, bool& done, double x, double y,
                                       double targetX, double targetY);
    // New RGB gains from the current ones and an a*, b* correction; flag 1:
    // the gains go into the calibrated video curves.
    bool CalculateWhitePointCorrectionRGBmax(double& red, double& green, double& blue, int32_t flag, double deltaA,
                                             double deltaB);
    // The chromaticity x, y moved by an a*, b* correction.
    bool CalculateWhitePointCorrectionCIExy(double& x, double& y, double deltaA, double deltaB);
    // The first three values of xyz adjusted for the display's drift since
    // the references (white and black XYZ) were measured; the rest of the
    // vector is left alone. Each vector needs three values.
    bool AdjustXYZForDrift(std::vector<double>& xyz, const std::vector<double>& reference1,
                           const std::vector<double>& reference2);
    // The grey patches of the calibration chart against the calibrator's
    // grey target: mean and largest difference and one pass flag per patch.
    bool EvaluateGrayScaleStatus(double& average, double& largest, std::vector<bool>& flags);
    // A template target model with these gammas (kept, as for
    // InitializeDisplayCalibrator).
    bool CreateTemplateProfile(const std::vector<double>& gammas);
    // The display white x, y (the first two values), against the
    // calibration chart.
    bool SetDisplayWhite(const std::vector<double>& white);
    // The target XYZ of RGB device values.
    bool ConvertDeviceToXYZTarget(const std::vector<double>& device, std::vector<double>& xyz);
    // The calibrated video curves, 256 entries each (entry i for input
    // i/255); keepBlack 1 keeps the computed first entries, else they are 0.
    bool GetCalibratedVideoCurves(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue,
                                  uint32_t keepBlack);
    // Writes the curves (the first 256 values of each; shorter curves are
    // refused) as the monitor profile's video-card gamma table, or the
    // identity formula when any of them is empty. In memory only.
    bool SetMonitorProfileVideoCurves(const std::vector<double>& red, const std::vector<double>& green,
                                      const std::vector<double>& blue);
    // The monitor profile's video-card gamma: 256 entries per channel for a
    // table, three empty vectors for a formula; false without a usable tag.
    bool GetMonitorProfileVideoCurves(std::vector<double>& red, std::vector<double>& green,
                                      std::vector<double>& blue);
    // Loads the chart file, merges it through the calibrator with the one
    // loaded chart and writes the merged chart to outputPath (spectral when
    // the loaded chart is measured data). The loaded chart is unchanged;
    // true only when the file was written.
    bool MergeMeasuredChart(const std::string& chartPath, const std::string& outputPath);
    // Replaces the monitor profile with the calibration's display profile
    // and its forward model with one made from it; a failure leaves neither.
    bool CreateCalibrationProfile(const std::string& description);

    // Whole images: the proof or monitor link applied to points colours of
    // channels values each (in: one point after another); three values per
    // point are written to out. Nothing is allocated per point.
    bool ApplyProofLinkToBuffer(const double* in, uint32_t channels, uint32_t points, double* out);
    bool ApplyMonitorLinkToBuffer(const double* in, uint32_t channels, uint32_t points, double* out);

    static constexpr double kD50X = 96.4202880859375;
    static constexpr double kD50Y = 100.0;
    static constexpr double kD50Z = 82.49053955078125;

private:
    zuHandle* LoadedChart() const { return m_chart ? m_chart : m_measuredChart; }
    bool LoadInto(const std::string& path, zuHandle** slot);
    uint32_t LoadedChartChannels();
    bool QueryPatch(uint32_t kind, uint32_t patch, uint32_t channels, std::vector<double>& values, std::string* name);
    bool SpectrumToXYZ(const std::vector<double>& spectrum, int32_t spectraType, std::vector<double>& xyz);
    // The white of a file's Lab columns: the mean XYZ of the RGB rows at
    // 1, 1, 1, else D50.
    std::vector<double> MeasuredWhite(const std::vector<std::vector<double>>& device,
                                      const std::vector<std::vector<double>>& xyz);
    static void ReleaseSlot(zuHandle*& slot);
    bool LoadProfileAndModel(const std::string& path, zuHandle*& profile, zuHandle*& model, bool keepModel);
    bool EvalToLab(zuHandle* model, const std::vector<double>& device, std::vector<double>& lab);
    bool EvalToXYZ(zuHandle* model, const std::vector<std::vector<double>>& device,
                   std::vector<std::vector<double>>& xyz);
    zuHandle* CalibrationChart() const { return m_measuredChart ? m_measuredChart : m_chart; }
    // One evaluation of the calibrator: the inputs as one channel of points
    // (or, inAsChannels, as channels of one point), out and flags sized by
    // the caller and written only on success; rgbMaxFlag, when given, is
    // the RGB-max option.
    bool Evaluate(int32_t selection, zuHandle* chart, const std::vector<double>* in, bool inAsChannels,
                  std::vector<double>* out, std::vector<uint8_t>* flags, const int32_t* rgbMaxFlag = nullptr);
    bool ApplyLinkToBuffer(zuHandle* link, const double* in, uint32_t channels, uint32_t points, double* out);
    bool ApplyLink(zuHandle* link, const std::vector<std::vector<double>>& in,
                   std::vector<std::vector<double>>& out);

    // Tests place device links in the proof and monitor slots, and fill
    // both chart slots at once.
    friend class NewZUCallsTestAccess;
    friend class NewZUCallsCalibrationTestAccess;

    zuHandle* m_chart = nullptr;
    zuHandle* m_measuredChart = nullptr;
    zuHandle* m_monitorModel = nullptr;
    zuHandle* m_intermediateModel = nullptr;
    zuHandle* m_printerModel = nullptr;
    zuHandle* m_lightCorrectedModel = nullptr;
    zuHandle* m_calibrator = nullptr;
    zuHandle* m_monitorProfile = nullptr;
    zuHandle* m_printerProfile = nullptr;
    zuHandle* m_conversionLink = nullptr;
    zuHandle* m_intermediateProfile = nullptr;
    zuHandle* m_proofLink = nullptr;
    zuHandle* m_monitorLink = nullptr;
    zuHandle* m_key = nullptr;
    std::string m_errorPrefix;
    std::vector<double> m_gammas;
};
