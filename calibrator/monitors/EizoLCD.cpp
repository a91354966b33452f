/*
 * Drives an EIZO monitor through the EM_ library calls, with settings mapped onto an internal
 * quantity that the read and write helpers understand. Before anything else, initialize must find
 * the device whose identity matches the serial, because the other calls work on the device_ it
 * leaves behind. The setting methods then go through QuantityOf to ReadRange, ReadQuantity and
 * WriteQuantity, where library errors are logged. Colour mode is a quantity too, but it is reached
 * only from SetupForCalibration, which puts the monitor in a mode whose gains can be set.
 */
#include "EizoLCD.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// One row per model: the colour mode to select for calibration on each of five inputs. The
// position in modes matches the position of the input number in EizoLCDInputs.
struct EizoLCDModel {
    const char* product;
    long modes[5];  // inputs 20, 21, 30, 31, 40
};
// Product names are compared whole, so "CG247" and "CG247X" are separate rows and a new variant
// needs a row of its own.
const EizoLCDModel EizoLCDModels[42] = {
    {"CG210", {0, 0, 0, 0, 0}},          {"CG211", {0, 0, 0, 0, 0}},          {"CG220", {0, 0, 0, 0, 0}},
    {"CG221", {0, 0, 0, 0, 0}},          {"CE210W", {0, 0, 0, 0, 0}},         {"CE240W", {0, 0, 0, 0, 0}},
    {"CG241W", {0, 0, 0, 0, 0}},         {"CG301W", {0, 0, 0, 0, 0}},         {"CG222W", {0, 0, 0, 0, 0}},
    {"CG232W", {0, 0, 0, 0, 0}},         {"CG242W", {0, 0, 0, 0, 0}},         {"CG303W", {0, 0, 0, 0, 0}},
    {"CG243W", {28, 29, 30, 0, 0}},      {"CG245W", {28, 29, 30, 0, 0}},      {"CG223W", {28, 29, 30, 0, 0}},
    {"CG275W", {28, 0, 29, 30, 0}},      {"CG246", {28, 0, 29, 0, 30}},       {"CX240", {28, 0, 29, 0, 30}},
    {"CS230", {28, 0, 29, 0, 30}},       {"CG276", {28, 0, 29, 0, 30}},       {"CX270", {28, 0, 29, 0, 30}},
    {"CG277", {1008, 0, 1009, 0, 1010}}, {"CX271", {1005, 0, 1006, 0, 1007}}, {"CG247", {1008, 0, 1009, 0, 1010}},
    {"CX241", {1005, 0, 1006, 0, 1007}}, {"CG2420", {1004, 0, 1005, 0, 1006}}, {"CS240", {1005, 0, 1006, 0, 1007}},
    {"CS2420", {1004, 0, 1005, 0, 1006}}, {"CG248", {0, 0, 1009, 0, 1010}},   {"CG318", {0, 0, 1009, 0, 1010}},
    {"CS270", {1005, 0, 1006, 0, 1007}}, {"CS2730", {1004, 0, 1005, 0, 1006}}, {"CG2730", {1004, 0, 1005, 0, 1006}},
    {"CG247X", {1008, 0, 1009, 0, 1010}}, {"CG3145", {1008, 0, 1009, 0, 1010}}, {"CG3146", {1007, 0, 1008, 0, 1009}},
    {"CG279X", {1008, 0, 1009, 0, 1010}}, {"CG319X", {1008, 0, 1009, 0, 1010}}, {"CS2410", {1003, 0, 1004, 0, 1005}},
    {"CS2731", {1004, 0, 1005, 0, 1006}}, {"CS2740", {1004, 0, 1005, 0, 1006}}, {"CS2740-X", {1004, 0, 1005, 0, 1006}},
};
// Must keep the order of EizoLCDModel::modes, since CalibrationMode uses one index for both.
const long EizoLCDInputs[5] = {20, 21, 30, 31, 40};
// Indexed by gain channel, 0 to 2, for log messages only.
const char* const EizoLCDColours[3] = {"red", "green", "blue"};

// Value 1 for the calibration modes, 0 for mode 7, -1 for any other.
int EizoLCDModeValue(long mode) {
    if ((mode >= 1004 && mode <= 1010) || (mode >= 28 && mode <= 30)) return 1;
    if (mode == 7) return 0;
    return -1;
}

// Asks the library for the length first, then for the text. A length of zero or less, one above
// 4096, or a failed read gives an empty string, so callers cannot tell an error from an empty
// text.
std::string EizoLCDText(EM_DEVICE device, int (*size)(EM_DEVICE), int (*get)(EM_DEVICE, char*, int)) {
    int n = size(device);
    if (n <= 0 || n > 4096) return {};
    // The extra byte keeps the text terminated even when the library fills all n bytes; the string
    // then ends at the first NUL.
    std::vector<char> buffer(static_cast<size_t>(n) + 1, '\0');
    if (get(device, buffer.data(), n) != 0) return {};
    buffer[static_cast<size_t>(n)] = '\0';
    return std::string(buffer.data());
}

}  // namespace

// Looks the product up, then the input. For CG247, input 30 is the third entry, which gives 1009.
// An input outside the list keeps 28, while a listed one takes the table's entry even when that is
// 0: CG248 gives 0 on input 20. For an unknown product, mode is left untouched.
bool EizoLCD::CalibrationMode(const std::string& product, long input, long& mode) {
    for (const auto& row : EizoLCDModels) {
        if (product != row.product) continue;
        mode = 28;
        for (int i = 0; i < 5; ++i)
            if (EizoLCDInputs[i] == input) mode = row.modes[i];
        return true;
    }
    return false;
}

// Formats into a fixed buffer; vsnprintf cuts a longer message at 511 characters and still
// terminates it.
void EizoLCD::LibraryError(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    logger_->log(1, buffer);
}

// Only brightness and the three gains have a quantity. Any other setting becomes kNone, which the
// public methods answer with kRbMonNotSupported before they touch the device.
EizoLCD::Quantity EizoLCD::QuantityOf(int32_t setting) {
    switch (setting) {
        case RbMonBrightness: return kBrightness;
        case RbMonRedGain: return kRed;
        case RbMonGreenGain: return kGreen;
        case RbMonBlueGain: return kBlue;
        default: return kNone;
    }
}

// Walks the library's monitors until one matches the serial, and fails when the enumeration runs
// out.
bool EizoLCD::initialize(qvpDisplayID display, uint32_t bus, const std::string& serial) {
    EM_CreateEizoDevice();
    if (!StdMonitor::initialize(display, bus, serial)) return false;
    for (int index = 0;; ++index) {
        EM_DEVICE device = EM_EnumMonitors(index);
        if (!device) return false;
        // Set before the match is known, so after a failed search device_ holds the last monitor
        // enumerated, not the wanted one.
        device_ = device;
        std::string identity;
        if (EM_SupportsSerial(device))
            identity = EizoLCDText(device, EM_GetSerialSize, EM_GetSerial) +
                       EizoLCDText(device, EM_GetProductSize, EM_GetProduct);
        // Compares the first eight characters of serial plus product with the whole serial given.
        // An eight-character serial therefore matches on its own, while a shorter one is filled up
        // from the product: "1234567" and "CG247" give "1234567C". A monitor without serial
        // support has an empty identity.
        if (identity.substr(0, 8) == serial) return true;
    }
}

std::string EizoLCD::Product() { return EizoLCDText(device_, EM_GetProductSize, EM_GetProduct); }

// Gives the limits of brightness or of the gains; the three gains share one range. Callers set
// both limits beforehand, because the gain path compares them even when the library was not asked.
bool EizoLCD::ReadRange(Quantity q, long& minimum, long& maximum) {
    if (q == kBrightness) {
        if (!EM_SupportsBrightness(device_)) return false;
        int rc = EM_GetBrightnessRange(device_, &minimum, &maximum);
        if (rc != 0) {
            LibraryError("fdy_GetBrightnessRange Error No : %d\n pMinData : %ld , pMaxData : %ld", rc, minimum, maximum);
            return false;
        }
        return true;
    }
    if (q != kRed && q != kGreen && q != kBlue) return false;
    bool ok = false;
    if (EM_SupportsGainForCurrentColorMode(device_)) {
        int rc = EM_GetGainRange(device_, &minimum, &maximum);
        if (rc != 0) LibraryError("fdy_GetGainRange Error No : %d\n pMinData : %ld , pMaxData : %ld", rc, minimum, maximum);
        ok = rc == 0;
    }
    // Gain limits are narrowed to 0..512, so a reported -10..1023 becomes 0..512. Brightness
    // limits are passed on as reported.
    if (minimum < 0) minimum = 0;
    if (maximum > 512) maximum = 512;
    return ok;
}

bool EizoLCD::ReadQuantity(Quantity q, long& value) {
    if (q == kBrightness) {
        if (!EM_SupportsBrightness(device_)) return false;
        int rc = EM_GetBrightness(device_, &value);
        if (rc != 0) LibraryError("fdy_GetBrightness Error No : %d\n pdata : %ld", rc, value);
        return rc == 0;
    }
    if (q == kColorMode) {
        long mode = 7;
        int rc = EM_GetColorMode(device_, &mode);
        if (rc != 0) {
            LibraryError("fdy_GetColorMode Error No : %d\n color mode : %ld", rc, mode);
            return false;
        }
        // The mode number is reduced to 0 or 1, the same values WriteQuantity takes, so a write
        // can be checked by reading back. A mode that is neither counts as a failed read.
        int v = EizoLCDModeValue(mode);
        if (v < 0) return false;
        value = v;
        return true;
    }
    if (q == kNone) return false;
    if (!EM_SupportsGainForCurrentColorMode(device_)) return false;
    // Relies on kRed, kGreen and kBlue being consecutive in the enum: kBlue gives channel 2.
    const int channel = q - kRed;
    int rc = EM_GetGain(device_, channel, &value);
    if (rc != 0) LibraryError("fdy_GetGain Error No : %d\n color : %s, pdata : %ld", rc, EizoLCDColours[channel], value);
    return rc == 0;
}

// Writes one quantity as given; range limits are the caller's business. For the colour mode, 0
// selects mode 7 and 1 selects the model's calibration mode for the current input.
bool EizoLCD::WriteQuantity(Quantity q, long value) {
    if (q == kBrightness) {
        if (!EM_SupportsBrightness(device_)) return false;
        int rc = EM_SetBrightness(device_, value);
        if (rc != 0) LibraryError("fdy_SetBrightness Error No : %d\n data : %ld", rc, value);
        return rc == 0;
    }
    if (q == kColorMode) {
        if (!EM_SupportsColorMode(device_)) return false;
        if (value == 0) {
            int rc = EM_SetColorMode(device_, 7);
            if (rc != 0) {
                LibraryError("fdy_SetColorMode Error No : %d\n color mode : %d", rc, 7);
                return false;
            }
        } else if (value == 1) {
            std::string product = EM_SupportsSerial(device_) ? Product() : std::string();
            long mode = 28, input = 0;
            bool known = false;
            // Checked before the input is read, so an unlisted product leaves the monitor's mode
            // unchanged. It also means the result of CalibrationMode below needs no test.
            for (const auto& row : EizoLCDModels) known = known || product == row.product;
            if (!known) return false;
            int rc = EM_GetInputSource(device_, &input);
            if (rc != 0) {
                LibraryError("fdy_GetInputSource Error No : %d\n inputSource : %ld", rc, input);
                // Without the input the calibration mode is not known.
                return false;
            }
            CalibrationMode(product, input, mode);
            rc = EM_SetColorMode(device_, mode);
            if (rc != 0) {
                LibraryError("fdy_SetColorMode Error No : %d\n mode : %ld", rc, mode);
                return false;
            }
        } else {
            return false;
        }
        // A mode change counts as done only if the gains can be adjusted in the new mode, so this
        // can return false although the mode was switched.
        return EM_SupportsGainForCurrentColorMode(device_);
    }
    if (q == kNone) return false;
    if (!EM_SupportsGainForCurrentColorMode(device_)) return false;
    const int channel = q - kRed;
    int rc = EM_SetGain(device_, channel, value);
    if (rc != 0) LibraryError("fdy_SetGain Error No : %d\n color : %s, data : %ld", rc, EizoLCDColours[channel], value);
    return rc == 0;
}

int32_t EizoLCD::GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) {
    Quantity q = QuantityOf(setting);
    if (q == kNone) return kRbMonNotSupported;
    long lo = 0, hi = 0;
    // The maximum is required, whereas minimum and step may be null.
    if (!ReadRange(q, lo, hi) || !maximum) return kRbMonFailed;
    if (minimum) *minimum = double(lo);
    *maximum = double(hi);
    if (step) *step = 1.0;
    return kRbMonOK;
}

int32_t EizoLCD::GetSetting(int32_t setting, double* value) {
    Quantity q = QuantityOf(setting);
    if (q == kNone) return kRbMonNotSupported;
    long lo = 0, hi = 0, v = 0;
    ReadRange(q, lo, hi);
    if (!ReadQuantity(q, v)) return kRbMonFailed;
    if (value) *value = double(v);
    return kRbMonOK;
}

int32_t EizoLCD::SetSetting(int32_t setting, int, double value) {
    Quantity q = QuantityOf(setting);
    if (q == kNone) return kRbMonNotSupported;
    // NaN would pass both comparisons below unnoticed and reach the cast to long, which is
    // undefined for it.
    if (!std::isfinite(value)) return kRbMonFailed;
    long lo = 0, hi = 0;
    ReadRange(q, lo, hi);
    double rounded = std::floor(value + 0.5);
    // Limits are applied while the value is still a double, so a huge value never reaches the
    // cast. With a range of 0..200, 127.5 is written as 128 and 1e12 as 200.
    long v = rounded > double(hi) ? hi : rounded < double(lo) ? lo : static_cast<long>(rounded);
    bool ok = WriteQuantity(q, v);
    EM_Save(device_, 0);
    return ok ? kRbMonOK : kRbMonFailed;
}

int32_t EizoLCD::GetRawVCPSetting(uint8_t setting, uint16_t* value, uint16_t* maximum) {
    Quantity q = QuantityOf(setting);
    if (q == kNone) return kRbMonNotSupported;
    long lo = 0, hi = 0, v = 0;
    ReadRange(q, lo, hi);
    // Stored before the value is read, so the maximum is filled in even when the call then fails.
    if (maximum) *maximum = static_cast<uint16_t>(hi);
    if (!ReadQuantity(q, v)) return kRbMonFailed;
    if (value) *value = static_cast<uint16_t>(v);
    return kRbMonOK;
}

int32_t EizoLCD::SetRawVCPSetting(uint8_t setting, uint16_t value) {
    Quantity q = QuantityOf(setting);
    if (q == kNone) return kRbMonNotSupported;
    // The raw value is written without the limits SetSetting applies.
    bool ok = WriteQuantity(q, value);
    EM_Save(device_, 0);
    return ok ? kRbMonOK : kRbMonFailed;
}

// Prefers mode 7: it is kept if already set, otherwise written and read back. Only if that fails
// is the model's calibration mode tried, up to three times, each try counting only when the
// read-back gives 1.
int32_t EizoLCD::SetupForCalibration() {
    long v = -1;
    bool ok = ReadQuantity(kColorMode, v) && v == 0;
    if (!ok) ok = WriteQuantity(kColorMode, 0) && ReadQuantity(kColorMode, v) && v == 0;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt)
        ok = WriteQuantity(kColorMode, 1) && ReadQuantity(kColorMode, v) && v == 1;
    EM_Save(device_, 0);
    return ok ? kRbMonOK : kRbMonFailed;
}

int32_t EizoLCD::SetupForFirstTimeUse() {
    bool ok = true;
    // The call stands before "&& ok" so that all three gains are attempted even after one has
    // failed.
    for (int32_t s : {RbMonRedGain, RbMonGreenGain, RbMonBlueGain}) ok = SetSetting(s, 1, 100.0) == kRbMonOK && ok;
    if (!ok) return kRbMonFailed;
    SaveMonitorSettings();
    return kRbMonOK;
}

int32_t EizoLCD::SaveMonitorSettings() { return EM_Save(device_, 0) ? kRbMonOK : kRbMonFailed; }
