// The physics of one simulated display. A framebuffer value (0..1 per
// channel) goes through
//   the video table (256 floats per channel, unclamped, interpolated)
//   -> the signal clamped to 0..1 and quantised to the panel depth
//   -> the monitor's own table (1024 entries per channel) and contrast
//   -> the monitor's signal gains (its digital RGB gains, 0..1)
//   -> the per-channel tone curve with its black offset
//      (drive = k + (1 - k) * signal^gamma, k raised by the black level)
//   -> the channel gains
//   -> additive spectral primaries (Gaussian emitters balanced to the
//      native white) times the backlight luminance, which grows with the
//      brightness setting as ((b / 100)^exponent), plus a flare spectrum.
// Primaries lose efficiency with the hours of use (ageing) and the whole
// light output drifts with the clock. The settings and tables can be kept
// in a property-list file between runs, as a monitor keeps its settings and
// the system its video table: written when they have changed, never by a
// process that only looked at the panel.
//
// Spectra are radiances in W/(sr m^2 nm) at 380..730 nm in 10 nm steps; XYZ
// are absolute (Y in cd/m^2), integrated with the CIE 1931 observer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvpClock.h"
#include "qvpPlist.h"

constexpr uint32_t qvpSimSpectrumSamples = 36;
typedef std::array<double, qvpSimSpectrumSamples> qvpSimSpectrum;

struct qvpSimPanelConfig {
    double whiteX = 0.3127, whiteY = 0.3290;          // native white chromaticity
    double maxLuminance = 320.0;                      // white at brightness 100, cd/m^2
    double minLuminance = 30.0;                       // white at brightness 0
    double backlightExponent = 1.8;                   // how the backlight follows the setting
    double gamma[3] = {2.2, 2.2, 2.2};
    double blackOffset[3] = {0.0008, 0.0008, 0.0008};  // drive of a channel at signal 0
    double flare = 0.05;                              // luminance of the flare, cd/m^2
    double peak[3] = {615.0, 540.0, 455.0};           // emitter peaks, nm
    double width[3] = {16.0, 28.0, 12.0};             // emitter standard deviations, nm
    int panelDepth = 8;                               // bits of the signal after the video table
    double driftPerHour = 0.0;                        // change of the light, % per clock hour
    double ageingPerKiloHour[3] = {0.0, 0.0, 0.0};    // relative loss of each primary per 1000 h
    double hoursUsed = 0.0;                           // hours of use before this run
    double nonAdditivity = 0.0;                       // light lost where channels overlap (0: additive)
    double brightness = 80.0, contrast = 50.0;        // initial settings (0..100)
    // EDID identity: three-letter maker code, product code, name and serial
    // texts (1 to 13 printable ASCII characters, no trailing space), numeric
    // serial, image size in mm and the active pixels of the preferred timing.
    std::string maker = "QVL", name = "Qorvel Sim", serial = "SIM0001";
    uint16_t productCode = 0x2701;
    uint32_t serialNumber = 1;
    uint32_t widthMm = 600, heightMm = 340;
    uint32_t pixelsWide = 2560, pixelsHigh = 1440;
    std::string stateFile;  // empty: nothing kept between runs
};

// Reads a configuration from a "Panel" dictionary (keys as the members,
// capitalised: "WhiteX", "Gamma" [3 reals], "Maker", "StateFile", ...);
// false with a message on a value out of range.
bool qvpSimPanelConfigFromPlist(const qvpPlist& dict, qvpSimPanelConfig& config, std::string* error = nullptr);

// A 128-byte EDID 1.4 base block for the configuration.
std::vector<uint8_t> qvpSimPanelEDID(const qvpSimPanelConfig& config);

class qvpSimPanel {
public:
    static constexpr uint32_t kVideoTableSize = 256;
    static constexpr uint32_t kMonitorLUTSize = 1024;

    // Loads the kept state from config.stateFile when it exists.
    explicit qvpSimPanel(const qvpSimPanelConfig& config, std::shared_ptr<qvpClock> clock = nullptr);

    const qvpSimPanelConfig& Config() const { return config_; }

    // The spectrum and XYZ shown for a framebuffer value (each 0..1).
    qvpSimSpectrum Spectrum(const double rgb[3]) const;
    void XYZ(const double rgb[3], double xyz[3]) const;
    // The drives of the three primaries (after gains, before the backlight).
    void Drives(const double rgb[3], double drive[3]) const;

    // Video table: three tables of 256 entries; other sizes are refused.
    void GetVideoTable(std::vector<float>& r, std::vector<float>& g, std::vector<float>& b) const;
    bool SetVideoTable(const std::vector<float>& r, const std::vector<float>& g, const std::vector<float>& b);
    void ResetVideoTable();
    // The monitor's own table: 1024 entries per channel, each 0..1.
    void GetMonitorLUT(std::vector<double>& r, std::vector<double>& g, std::vector<double>& b) const;
    bool SetMonitorLUT(const std::vector<double>& r, const std::vector<double>& g, const std::vector<double>& b);

    // Settings 0..100 (brightness, contrast), gains 0..1 per channel (on the
// light, after the tone curve), black
    // levels 0..1 per channel (0.5 neutral). Values outside are clamped.
    double Brightness() const;
    void SetBrightness(double value);
    double Contrast() const;
    void SetContrast(double value);
    double Gain(int channel) const;
    void SetGain(int channel, double value);
    // Gains on the signal, before the tone curve, as a monitor's digital
    // RGB gains act (0..1 per channel, clamped).
    double SignalGain(int channel) const;
    void SetSignalGain(int channel, double value);
    double BlackLevel(int channel) const;
    void SetBlackLevel(int channel, double value);
    // Backlight luminance of the native white at the current brightness.
    double BacklightLuminance() const;

    // Whether a setting or table changed since the state was loaded or last
    // saved (a value set to what it was is no change), or the panel was in
    // use (NoteInUse) and its hours of use grew.
    bool StateChanged() const;
    // The panel is in use (it shows what a run measures): its hours of use
    // are state to keep. A panel only looked at keeps its file as it is.
    void NoteInUse();
    // Writes the settings, tables and hours of use to the state file, whole
    // and atomically, when they changed since loaded or last saved (or the
    // panel was in use and its hours grew): true
    // when written or when there is nothing to write (no state file, no
    // change); false with the system's reason, the state still marked
    // changed and the file as it was.
    bool SaveState(std::string* why = nullptr) const;

    // The CIE 1931 observer used, on the spectrum's wavelengths.
    static const double* ObserverX();
    static const double* ObserverY();
    static const double* ObserverZ();
    static void Integrate(const qvpSimSpectrum& s, double xyz[3]);

private:
    void LoadState();
    // Sets a setting, marking the state changed when the value differs
    // (the lock held).
    void Change(double& field, double value) {
        if (field == value) return;
        field = value;
        changed_ = true;
    }
    double Signal(int channel, double value) const;
    double LightFactor(int channel) const;

    qvpSimPanelConfig config_;
    std::shared_ptr<qvpClock> clock_;
    double startTime_ = 0.0;
    qvpSimSpectrum primary_[3] = {};  // unit drive at 1 cd/m^2 native white
    qvpSimSpectrum flare_ = {};
    mutable std::mutex mutex_;
    std::vector<float> video_[3];
    std::vector<double> lut_[3];
    double brightness_ = 80.0, contrast_ = 50.0;
    double gain_[3] = {1.0, 1.0, 1.0};
    double signalGain_[3] = {1.0, 1.0, 1.0};
    double black_[3] = {0.5, 0.5, 0.5};
    mutable bool changed_ = false;  // since loaded or last saved
    bool inUse_ = false;            // the hours of use count (NoteInUse)
    mutable double savedHours_ = 0;  // the hours of use as last loaded or saved
};
