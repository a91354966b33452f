// The monitor and instrument makers' libraries answering whatever the input
// says (its first byte picks the maker): an EIZO monitor's serial and
// product texts, ranges and settings; a RIR monitor's interface record, VCP
// values and maxima, sensor readings, table dimensions and native
// primaries; or an i1Pro's (or i1Pro 3's) statuses, option texts, error
// texts, spectrum, tristimulus values and sample count. The calibrator's
// monitor classes then find the monitor, prepare it and read and set its
// luminance, gains, white point and tables through those replies; what they
// report back must be a number, never NaN or infinite. The instrument model
// reads its modes, calibration time, illuminant, observer, error and samples.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CocoaDisplayUtilities.h"
#include "EizoMonitorModule.h"
#include "EyeOneModel.h"
#include "NewZUCalls.h"
#include "RIRMonitorModules.h"
#include "qvFuzzScratch.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpSimPanel.h"
#include "qvpVendorMonitors.h"

namespace {

// Built once and shared by all inputs. The scratch folder is the first member, so it exists before
// the constructor's body uses its path.
struct MakerRepliesBench {
    qvFuzzScratch scratch{"maker_replies"};
    std::shared_ptr<qvpSimPanel> panel;
    std::unique_ptr<CocoaDisplayUtilities> utils;
    qvpDisplayID display = 0;
    MakerRepliesBench() {
        // HOME is set before the displays and utilities are made, so what they look up under it
        // lands in the scratch folder.
        if (setenv("HOME", scratch.path.c_str(), 1) != 0) std::abort();
        auto clock = std::make_shared<qvpManualClock>();
        // The process and the panel get the same clock object, so both see the same time.
        qvpSetClock(clock);
        panel = std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock);
        auto backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        std::vector<qvpDisplayID> ids;
        backend->ActiveDisplays(4, ids);
        if (ids.empty()) std::abort();
        display = ids[0];
        // Created after the backend is set, so the simulated panel is already the display in use.
        utils = CocoaDisplayUtilities::Create();
    }
};

// The input read as the libraries' replies; zeros once it is used up.
struct MakerRepliesInput {
    const uint8_t* data;
    size_t size;
    uint32_t Byte() {
        // At the end the pointer stays where it is and 0 is returned. Word, Long, Signed and Count
        // read through here, so none of them can run past the input.
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Low part first, in the order the seed replies were written.
    uint32_t Word() {
        // Each part is read in a statement of its own, since the language does not fix the order
        // of two calls joined by |. The bytes 34 12 (hex) give 0x1234.
        const uint32_t low = Byte();
        return low | Byte() << 8;
    }
    uint32_t Long() {
        const uint32_t low = Word();
        return low | Word() << 16;
    }
    // The cast through 32 bits keeps the sign where long is wider: FF FF FF FF gives -1, not
    // 4294967295.
    long Signed() { return static_cast<int32_t>(Long()); }
    std::string Text() {
        std::string text;
        qvFuzzPart(data, size, text);
        return text;
    }
    // A table length: 2 to 4096, or just past the largest the calibrator
    // takes (the stand-in library fills its tables from 2 entries up).
    uint32_t Count() {
        const uint32_t n = Word();
        // Examples: 0 gives 2, 300 stays 300, 5000 gives 65536 and 5001 gives 65537.
        return n < 2 ? 2 : n <= 4096 ? n : 65536 + (n & 1);
    }
};

bool MakerRepliesNumber(float value) { return std::isfinite(value); }

// The order of the reads is the layout of the input, so moving one changes what every stored input
// means. Bits 0 to 2 of the flags go to the monitor, bit 3 to the module's init call.
void MakerRepliesEizo(MakerRepliesBench& bench, MakerRepliesInput& in) {
    auto m = std::make_shared<qvpSimEizoMonitor>();
    m->panel = bench.panel;
    m->serial = in.Text();
    m->product = in.Text();
    const uint32_t flags = in.Byte();
    m->supportsSerial = flags & 1;
    m->supportsBrightness = flags & 2;
    m->supportsColorMode = flags & 4;
    m->brightnessMin = in.Signed();
    m->brightnessMax = in.Signed();
    m->gainMin = in.Signed();
    m->gainMax = in.Signed();
    m->inputSource = in.Signed();
    m->colorMode = in.Signed();
    m->brightness = in.Signed();
    for (long& gain : m->gain) gain = in.Signed();
    // The monitor must be in the library's list before the module's init call looks for it. The
    // list is emptied at the end, so the next input does not meet this monitor.
    qvpSetEizoMonitors({m});
    EizoMonitorModule module;
    module.SetCocoaDisplayUtilities(bench.utils.get());
    // The serial is cut to its first eight characters; a shorter or empty one is passed whole, as
    // substr from 0 does not throw.
    if (module.initWithDisplayIDAndBus(bench.display, 0, m->serial.substr(0, 8), m->product, flags & 8)) {
        float l = 0, r = 0, g = 0, b = 0;
        // A getter may refuse a reply by returning false. Only a value it reports as good has to
        // be finite.
        if (module.getLuminance(&l) && !MakerRepliesNumber(l)) std::abort();
        module.setLuminance(0.5f);
        if (module.getRGBgains(&r, &g, &b) && !(MakerRepliesNumber(r) && MakerRepliesNumber(g) && MakerRepliesNumber(b)))
            std::abort();
        module.setRGBgains(1.0f, 0.9f, 0.8f);
        module.saveMonitorSettings();
    }
    qvpSetEizoMonitors({});
}

void MakerRepliesRIR(MakerRepliesBench& bench, MakerRepliesInput& in) {
    auto m = std::make_shared<qvpSimRIRMonitor>();
    m->panel = bench.panel;
    m->serial = in.Text();
    const uint32_t flags = in.Byte();
    m->usb = flags & 1;
    m->describable = flags & 2;
    // Up to 11 records of ten bytes each: a 16-bit code, the current value and the maximum. A code
    // that comes twice keeps its last record. If the input ends on the count, the records are all
    // zeros.
    for (uint32_t n = in.Byte() % 12; n > 0; --n) {
        const uint32_t vcp = in.Word();
        const uint32_t current = in.Long();
        m->vcp[vcp] = {current, in.Long()};
    }
    for (uint32_t n = in.Byte() % 8; n > 0; --n) m->sensorScript.push_back(in.Long());
    m->targetMax = in.Long();
    m->targetCount = in.Count();
    m->directMax = in.Long() & 0x7FFFFFFF;  // the direct table holds 32-bit signed entries
    m->directCount = in.Count();
    m->brightness = in.Long();
    m->brightnessMax = in.Long();
    for (int32_t& gain : m->whitePointGain) gain = static_cast<int32_t>(in.Long());
    m->primaries.valid = in.Byte();
    // The six coordinates are filled in the order of this list, 16 bits each, x before y.
    for (uint32_t* p : {&m->primaries.red_x, &m->primaries.red_y, &m->primaries.green_x, &m->primaries.green_y,
                        &m->primaries.blue_x, &m->primaries.blue_y})
        *p = in.Word();
    qvpSetRIRMonitors({m});
    const std::string serial = m->serial.substr(0, 8);
    std::vector<double> r, g, b;
    std::vector<double> identity(256);
    // A straight ramp from 0 to 1, with entry 51 at 0.2. It has 256 entries whatever table lengths
    // the monitor reports, so the setters also meet lengths that differ.
    for (int i = 0; i < 256; ++i) identity[i] = i / 255.0;
    // Bit 2 picks the module class. The product name is fixed for each, so only the serial, the
    // bus flag in bit 3 and the replies vary.
    if (flags & 4) {
        RIRPAMonitorModule pa;
        pa.SetCocoaDisplayUtilities(bench.utils.get());
        if (pa.initWithDisplayIDAndBus(bench.display, 0, serial, "PA271W", flags & 8)) {
            float l = 0, x = 0, y = 0;
            if (pa.getLuminance(&l) && !MakerRepliesNumber(l)) std::abort();
            pa.setLuminance(0.5f);
            if (pa.getWhiteBalanceCorrection(&x, &y) && !(MakerRepliesNumber(x) && MakerRepliesNumber(y)))
                std::abort();
            pa.setWhiteBalanceCorrection(0.3127f, 0.329f);
            // The tables are looked at only when the getter succeeds. Their doubles are tested
            // directly, since MakerRepliesNumber takes a float and a large finite double would not
            // fit in one.
            if (pa.getGrayScaleLuts(r, g, b))
                for (const auto* table : {&r, &g, &b})
                    for (double v : *table)
                        if (!std::isfinite(v)) std::abort();
            pa.setGrayScaleLuts(identity, identity, identity);
            pa.saveMonitorSettings();
        }
    } else {
        RIREAMonitorModule ea;
        ea.SetCocoaDisplayUtilities(bench.utils.get());
        if (ea.initWithDisplayIDAndBus(bench.display, 0, serial, "EA244", flags & 8)) {
            float l = 0, red = 0, green = 0, blue = 0;
            if (ea.getLuminance(&l) && !MakerRepliesNumber(l)) std::abort();
            ea.setLuminance(0.5f);
            if (ea.getRGBgains(&red, &green, &blue) &&
                !(MakerRepliesNumber(red) && MakerRepliesNumber(green) && MakerRepliesNumber(blue)))
                std::abort();
            ea.setRGBgains(1.0f, 0.98f, 0.95f);
            ea.setGrayScaleLuts(identity, identity, identity);
            ea.saveMonitorSettings();
        }
    }
    qvpSetRIRMonitors({});
}

// An instrument model whose library calls answer from the input.
template <class Model>
class MakerRepliesInstrument : public Model {
public:
    explicit MakerRepliesInstrument(MakerRepliesInput& in) {
        // A byte divisible by 4 gives status 2, any other gives 3; used-up input therefore gives
        // 2.
        status_ = in.Byte() % 4 == 0 ? 2 : 3;
        devices_ = in.Byte() % 3;
        // Bit 0 lets options go missing in the loop below. Bits 1 to 7 each make one of the
        // library calls answer with an error code.
        failures_ = in.Byte();
        // With bit 0 clear every key gets a text and no extra byte is read. With it set, each key
        // first takes one byte, and a multiple of 4 leaves the key out, so LibGetOption answers 5
        // for it.
        for (const char* key : {"AvailableMeasurementModes", "MeasurementMode", "TimeUntilCalibrationExpire",
                                "Colorimetric.Illumination", "Colorimetric.Observer", "HasUVcutFilter"})
            if (!(failures_ & 1) || in.Byte() % 4) options_[key] = in.Text();
        error_ = in.Text();
        // Any bit pattern is let through, so the readings can be NaN, infinite or negative.
        for (float& v : spectrum_) v = Real(in.Long());
        for (float& v : tristimulus_) v = Real(in.Long());
        samples_ = static_cast<int32_t>(in.Long());
        button_ = static_cast<int32_t>(in.Long());
    }

protected:
    static float Real(uint32_t bits) {
        float v;
        // Copying the bytes reinterprets them without converting the number: 0x3F800000 becomes
        // 1.0.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // The value's bytes as far as the buffer goes, without a terminating zero
    // when it does not fit; the size needed in *size.
    static int32_t Copy(const std::string& value, char* buffer, uint32_t* size) {
        if (!buffer || !size) return 4;
        // With "abc" and a size of 3, three bytes are copied without a zero and the size becomes
        // 4; with a size of 8 a zero follows them and the size is again 4. The result is 0 both
        // times, so only the size tells the caller that the text was cut. The size is overwritten
        // last because both steps here need the old one.
        std::memcpy(buffer, value.data(), std::min<size_t>(value.size(), *size));
        if (value.size() < *size) buffer[value.size()] = '\0';
        *size = static_cast<uint32_t>(value.size() + 1);
        return 0;
    }
    // The handles belong to this object, so the caller's pointer is good only while the model
    // lives. Pointer and count are filled in even when the call reports failure.
    int32_t LibGetDevices(const uint64_t** devices, int32_t* count) override {
        *devices = devices_ ? handles_ : nullptr;
        *count = static_cast<int32_t>(devices_);
        return failures_ & 2 ? 1 : 0;
    }
    int32_t LibOpenDevice(uint64_t) override { return failures_ & 4 ? 1 : 0; }
    int32_t LibCloseDevice(uint64_t) override { return 0; }
    int32_t LibGetConnectionStatus(uint64_t) override { return status_; }
    int32_t LibGetOption(uint64_t, const char* key, char* buffer, uint32_t* size) override {
        const auto it = options_.find(key);
        return it == options_.end() ? 5 : Copy(it->second, buffer, size);
    }
    int32_t LibSetOption(uint64_t, const char* key, const char* value) override {
        if (failures_ & 8) return 5;
        // The new text replaces the one from the input, so a later LibGetOption reads back what
        // the model set.
        options_[key] = value;
        return 0;
    }
    int32_t LibGetGlobalOption(const char*, char* buffer, uint32_t* size) override {
        // The key is ignored: every global option answers with the error text.
        return failures_ & 16 ? 5 : Copy(error_, buffer, size);
    }
    int32_t LibCalibrate(uint64_t) override { return failures_ & 32 ? 3 : 0; }
    int32_t LibTriggerMeasurement(uint64_t) override { return failures_ & 64 ? 8 : 0; }
    int32_t LibGetSpectrum(uint64_t, float spectrum[36], int32_t) override {
        if (failures_ & 128) return 8;
        // The size is taken from the member array, 36 floats; the parameter is really a pointer,
        // and its sizeof would be that of a pointer.
        std::memcpy(spectrum, spectrum_, sizeof spectrum_);
        return 0;
    }
    int32_t LibGetTriStimulus(uint64_t, float values[3], int32_t) override {
        std::memcpy(values, tristimulus_, sizeof tristimulus_);
        return 0;
    }
    // The count is passed on as read, so it can be zero, negative or very large.
    int32_t LibGetNumberOfAvailableSamples(uint64_t) override { return samples_; }
    int32_t LibGetButtonStatusD(uint64_t) override { return button_; }

private:
    // Two entries, to match the largest device count the constructor can choose.
    const uint64_t handles_[2] = {0x1001, 0x1002};
    int32_t status_ = 3;
    uint32_t devices_ = 1, failures_ = 0;
    std::map<std::string, std::string> options_;
    std::string error_;
    float spectrum_[36] = {}, tristimulus_[3] = {};
    int32_t samples_ = 1, button_ = 1001;
};

template <class Model>
void MakerRepliesInstrumentRun(MakerRepliesInput& in, uint32_t pick) {
    // Each Model type has its own object, kept for the whole run, so it outlives the model that
    // holds a pointer to it.
    static NewZUCalls calls;
    MakerRepliesInstrument<Model> model(in);
    model.setNewZUCallsPtr(&calls);
    model.deviceIsConnected();
    model.mode();
    // The modes asked for run from -1 to 6: a pick of 0 gives -1 and a pick of 15 gives 6.
    model.setMode(static_cast<int32_t>(pick % 8) - 1);
    model.isCalibrated();
    model.doCalibrate();
    model.buttonIsPressed();
    model.lastError();
    model.illuminant();
    model.observer();
    model.isUVCut();
    model.doMeasurement();
    model.numberOfSamples();
    model.colorAtSample(0);
    const std::vector<double> spectrum = model.spectrumAtSample(0);
    // A spectrum is either missing or complete with its 36 bands; any other length stops the run.
    if (!spectrum.empty() && spectrum.size() != 36) std::abort();
    // Component 3 goes one past the three tristimulus values the library delivers.
    for (int32_t space = 0; space < 4; ++space)
        for (int32_t component = 0; component < 4; ++component) model.value(component, space, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MakerRepliesBench bench;
    if (size < 1 || size > 4096) return 0;
    MakerRepliesInput in{data + 1, size - 1};
    // The low two bits pick the maker, and for the instruments the upper six become the pick: 22
    // runs EyeOneModel with a pick of 5, which asks for mode 4.
    switch (data[0] % 4) {
    case 0: MakerRepliesEizo(bench, in); break;
    case 1: MakerRepliesRIR(bench, in); break;
    case 2: MakerRepliesInstrumentRun<EyeOneModel>(in, data[0] / 4); break;
    default: MakerRepliesInstrumentRun<EyeOne3Model>(in, data[0] / 4); break;
    }
    return 0;
}
