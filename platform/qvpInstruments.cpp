/*
 * Simulates measuring instruments behind the C calls of two spectral libraries and one colorimeter
 * library. A call resolves its handle through the shared bench, checks that the instrument is
 * plugged in and, where needed, open, then works under that instrument's lock. Spectral readings
 * need a recent calibration on the plaque; a trigger stores samples that later calls read as
 * spectra or tristimulus values. The colorimeter library must be initialized first and needs no
 * calibration. Light comes from the pixel at the centre of the display or from the lightbox, with
 * seeded noise added, and a test can make named calls fail.
 */
#include "qvpInstruments.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "qvpClock.h"
#include "qvpSerial.h"

namespace {

// Atomic, so instruments built on different threads get different handles. It only counts up, so
// the handle of a detached instrument does not come to mean a later one.
std::atomic<uint64_t> qvpInstrumentNextHandle{0x51A0};

constexpr double qvpInstrumentCalibrationLife = 1800.0;  // seconds a calibration lasts

// The names carry meaning: qvpSpectralTrigger takes ten samples when a mode contains "Scan", and
// qvpSpectralEmissive goes by the prefix. A mode added here must follow the same naming.
const char* qvpInstrumentDefaultModes(qvpInstrumentKind kind) {
    if (kind == qvpInstrumentKind::I1Pro3)
        return "AmbientLightSpot;ReflectanceM3Spot;EmissionSpot;ReflectanceSpot;ReflectanceScan;ReflectanceM3Scan;"
               "EmissionScan";
    return "AmbientLightSpot;AmbientLightScan;EmissionSpot;ReflectanceSpot;ReflectanceScan;DualReflectanceSpot;"
           "DualReflectanceScan";
}

// Compares whole items, so "Reflectance" is not found in "ReflectanceSpot;EmissionSpot". With
// "A;B" the items start at 0 and 2, and start 4 ends the loop. The bound includes list.size(), so
// an empty list still holds one empty item.
bool qvpInstrumentListHas(const std::string& list, const std::string& item) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (list.compare(start, end - start, item) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The last error of each library, for the global options.
struct qvpInstrumentLastError {
    std::mutex mutex;
    int32_t number = 0;
    std::string text = "No error";
};
qvpInstrumentLastError& qvpInstrumentError(qvpInstrumentKind kind) {
    static qvpInstrumentLastError errors[2];
    return errors[kind == qvpInstrumentKind::I1Pro3 ? 1 : 0];
}
// Returns the status it was given, so a caller can record and return in one statement. Successful
// calls do not come here, so the last failure stays readable after them.
int32_t qvpInstrumentFail(qvpInstrumentKind kind, int32_t status, const char* text) {
    auto& e = qvpInstrumentError(kind);
    std::lock_guard<std::mutex> lock(e.mutex);
    e.number = status;
    e.text = text;
    return status;
}

// On entry size is the buffer's capacity, on return the bytes needed with the terminating zero,
// also when the copy is refused. "D50" needs 4: with a capacity of 3 the buffer stays untouched,
// size becomes 4 and the caller can retry.
bool qvpInstrumentCopyText(const std::string& value, char* buffer, uint32_t* size) {
    if (!buffer || !size) return false;
    uint32_t capacity = *size;
    *size = static_cast<uint32_t>(value.size() + 1);
    if (capacity < value.size() + 1) return false;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

// Seconds left, never below zero; a negative calibratedAt_ means not calibrated. Calibrated at 100
// and asked at 400, it gives 1800 - 300 = 1500.
double qvpInstrumentCalibrationLeft(const qvpSimInstrument& in) {
    if (in.calibratedAt_ < 0) return 0.0;
    return std::max(0.0, qvpInstrumentCalibrationLife - (qvpGetClock()->Now() - in.calibratedAt_));
}

// ---- the two spectral libraries share one body ----

std::shared_ptr<qvpSimInstrument> qvpInstrumentOf(qvpInstrumentKind kind, uint64_t handle) {
    // The kind is compared too, so a handle from one library is unknown to the others.
    auto in = qvpInstrumentBench::Shared().Find(handle);
    return in && in->Kind() == kind ? in : nullptr;
}

int32_t qvpSpectralGetDevices(qvpInstrumentKind kind, const uint64_t** devices, int32_t* count) {
    // The caller gets a pointer into this list and does not free it. It holds until the same
    // thread lists the same kind again; other threads have lists of their own.
    static thread_local std::vector<uint64_t> list[2];
    auto& l = list[kind == qvpInstrumentKind::I1Pro3 ? 1 : 0];
    l.clear();
    for (auto& in : qvpInstrumentBench::Shared().Plugged(kind)) l.push_back(in->Handle());
    if (devices) *devices = l.data();
    if (count) *count = static_cast<int32_t>(l.size());
    return eI1NoError;
}

int32_t qvpSpectralOpen(qvpInstrumentKind kind, uint64_t handle, bool open) {
    auto in = qvpInstrumentOf(kind, handle);
    if (!in || !in->Plugged()) return qvpInstrumentFail(kind, eI1DeviceNotConnected, "DeviceNotConnected");
    auto lock = in->Lock();
    int32_t status;
    // The fault is looked up before anything changes, so an injected failure leaves the device
    // open or closed as it was.
    if (in->Failing(open ? "OpenDevice" : "CloseDevice", status)) return qvpInstrumentFail(kind, status, "DeviceError");
    in->open_ = open;
    // Only a device without a mode gets this default; a mode chosen earlier survives closing and
    // opening again.
    if (open && in->options_["MeasurementMode"].empty()) in->options_["MeasurementMode"] = "EmissionSpot";
    return eI1NoError;
}

// Answers a connection state rather than an error, so an unknown or unplugged device is not
// recorded as the last error.
int32_t qvpSpectralConnection(qvpInstrumentKind kind, uint64_t handle) {
    auto in = qvpInstrumentOf(kind, handle);
    if (!in || !in->Plugged()) return eI1Disconnected;
    auto lock = in->Lock();
    return in->open_ ? eI1Open : eI1Closed;
}

// The common gate of the calls that need an open device. On null, status holds the error, already
// recorded, and the caller just returns. On success the instrument's lock is not held; callers
// take it themselves.
std::shared_ptr<qvpSimInstrument> qvpSpectralOpenInstrument(qvpInstrumentKind kind, uint64_t handle, int32_t& status) {
    auto in = qvpInstrumentOf(kind, handle);
    if (!in || !in->Plugged()) {
        status = qvpInstrumentFail(kind, eI1DeviceNotConnected, "DeviceNotConnected");
        return nullptr;
    }
    if (!in->open_) {
        status = qvpInstrumentFail(kind, eI1DeviceNotOpen, "DeviceNotOpen");
        return nullptr;
    }
    status = eI1NoError;
    return in;
}

int32_t qvpSpectralGetOption(qvpInstrumentKind kind, uint64_t handle, const char* key, char* buffer, uint32_t* size) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    if (!in) return status;
    if (!key) return qvpInstrumentFail(kind, eI1InvalidArgument, "InvalidArgument");
    auto lock = in->Lock();
    std::string k = key, value;
    // Worked out when asked, as it changes with the clock, and cut to whole seconds: 1499.9 left
    // reads "1499". It has no entry in options_, so the lookup below would not find it.
    if (k == "TimeUntilCalibrationExpire") {
        value = std::to_string(static_cast<long>(qvpInstrumentCalibrationLeft(*in)));
    } else {
        auto it = in->options_.find(k);
        if (it == in->options_.end()) return qvpInstrumentFail(kind, eI1OptionNotSupported, "OptionNotSupported");
        value = it->second;
    }
    if (!qvpInstrumentCopyText(value, buffer, size)) return qvpInstrumentFail(kind, eI1BufferTooSmall, "BufferTooSmall");
    return eI1NoError;
}

int32_t qvpSpectralSetOption(qvpInstrumentKind kind, uint64_t handle, const char* key, const char* value) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    if (!in) return status;
    if (!key || !value) return qvpInstrumentFail(kind, eI1InvalidArgument, "InvalidArgument");
    auto lock = in->Lock();
    std::string k = key, v = value;
    // An injected fault is used up even when the value would have been refused by the checks
    // below.
    if (in->Failing("SetOption", status)) return qvpInstrumentFail(kind, status, "DeviceError");
    if (k == "MeasurementMode" && !qvpInstrumentListHas(in->options_["AvailableMeasurementModes"], v))
        return qvpInstrumentFail(kind, eI1InvalidArgument, "InvalidMeasurementMode");
    if (k == "Colorimetric.Illumination" &&
        !qvpInstrumentListHas("A;B;C;D50;D55;D65;D75;F2;F7;F11;Emission", v))
        return qvpInstrumentFail(kind, eI1InvalidArgument, "InvalidIlluminant");
    if (k == "Colorimetric.Observer" && v != "TwoDegree" && v != "TenDegree")
        return qvpInstrumentFail(kind, eI1InvalidArgument, "InvalidObserver");
    if (k == "AvailableMeasurementModes" || k == "TimeUntilCalibrationExpire" || k == "HasUVcutFilter")
        return qvpInstrumentFail(kind, eI1OptionNotSupported, "OptionReadOnly");
    // A key without a rule above is stored as given, even a new one, and qvpSpectralGetOption then
    // finds it.
    in->options_[k] = v;
    return eI1NoError;
}

// Errors here are returned without qvpInstrumentFail: recording them would overwrite the very
// error being asked for, and inside the block it would lock e.mutex a second time and hang.
int32_t qvpSpectralGetGlobalOption(qvpInstrumentKind kind, const char* key, char* buffer, uint32_t* size) {
    if (!key) return eI1InvalidArgument;
    auto& e = qvpInstrumentError(kind);
    std::string value;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        std::string k = key;
        if (k == "LastError") value = e.number == 0 ? "NoError" : "DeviceError";
        else if (k == "LastErrorText") value = e.text;
        else if (k == "LastErrorNumber") value = std::to_string(e.number);
        else return eI1OptionNotSupported;
    }
    return qvpInstrumentCopyText(value, buffer, size) ? eI1NoError : eI1BufferTooSmall;
}

// rfind with position 0 tests for a prefix: "EmissionScan" and "AmbientLightSpot" measure light,
// "DualReflectanceSpot" does not.
bool qvpSpectralEmissive(const std::string& mode) {
    return mode.rfind("Emission", 0) == 0 || mode.rfind("AmbientLight", 0) == 0;
}

int32_t qvpSpectralCalibrate(qvpInstrumentKind kind, uint64_t handle) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (in->Failing("Calibrate", status)) return qvpInstrumentFail(kind, status, "CalibrationFailed");
    // The place is checked after the wait, so a calibration off the plaque takes its full time
    // before failing. The instrument stays locked throughout, and Place locks it again, so Lock
    // must allow nesting on one thread.
    qvpGetClock()->Sleep(qvpSimInstrument::kCalibrationTime);
    if (in->Place() != qvpInstrumentPlace::Plaque) return qvpInstrumentFail(kind, eI1PlaqueNotFound, "PlaqueNotFound");
    // Stamped after the wait, so the lifetime counts from the end of the calibration. A failed
    // attempt does not get here and leaves an earlier calibration running.
    in->calibratedAt_ = qvpGetClock()->Now();
    in->calibratedMode_ = in->options_["MeasurementMode"];
    return eI1NoError;
}

int32_t qvpSpectralTrigger(qvpInstrumentKind kind, uint64_t handle) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (in->Failing("TriggerMeasurement", status)) return qvpInstrumentFail(kind, status, "MeasurementFailed");
    if (qvpInstrumentCalibrationLeft(*in) <= 0) return qvpInstrumentFail(kind, eI1DeviceNotCalibrated, "NotCalibrated");
    const std::string mode = in->options_["MeasurementMode"];
    const bool emissive = qvpSpectralEmissive(mode);
    const bool scan = mode.find("Scan") != std::string::npos;
    qvpGetClock()->Sleep(emissive ? qvpSimInstrument::kSpectralEmissionTime
                                  : qvpSimInstrument::kSpectralReflectanceTime);
    qvpSimSpectrum truth{};
    double reflectance = 0.0;
    if (emissive) {
        // The result is not looked at: a display that cannot be captured leaves the spectrum at
        // zero, and the reading is then just the dark signal.
        in->TrueSpectrum(truth);
    } else {
        // In the lightbox or nowhere the reflectance stays 0.
        if (in->Place() == qvpInstrumentPlace::Plaque) reflectance = qvpSimInstrument::kPlaqueReflectance;
        else if (in->Place() == qvpInstrumentPlace::Display) reflectance = 0.04;  // the display's glass
    }
    // Replaces the previous reading, and only once all checks have passed, so a failed trigger
    // leaves the old samples readable.
    in->samples_.assign(scan ? 10 : 1, std::vector<float>(qvpSimSpectrumSamples));
    const double sigma = in->NoiseLevel();
    for (auto& s : in->samples_) {
        // One gain error for the whole sample; each band adds its own of a fifth the size. At
        // sigma 0.004 that is about 0.4 % on the level and 0.08 % between bands. At sigma 0 f is
        // exactly 1, though the generator still advances.
        double f = 1.0 + sigma * in->Noise();
        for (uint32_t i = 0; i < qvpSimSpectrumSamples; ++i) {
            double v;
            if (emissive) {
                // Emission is stored a thousandfold, which qvpSpectralGetTriStimulus divides out
                // again. The dark signal is added on top and does not grow with the light, so
                // black does not read as zero.
                v = truth[i] * 1000.0 * (f + 0.2 * sigma * in->Noise()) +
                    qvpSimInstrument::kDarkSignal * (1.0 + sigma * in->Noise());
            } else {
                v = reflectance * (f + 0.2 * sigma * in->Noise());
            }
            if (in->negativeY_) v = -v;
            s[i] = static_cast<float>(v);
        }
    }
    ++in->measurements_;
    return eI1NoError;
}

int32_t qvpSpectralGetSpectrum(qvpInstrumentKind kind, uint64_t handle, float* spectrum, int32_t index) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (!spectrum || index < 0) return qvpInstrumentFail(kind, eI1InvalidArgument, "InvalidArgument");
    if (in->Failing("GetSpectrum", status)) return qvpInstrumentFail(kind, status, "DeviceError");
    if (static_cast<size_t>(index) >= in->samples_.size()) return qvpInstrumentFail(kind, eI1NoMeasurement, "NoMeasurement");
    // Copies a whole sample, so the caller's array needs room for qvpSimSpectrumSamples floats.
    // Reading does not use the sample up.
    std::copy(in->samples_[index].begin(), in->samples_[index].end(), spectrum);
    return eI1NoError;
}

int32_t qvpSpectralGetTriStimulus(qvpInstrumentKind kind, uint64_t handle, float* values, int32_t index) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (!values || index < 0) return qvpInstrumentFail(kind, eI1InvalidArgument, "InvalidArgument");
    if (static_cast<size_t>(index) >= in->samples_.size()) return qvpInstrumentFail(kind, eI1NoMeasurement, "NoMeasurement");
    qvpSimSpectrum s;
    for (uint32_t i = 0; i < qvpSimSpectrumSamples; ++i) s[i] = in->samples_[index][i];
    double xyz[3];
    qvpSimPanel::Integrate(s, xyz);
    // Taken from the mode set now, not from the one the sample was triggered in, so the values
    // have to be read before the mode is changed.
    const bool emissive = qvpSpectralEmissive(in->options_["MeasurementMode"]);
    // Reflectance factors against an equal-energy white of Y 1; emission
    // with 100 cd/m^2 as full scale.
    qvpSimSpectrum flat;
    flat.fill(1.0);
    double white[3];
    qvpSimPanel::Integrate(flat, white);
    // An emission of 50 cd/m^2 was stored as 50000 and becomes 0.5. A flat reflectance of 0.04
    // integrates to 0.04 * white[1] and becomes 0.04. The XYZ branch below returns these as Y 50
    // and Y 4.
    double scale = emissive ? 1.0 / 1000.0 / 100.0 : 1.0 / white[1];
    for (double& v : xyz) v *= scale;
    if (in->options_["ColorSpaceDescription.Type"] == "RGB") {
        const double m[3][3] = {{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
        for (int c = 0; c < 3; ++c) {
            // XYZ to linear sRGB, clamped before the curve because a negative base has no real
            // power: colours outside the gamut end at 0 or 255. A linear 0.5 encodes to about
            // 0.735 and returns about 187.5, not rounded.
            double v = std::clamp(m[c][0] * xyz[0] + m[c][1] * xyz[1] + m[c][2] * xyz[2], 0.0, 1.0);
            v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            values[c] = static_cast<float>(255.0 * v);
        }
    } else {
        for (int c = 0; c < 3; ++c) values[c] = static_cast<float>(xyz[c] * 100.0);
    }
    return eI1NoError;
}

int32_t qvpSpectralSamples(qvpInstrumentKind kind, uint64_t handle) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    // The result is a count, not a status, so an unusable device answers 0; the gate has still
    // recorded the error.
    if (!in) return 0;
    auto lock = in->Lock();
    return static_cast<int32_t>(in->samples_.size());
}

int32_t qvpSpectralButton(qvpInstrumentKind kind, uint64_t handle) {
    int32_t status;
    auto in = qvpSpectralOpenInstrument(kind, handle, status);
    if (!in) return eI1ButtonNotPressed;
    auto lock = in->Lock();
    // Reading clears the press, so one press is reported once, and several before a poll count as
    // one.
    bool pressed = in->buttonPressed_;
    in->buttonPressed_ = false;
    return pressed ? eI1ButtonPressed : eI1ButtonNotPressed;
}

// ---- the colorimeter library ----
std::mutex& qvpI1d3Mutex() {
    static std::mutex m;
    return m;
}
// Read and written under qvpI1d3Mutex.
bool qvpI1d3Ready = false;

// Checks in order that the library is initialized, the device plugged in and, if asked, open; the
// first miss decides the status. The library mutex is released before the bench is searched, so
// the two are not held together. Unlike the spectral calls, failures are only returned, not
// recorded.
std::shared_ptr<qvpSimInstrument> qvpI1d3Device(i1d3Handle handle, bool mustBeOpen, i1d3Status_t& status) {
    {
        std::lock_guard<std::mutex> lock(qvpI1d3Mutex());
        if (!qvpI1d3Ready) {
            status = i1d3ErrNotInitialized;
            return nullptr;
        }
    }
    auto in = qvpInstrumentOf(qvpInstrumentKind::I1Display3, handle);
    if (!in || !in->Plugged()) {
        status = i1d3ErrNoDevice;
        return nullptr;
    }
    if (mustBeOpen && !in->open_) {
        status = i1d3ErrNotOpen;
        return nullptr;
    }
    status = i1d3Success;
    return in;
}

// One body for the three setters: call is the name a fault is matched by, and which picks the
// field (0 integration time, 1 LCD time, otherwise the mode). Zero is accepted; negative, infinite
// and NaN values are refused.
i1d3Status_t qvpI1d3Setting(i1d3Handle handle, const char* call, double value, int which) {
    i1d3Status_t status;
    auto in = qvpI1d3Device(handle, true, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (in->Failing(call, status)) return status;
    if (!std::isfinite(value) || value < 0) return i1d3ErrInvalidArgument;
    if (which == 0) in->integrationTime_ = value;
    else if (which == 1) in->lcdTime_ = value;
    else in->colorimeterMode_ = static_cast<int>(value);
    return i1d3Success;
}

}  // namespace

// ---- the instrument ----

qvpSimInstrument::qvpSimInstrument(qvpInstrumentKind kind, std::string serial, uint64_t seed)
    : kind_(kind), serial_(std::move(serial)), handle_(qvpInstrumentNextHandle++), random_(seed) {
    // Only the spectral kinds work through options; the colorimeter keeps its settings in fields.
    // MeasurementMode is left out here and filled in by the first opening.
    if (kind != qvpInstrumentKind::I1Display3) {
        options_["AvailableMeasurementModes"] = qvpInstrumentDefaultModes(kind);
        options_["Colorimetric.Illumination"] = "D50";
        options_["Colorimetric.Observer"] = "TwoDegree";
        options_["ColorSpaceDescription.Type"] = "CIEXYZ";
        options_["HasUVcutFilter"] = "0";
        options_["SerialNumber"] = serial_;
    }
}

void qvpSimInstrument::PlaceOnPlaque() {
    auto lock = Lock();
    place_ = qvpInstrumentPlace::Plaque;
}
// Keeps just the id; the screen is captured at each measurement, so it is read as it looks then.
void qvpSimInstrument::PlaceOnDisplay(qvpDisplayID display) {
    auto lock = Lock();
    place_ = qvpInstrumentPlace::Display;
    display_ = display;
}
void qvpSimInstrument::PlaceInLightbox() {
    auto lock = Lock();
    place_ = qvpInstrumentPlace::Lightbox;
}
void qvpSimInstrument::PlaceNowhere() {
    auto lock = Lock();
    place_ = qvpInstrumentPlace::Nowhere;
}
qvpInstrumentPlace qvpSimInstrument::Place() const {
    auto lock = Lock();
    return place_;
}
void qvpSimInstrument::SetPlugged(bool plugged) {
    auto lock = Lock();
    plugged_ = plugged;
    // After plugging in again the device must be opened anew, but its options, calibration and
    // samples are kept.
    if (!plugged) open_ = false;
}
bool qvpSimInstrument::Plugged() const {
    auto lock = Lock();
    return plugged_;
}
void qvpSimInstrument::PressButton() {
    auto lock = Lock();
    buttonPressed_ = true;
}
void qvpSimInstrument::SetNoise(qvpInstrumentNoise noise) {
    auto lock = Lock();
    noise_ = noise;
}
void qvpSimInstrument::SetSeed(uint64_t seed) {
    auto lock = Lock();
    random_.seed(seed);
}
// Replaces an earlier fault under the same name. With count 2 the next two matching calls return
// status and the third goes through; a count of 0 clears the fault.
void qvpSimInstrument::FailNext(const std::string& call, int count, int32_t status) {
    auto lock = Lock();
    failures_[call] = {count, status};
}
void qvpSimInstrument::SetNegativeY(bool on) {
    auto lock = Lock();
    negativeY_ = on;
}
// Changes what can be selected from now on; a mode already selected stays, even if the new list
// lacks it.
void qvpSimInstrument::SetAvailableModes(const std::string& modes) {
    auto lock = Lock();
    options_["AvailableMeasurementModes"] = modes;
}
size_t qvpSimInstrument::Measurements() const {
    auto lock = Lock();
    return measurements_;
}

bool qvpSimInstrument::Failing(const std::string& call, int32_t& status) {
    // Calls are named without their library's prefix, so that one fault
    // serves "I1_Calibrate", "I1PRO3_Calibrate" and "Calibrate" alike.
    for (auto& [name, fault] : failures_) {
        // For "I1_Calibrate" and the call "Calibrate" the last 9 of 12 characters agree and the
        // one before them is '_', so they match. Without the '_' test a longer name that merely
        // ends alike would match too.
        bool match = name == call;
        if (!match && name.size() > call.size() && name.compare(name.size() - call.size(), call.size(), call) == 0) {
            char before = name[name.size() - call.size() - 1];
            match = before == '_';
        }
        // A spent fault stays in the map at 0 and is passed over, so another entry matching the
        // same call can still fire. status is written only when a fault fires.
        if (match && fault.first > 0) {
            --fault.first;
            status = fault.second;
            return true;
        }
    }
    return false;
}

double qvpSimInstrument::Noise() {
    // A new distribution for each draw keeps no leftover value, so after SetSeed the noise depends
    // on the seed alone. Drawing changes random_, so callers hold the lock.
    std::normal_distribution<double> n(0.0, 1.0);
    return n(random_);
}

// The standard deviation as a fraction of the reading: High is 1.2 %, Unsettling 30 %.
double qvpSimInstrument::NoiseLevel() const {
    switch (noise_) {
        case qvpInstrumentNoise::None: return 0.0;
        case qvpInstrumentNoise::Low: return 0.001;
        case qvpInstrumentNoise::Medium: return 0.004;
        case qvpInstrumentNoise::High: return 0.012;
        case qvpInstrumentNoise::Unsettling: return 0.3;
    }
    return 0.0;
}

// On the plaque or nowhere the spectrum is zero and the result true, since darkness is a valid
// reading. False means that the light source could not be read. This function's own lock ends
// before the screen capture.
bool qvpSimInstrument::TrueSpectrum(qvpSimSpectrum& spectrum) const {
    spectrum.fill(0.0);
    qvpDisplayID display;
    {
        auto lock = Lock();
        if (place_ == qvpInstrumentPlace::Lightbox) return qvpLightboxSpectrum(spectrum);
        if (place_ != qvpInstrumentPlace::Display) return true;
        display = display_;
    }
    return qvpDisplayCentreSpectrum(display, spectrum);
}

bool qvpSimInstrument::TrueXYZ(double xyz[3]) const {
    qvpSimSpectrum s;
    bool ok = TrueSpectrum(s);
    qvpSimPanel::Integrate(s, xyz);
    return ok;
}

bool qvpDisplayCentreSpectrum(qvpDisplayID display, qvpSimSpectrum& spectrum) {
    spectrum.fill(0.0);
    auto backend = qvpDisplays();
    auto panel = backend ? backend->Panel(display) : nullptr;
    qvpDisplayBounds b;
    if (!panel || !backend->Bounds(display, b)) return false;
    // One pixel in desktop coordinates: a display at 1920, 0 of 1920 by 1080 is read at 2880, 540.
    // Rounding down keeps whole pixels for odd sizes, so a width of 1367 gives 683.
    qvpDisplayBounds centre{std::floor(b.x + b.width / 2), std::floor(b.y + b.height / 2), 1, 1};
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    if (!backend->Capture(centre, w, h, px) || px.size() < 3) return false;
    const double rgb[3] = {px[0] / 255.0, px[1] / 255.0, px[2] / 255.0};
    spectrum = panel->Spectrum(rgb);
    return true;
}

// ---- the bench ----

qvpInstrumentBench& qvpInstrumentBench::Shared() {
    static qvpInstrumentBench bench;
    return bench;
}
void qvpInstrumentBench::Attach(std::shared_ptr<qvpSimInstrument> instrument) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (instrument) instruments_.push_back(std::move(instrument));
}
void qvpInstrumentBench::DetachAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    instruments_.clear();
}
// Asks each instrument for its state while holding the bench mutex, so the lock order is bench,
// then instrument; code that holds an instrument's lock must not call the bench. The list is a
// copy in order of attachment, and its pointers keep instruments alive after DetachAll.
std::vector<std::shared_ptr<qvpSimInstrument>> qvpInstrumentBench::Plugged(qvpInstrumentKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<qvpSimInstrument>> out;
    for (auto& in : instruments_)
        if (in->Kind() == kind && in->Plugged()) out.push_back(in);
    return out;
}
// Finds unplugged instruments too, so callers check Plugged themselves.
std::shared_ptr<qvpSimInstrument> qvpInstrumentBench::Find(uint64_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& in : instruments_)
        if (in->Handle() == handle) return in;
    return nullptr;
}

// ---- the library calls ----
#define QVP_SPECTRAL_LIBRARY(PREFIX, KIND)                                                                       \
    PREFIX##_ResultType PREFIX##_GetDevices(const PREFIX##_DeviceHandle** devices, int32_t* count) {             \
        return qvpSpectralGetDevices(KIND, devices, count);                                                      \
    }                                                                                                            \
    PREFIX##_ResultType PREFIX##_OpenDevice(PREFIX##_DeviceHandle d) { return qvpSpectralOpen(KIND, d, true); }   \
    PREFIX##_ResultType PREFIX##_CloseDevice(PREFIX##_DeviceHandle d) { return qvpSpectralOpen(KIND, d, false); } \
    int32_t PREFIX##_GetConnectionStatus(PREFIX##_DeviceHandle d) { return qvpSpectralConnection(KIND, d); }      \
    PREFIX##_ResultType PREFIX##_GetOption(PREFIX##_DeviceHandle d, const char* key, char* buffer, uint32_t* size) { \
        return qvpSpectralGetOption(KIND, d, key, buffer, size);                                                 \
    }                                                                                                            \
    PREFIX##_ResultType PREFIX##_SetOption(PREFIX##_DeviceHandle d, const char* key, const char* value) {        \
        return qvpSpectralSetOption(KIND, d, key, value);                                                        \
    }                                                                                                            \
    PREFIX##_ResultType PREFIX##_GetGlobalOption(const char* key, char* buffer, uint32_t* size) {               \
        return qvpSpectralGetGlobalOption(KIND, key, buffer, size);                                              \
    }                                                                                                            \
    PREFIX##_ResultType PREFIX##_Calibrate(PREFIX##_DeviceHandle d) { return qvpSpectralCalibrate(KIND, d); }     \
    PREFIX##_ResultType PREFIX##_TriggerMeasurement(PREFIX##_DeviceHandle d) { return qvpSpectralTrigger(KIND, d); } \
    PREFIX##_ResultType PREFIX##_GetSpectrum(PREFIX##_DeviceHandle d, float spectrum[36], int32_t index) {       \
        return qvpSpectralGetSpectrum(KIND, d, spectrum, index);                                                 \
    }                                                                                                            \
    PREFIX##_ResultType PREFIX##_GetTriStimulus(PREFIX##_DeviceHandle d, float values[3], int32_t index) {       \
        return qvpSpectralGetTriStimulus(KIND, d, values, index);                                                \
    }                                                                                                            \
    int32_t PREFIX##_GetNumberOfAvailableSamples(PREFIX##_DeviceHandle d) { return qvpSpectralSamples(KIND, d); } \
    int32_t PREFIX##_GetButtonStatusD(PREFIX##_DeviceHandle d) { return qvpSpectralButton(KIND, d); }

// Each use defines one library's functions; I1_Calibrate(d), for example, calls
// qvpSpectralCalibrate with the kind I1Pro. An I1Pro3 handle passed to it therefore fails as not
// connected.
QVP_SPECTRAL_LIBRARY(I1, qvpInstrumentKind::I1Pro)
QVP_SPECTRAL_LIBRARY(I1PRO3, qvpInstrumentKind::I1Pro3)
#undef QVP_SPECTRAL_LIBRARY

i1d3Status_t i1d3Initialize() {
    // A fault set on any plugged colorimeter fails the whole call and leaves the ready flag as it
    // was. With no colorimeter plugged in, initializing succeeds.
    for (auto& in : qvpInstrumentBench::Shared().Plugged(qvpInstrumentKind::I1Display3)) {
        auto lock = in->Lock();
        i1d3Status_t status;
        if (in->Failing("Initialize", status)) return status;
    }
    std::lock_guard<std::mutex> lock(qvpI1d3Mutex());
    qvpI1d3Ready = true;
    return i1d3Success;
}

bool qvpI1d3Initialized() {
    std::lock_guard<std::mutex> lock(qvpI1d3Mutex());
    return qvpI1d3Ready;
}

int32_t i1d3GetNumberOfDevices() {
    if (!qvpI1d3Initialized()) return 0;
    return static_cast<int32_t>(qvpInstrumentBench::Shared().Plugged(qvpInstrumentKind::I1Display3).size());
}

// The index counts the colorimeters plugged in at this moment, so it can shift when one is
// unplugged, while a handle keeps its meaning. A null device pointer gives the same error as an
// index out of range.
i1d3Status_t i1d3GetDeviceHandle(uint32_t index, i1d3Handle* device) {
    if (!qvpI1d3Initialized()) return i1d3ErrNotInitialized;
    auto list = qvpInstrumentBench::Shared().Plugged(qvpInstrumentKind::I1Display3);
    if (!device || index >= list.size()) return i1d3ErrNoDevice;
    auto lock = list[index]->Lock();
    i1d3Status_t status;
    if (list[index]->Failing("GetDeviceHandle", status)) return status;
    *device = list[index]->Handle();
    return i1d3Success;
}

i1d3Status_t i1d3DeviceOpen(i1d3Handle device) {
    i1d3Status_t status;
    // The device need not be open yet, and opening one that already is open succeeds.
    auto in = qvpI1d3Device(device, false, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (in->Failing("DeviceOpen", status)) return status;
    in->open_ = true;
    return i1d3Success;
}

i1d3Status_t i1d3DeviceClose(i1d3Handle device) {
    i1d3Status_t status;
    auto in = qvpI1d3Device(device, false, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (in->Failing("DeviceClose", status)) return status;
    in->open_ = false;
    return i1d3Success;
}

i1d3Status_t i1d3SetIntegrationTime(i1d3Handle device, double seconds) {
    return qvpI1d3Setting(device, "SetIntegrationTime", seconds, 0);
}
i1d3Status_t i1d3SetTargetLCDTime(i1d3Handle device, double seconds) {
    return qvpI1d3Setting(device, "SetTargetLCDTime", seconds, 1);
}
i1d3Status_t i1d3SetMeasurementMode(i1d3Handle device, int32_t mode) {
    return qvpI1d3Setting(device, "SetMeasurementMode", mode, 2);
}

i1d3Status_t i1d3Measure(i1d3Handle device, int32_t, int32_t, i1d3Yxy_t* result) {
    i1d3Status_t status;
    auto in = qvpI1d3Device(device, true, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (in->Failing("Measure", status)) return status;
    // The wait lasts the integration time set before, with the instrument locked.
    qvpGetClock()->Sleep(in->integrationTime_);
    double xyz[3];
    in->TrueXYZ(xyz);
    const double sigma = in->NoiseLevel();
    // f scales X, Y and Z alike and so cancels out of x and y; the chromaticity moves only through
    // the separate draws for each channel.
    double f = 1.0 + sigma * in->Noise();
    std::vector<float> v(3);
    for (int c = 0; c < 3; ++c) {
        // A floor of 0.002 cd/m^2 of sensor noise at full noise level.
        double value = xyz[c] * (f + 0.2 * sigma * in->Noise()) + 0.1 * sigma * 0.02 * in->Noise();
        v[c] = static_cast<float>(value);
    }
    // The extra 0.01 keeps Y below zero even on black: 0.5 becomes -0.51 and 0 becomes -0.01.
    if (in->negativeY_) v[1] = -std::fabs(v[1]) - 0.01f;
    in->samples_.assign(1, v);
    ++in->measurements_;
    if (result) {
        // The test for a zero sum avoids dividing by zero on black without noise, where x and y
        // become 0. XYZ of 95, 100, 109 sums to 304 and gives x 0.3125 and y about 0.329.
        double sum = double(v[0]) + v[1] + v[2];
        result->Y = v[1];
        result->x = sum != 0 ? v[0] / sum : 0;
        result->y = sum != 0 ? v[1] / sum : 0;
    }
    return i1d3Success;
}

i1d3Status_t i1d3GetLastMeasurement(i1d3Handle device, int32_t, int32_t, double xyz[3]) {
    i1d3Status_t status;
    auto in = qvpI1d3Device(device, true, status);
    if (!in) return status;
    auto lock = in->Lock();
    if (in->Failing("GetLastMeasurement", status)) return status;
    if (!xyz) return i1d3ErrInvalidArgument;
    // Returns the stored values, noise included, without measuring again. i1d3Measure stores a
    // single sample of three values, and anything else counts as no measurement.
    if (in->samples_.empty() || in->samples_[0].size() != 3) return i1d3ErrNoMeasurement;
    for (int c = 0; c < 3; ++c) xyz[c] = in->samples_[0][c];
    return i1d3Success;
}

i1d3Status_t i1d3Destroy() {
    std::lock_guard<std::mutex> lock(qvpI1d3Mutex());
    // Only the flag is cleared: instruments left open are still open after the next
    // i1d3Initialize, and their handles stay the same.
    qvpI1d3Ready = false;
    return i1d3Success;
}
