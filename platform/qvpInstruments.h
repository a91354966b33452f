// Simulated measuring instruments and the calls of their makers' libraries.
//
// The bench (qvpInstrumentBench) holds the instruments attached to this
// machine. Each instrument is one of three kinds: an i1Pro or an i1Pro 3
// (spectrophotometers delivering 36-sample spectra, 380..730 nm in 10 nm
// steps, in mW/(sr m^2 nm) for emission and as reflectance factors for
// reflectance) or an i1Display 3 (a colorimeter delivering absolute XYZ,
// Y in cd/m^2). The test or tool plays the operator: it places each
// instrument on its calibration plaque, on the centre of a display (read
// through the display interface: the pixel shown there through the
// display's simulated physics) or nowhere (dark).
//
// Readings carry a seeded noise (none, low, medium, high, or an unsettling
// one that never averages out) and, for the spectrophotometers in emission,
// a small dark signal that the plaque reading reveals. Every measurement
// waits its integration time on the process clock (qvpClock). Faults can be
// injected: an instrument unplugged, a library call failing the next n
// times, negative luminance.
//
// The library calls below (I1_*, I1PRO3_*, i1d3*) are this stand-in's own
// declarations of the calls the instrument classes make: each library sees
// only the instruments of its own kind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "qvpDisplay.h"
#include "qvpSimPanel.h"

enum class qvpInstrumentKind { I1Pro, I1Pro3, I1Display3 };
enum class qvpInstrumentNoise { None, Low, Medium, High, Unsettling };
enum class qvpInstrumentPlace { Nowhere, Plaque, Display, Lightbox };

class qvpSimInstrument {
public:
    qvpSimInstrument(qvpInstrumentKind kind, std::string serial, uint64_t seed = 1);

    qvpInstrumentKind Kind() const { return kind_; }
    const std::string& Serial() const { return serial_; }
    uint64_t Handle() const { return handle_; }

    // The operator's hands.
    void PlaceOnPlaque();
    void PlaceOnDisplay(qvpDisplayID display);
    void PlaceNowhere();
    void PlaceInLightbox();  // on the paper in the simulated lightbox
    qvpInstrumentPlace Place() const;
    void SetPlugged(bool plugged);  // false: gone from the bus, open handles lost
    bool Plugged() const;
    void PressButton();

    // Noise of every later reading; the seed restarts the noise sequence.
    void SetNoise(qvpInstrumentNoise noise);
    void SetSeed(uint64_t seed);
    // Fault injection: the next count calls of the library call named (e.g.
    // "I1_Calibrate", "I1_TriggerMeasurement", "i1d3Measure") fail with the
    // status. Readings with a negated luminance.
    void FailNext(const std::string& call, int count, int32_t status = 1);
    void SetNegativeY(bool on);
    // The measurement modes the spectrophotometer offers, ";"-separated.
    void SetAvailableModes(const std::string& modes);
    // The reflectance factor of the calibration plaque (flat).
    static constexpr double kPlaqueReflectance = 0.9;
    // The dark signal of a spectrophotometer in emission, mW/(sr m^2 nm).
    static constexpr double kDarkSignal = 0.002;
    // Seconds a reading waits (emission, reflectance and the colorimeter's
    // own integration time are set by the library calls).
    static constexpr double kSpectralEmissionTime = 0.5;
    static constexpr double kSpectralReflectanceTime = 0.2;
    static constexpr double kCalibrationTime = 1.0;

    // The noise-free light at the instrument's place: the spectrum in
    // W/(sr m^2 nm) (zero when dark or on the plaque) and its XYZ.
    bool TrueSpectrum(qvpSimSpectrum& spectrum) const;
    bool TrueXYZ(double xyz[3]) const;
    // Measurements made so far (triggers and colorimeter readings).
    size_t Measurements() const;

    // Library side (used by the calls below; the caller holds Lock()).
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }
    bool Failing(const std::string& call, int32_t& status);
    double Noise();                // one standard normal deviate
    double NoiseLevel() const;     // relative standard deviation of a reading
    bool negativeY_ = false;
    bool open_ = false;
    std::map<std::string, std::string> options_;
    std::string calibratedMode_;
    double calibratedAt_ = -1.0;
    std::vector<std::vector<float>> samples_;  // spectra or XYZ of the last measurement
    double integrationTime_ = 1.0, lcdTime_ = 1.0;
    int colorimeterMode_ = 0;
    bool buttonPressed_ = false;
    size_t measurements_ = 0;

private:
    qvpInstrumentKind kind_;
    std::string serial_;
    uint64_t handle_;
    mutable std::recursive_mutex mutex_;
    qvpInstrumentPlace place_ = qvpInstrumentPlace::Nowhere;
    qvpDisplayID display_ = 0;
    bool plugged_ = true;
    qvpInstrumentNoise noise_ = qvpInstrumentNoise::None;
    std::mt19937_64 random_;
    std::map<std::string, std::pair<int, int32_t>> failures_;
};

// The spectrum (W/(sr m^2 nm)) shown at the centre of a display: the pixel
// there through the display's simulated physics; false for a display
// without them.
bool qvpDisplayCentreSpectrum(qvpDisplayID display, qvpSimSpectrum& spectrum);

class qvpInstrumentBench {
public:
    static qvpInstrumentBench& Shared();
    void Attach(std::shared_ptr<qvpSimInstrument> instrument);
    void DetachAll();
    // The plugged instruments of a kind, in the order attached.
    std::vector<std::shared_ptr<qvpSimInstrument>> Plugged(qvpInstrumentKind kind);
    // The attached instrument with the handle (plugged or not), or null.
    std::shared_ptr<qvpSimInstrument> Find(uint64_t handle);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<qvpSimInstrument>> instruments_;
};

// ---- The i1Pro and i1Pro 3 libraries ----
typedef uint64_t I1_DeviceHandle;
typedef int32_t I1_ResultType;
typedef uint64_t I1PRO3_DeviceHandle;
typedef int32_t I1PRO3_ResultType;

constexpr I1_ResultType eI1NoError = 0;
constexpr I1_ResultType eI1DeviceNotConnected = 1;
constexpr I1_ResultType eI1DeviceNotOpen = 2;
constexpr I1_ResultType eI1DeviceNotCalibrated = 3;
constexpr I1_ResultType eI1InvalidArgument = 4;
constexpr I1_ResultType eI1OptionNotSupported = 5;
constexpr I1_ResultType eI1BufferTooSmall = 6;
constexpr I1_ResultType eI1PlaqueNotFound = 7;
constexpr I1_ResultType eI1NoMeasurement = 8;
// Connection statuses.
constexpr int32_t eI1Disconnected = 0;
constexpr int32_t eI1Closed = 2;
constexpr int32_t eI1Open = 3;
// Button statuses.
constexpr int32_t eI1ButtonNotPressed = 1001;
constexpr int32_t eI1ButtonPressed = 1000;

// The library's own list of the attached instruments (valid until the next call).
I1_ResultType I1_GetDevices(const I1_DeviceHandle** devices, int32_t* count);
I1_ResultType I1_OpenDevice(I1_DeviceHandle device);
I1_ResultType I1_CloseDevice(I1_DeviceHandle device);
int32_t I1_GetConnectionStatus(I1_DeviceHandle device);
// *size: the buffer's size in, the value's length out (with its zero).
I1_ResultType I1_GetOption(I1_DeviceHandle device, const char* key, char* buffer, uint32_t* size);
I1_ResultType I1_SetOption(I1_DeviceHandle device, const char* key, const char* value);
I1_ResultType I1_GetGlobalOption(const char* key, char* buffer, uint32_t* size);
I1_ResultType I1_Calibrate(I1_DeviceHandle device);
I1_ResultType I1_TriggerMeasurement(I1_DeviceHandle device);
I1_ResultType I1_GetSpectrum(I1_DeviceHandle device, float spectrum[36], int32_t index);
I1_ResultType I1_GetTriStimulus(I1_DeviceHandle device, float values[3], int32_t index);
int32_t I1_GetNumberOfAvailableSamples(I1_DeviceHandle device);
int32_t I1_GetButtonStatusD(I1_DeviceHandle device);

I1PRO3_ResultType I1PRO3_GetDevices(const I1PRO3_DeviceHandle** devices, int32_t* count);
I1PRO3_ResultType I1PRO3_OpenDevice(I1PRO3_DeviceHandle device);
I1PRO3_ResultType I1PRO3_CloseDevice(I1PRO3_DeviceHandle device);
int32_t I1PRO3_GetConnectionStatus(I1PRO3_DeviceHandle device);
I1PRO3_ResultType I1PRO3_GetOption(I1PRO3_DeviceHandle device, const char* key, char* buffer, uint32_t* size);
I1PRO3_ResultType I1PRO3_SetOption(I1PRO3_DeviceHandle device, const char* key, const char* value);
I1PRO3_ResultType I1PRO3_GetGlobalOption(const char* key, char* buffer, uint32_t* size);
I1PRO3_ResultType I1PRO3_Calibrate(I1PRO3_DeviceHandle device);
I1PRO3_ResultType I1PRO3_TriggerMeasurement(I1PRO3_DeviceHandle device);
I1PRO3_ResultType I1PRO3_GetSpectrum(I1PRO3_DeviceHandle device, float spectrum[36], int32_t index);
I1PRO3_ResultType I1PRO3_GetTriStimulus(I1PRO3_DeviceHandle device, float values[3], int32_t index);
int32_t I1PRO3_GetNumberOfAvailableSamples(I1PRO3_DeviceHandle device);
int32_t I1PRO3_GetButtonStatusD(I1PRO3_DeviceHandle device);

// ---- The i1Display 3 library ----
typedef uint64_t i1d3Handle;
typedef int32_t i1d3Status_t;
constexpr i1d3Status_t i1d3Success = 0;
constexpr i1d3Status_t i1d3ErrNotInitialized = -500;
constexpr i1d3Status_t i1d3ErrNoDevice = -501;
constexpr i1d3Status_t i1d3ErrNotOpen = -502;
constexpr i1d3Status_t i1d3ErrInvalidArgument = -503;
constexpr i1d3Status_t i1d3ErrNoMeasurement = -504;

struct i1d3Yxy_t {
    double Y = 0, x = 0, y = 0;
};

i1d3Status_t i1d3Initialize();
int32_t i1d3GetNumberOfDevices();
i1d3Status_t i1d3GetDeviceHandle(uint32_t index, i1d3Handle* device);
i1d3Status_t i1d3DeviceOpen(i1d3Handle device);
i1d3Status_t i1d3DeviceClose(i1d3Handle device);
i1d3Status_t i1d3SetIntegrationTime(i1d3Handle device, double seconds);
i1d3Status_t i1d3SetTargetLCDTime(i1d3Handle device, double seconds);
i1d3Status_t i1d3SetMeasurementMode(i1d3Handle device, int32_t mode);
i1d3Status_t i1d3Measure(i1d3Handle device, int32_t colorSpace, int32_t source, i1d3Yxy_t* result);
i1d3Status_t i1d3GetLastMeasurement(i1d3Handle device, int32_t colorSpace, int32_t source, double xyz[3]);
i1d3Status_t i1d3Destroy();
// Whether the library is initialised (tests).
bool qvpI1d3Initialized();
