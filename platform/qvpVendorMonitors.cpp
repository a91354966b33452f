/*
 * Simulates two monitor control libraries, the EM_ calls and the VIVIZEVEZ_ calls, on monitors
 * held in memory. Each library keeps its state in one static object behind a mutex, filled by
 * qvpSetEizoMonitors or qvpSetRIRMonitors before the calls can find a monitor. Most calls start
 * with a macro that locks, looks up the handle and returns a scripted failure if one is due.
 * Setters then store the value in the monitor, and those that change the picture convert it to a
 * setting, gain or table of the monitor's qvpSimPanel, when it has one.
 */
#include "qvpVendorMonitors.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvpSimPanel.h"

namespace {

// The position in monitors is the handle minus 1, so replacing the list changes what an old handle
// refers to.
struct qvpEizoLibrary {
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<qvpSimEizoMonitor>> monitors;
};
qvpEizoLibrary& qvpEizoLib() {
    static qvpEizoLibrary lib;
    return lib;
}

// The monitor behind a handle (its 1-based index), with the library locked.
qvpSimEizoMonitor* qvpEizoGet(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    // Handle 0 means no monitor, as EM_EnumMonitors returns it past the end. The raw pointer is
    // kept alive by the list, so it may be used only while the lock is held.
    if (device == 0 || device > lib.monitors.size()) return nullptr;
    return lib.monitors[device - 1].get();
}

// Scripted failures: the map gives, per call name, how many more times the call fails and with
// which code. With {2, 7} the next two calls return 7 and the third goes through.
bool qvpEizoFails(qvpSimEizoMonitor& m, const char* call, int& error) {
    auto it = m.failures.find(call);
    if (it == m.failures.end() || it->second.first <= 0) return false;
    --it->second.first;
    error = it->second.second;
    return true;
}

// Pushes the stored brightness and gains to the panel. Brightness is scaled from the monitor's own
// range to 0..100: with a range of 10..110, a value of 60 becomes 50. An empty range leaves the
// panel's brightness alone.
void qvpEizoApply(qvpSimEizoMonitor& m) {
    if (!m.panel) return;
    double span = double(m.brightnessMax - m.brightnessMin);
    if (span > 0) m.panel->SetBrightness(100.0 * (m.brightness - m.brightnessMin) / span);
    // Full signal gain is reached at gainMax or at 512, whichever is smaller. With gainMax 2048, a
    // gain of 256 gives 0.5 and 512 gives 1; anything above goes past 1 and is clamped by the
    // panel.
    for (int c = 0; c < 3; ++c)
        if (m.gainMax > 0) m.panel->SetSignalGain(c, double(m.gain[c]) / double(std::min<long>(m.gainMax, 512)));
}

// Copies as much as fits and still reports success: "ABCDE" into 4 bytes gives "ABC" and a
// terminator. A buffer of the size the matching size call returns holds the whole text.
int qvpEizoText(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return 1;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

// Status codes of the EM_ calls; 0 is success. A scripted failure returns whatever code its script
// holds.
constexpr int qvpEizoNoDevice = 1;
constexpr int qvpEizoNotSupported = 2;
constexpr int qvpEizoOutOfRange = 3;

}  // namespace

// Opens an EM_ call that returns a status. It needs a parameter named device and leaves m as the
// monitor and the lock held until the function returns. It can return from the function itself, so
// a scripted failure comes before the argument checks and before any change of state. The call
// text must match the key used in failures.
#define QVP_EIZO_BEGIN(call)                                      \
    auto& lib_ = qvpEizoLib();                                    \
    std::lock_guard<std::recursive_mutex> lock_(lib_.mutex);      \
    qvpSimEizoMonitor* m = qvpEizoGet(device);                    \
    if (!m) return qvpEizoNoDevice;                               \
    int error_ = 0;                                               \
    if (qvpEizoFails(*m, call, error_)) return error_;

// Applies the stored settings at once, so each panel agrees with its monitor before the first
// call. The pointers must not be null.
void qvpSetEizoMonitors(std::vector<std::shared_ptr<qvpSimEizoMonitor>> monitors) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    lib.monitors = std::move(monitors);
    for (auto& m : lib.monitors) qvpEizoApply(*m);
}

// Nothing to create: the library state is built on first use.
void EM_CreateEizoDevice() {}

// Index 0 gives handle 1; the 0 returned past the last monitor ends a caller's loop.
EM_DEVICE EM_EnumMonitors(int index) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    if (index < 0 || static_cast<size_t>(index) >= lib.monitors.size()) return 0;
    return static_cast<EM_DEVICE>(index + 1);
}

// The yes or no queries do without the macro: they have no status to return, so they neither
// report nor use up scripted failures.
bool EM_SupportsSerial(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    return m && m->supportsSerial;
}
// The size counts the terminator, so 0 can only mean an unknown handle.
int EM_GetSerialSize(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    return m ? static_cast<int>(m->serial.size() + 1) : 0;
}
int EM_GetSerial(EM_DEVICE device, char* buffer, int size) {
    QVP_EIZO_BEGIN("EM_GetSerial")
    return qvpEizoText(m->serial, buffer, size);
}
int EM_GetProductSize(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    return m ? static_cast<int>(m->product.size() + 1) : 0;
}
int EM_GetProduct(EM_DEVICE device, char* buffer, int size) {
    QVP_EIZO_BEGIN("EM_GetProduct")
    return qvpEizoText(m->product, buffer, size);
}
bool EM_SupportsBrightness(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    return m && m->supportsBrightness;
}
// Either pointer may be null when the caller wants just one end of the range.
int EM_GetBrightnessRange(EM_DEVICE device, long* minimum, long* maximum) {
    QVP_EIZO_BEGIN("EM_GetBrightnessRange")
    if (minimum) *minimum = m->brightnessMin;
    if (maximum) *maximum = m->brightnessMax;
    return 0;
}
int EM_GetBrightness(EM_DEVICE device, long* value) {
    QVP_EIZO_BEGIN("EM_GetBrightness")
    if (!value) return qvpEizoOutOfRange;
    *value = m->brightness;
    return 0;
}
// A value outside the range is refused rather than clamped, and both the monitor and the panel
// keep the old one.
int EM_SetBrightness(EM_DEVICE device, long value) {
    QVP_EIZO_BEGIN("EM_SetBrightness")
    if (value < m->brightnessMin || value > m->brightnessMax) return qvpEizoOutOfRange;
    m->brightness = value;
    qvpEizoApply(*m);
    return 0;
}
// Depends on the colour mode now set, so the answer can change after EM_SetColorMode.
bool EM_SupportsGainForCurrentColorMode(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    return m && m->gainModes.count(m->colorMode) != 0;
}
int EM_GetGainRange(EM_DEVICE device, long* minimum, long* maximum) {
    QVP_EIZO_BEGIN("EM_GetGainRange")
    if (minimum) *minimum = m->gainMin;
    if (maximum) *maximum = m->gainMax;
    return 0;
}
// The channel is checked before the mode, so a bad channel is out of range even in a mode without
// gains.
int EM_GetGain(EM_DEVICE device, int channel, long* value) {
    QVP_EIZO_BEGIN("EM_GetGain")
    if (channel < 0 || channel > 2 || !value) return qvpEizoOutOfRange;
    if (!m->gainModes.count(m->colorMode)) return qvpEizoNotSupported;
    *value = m->gain[channel];
    return 0;
}
// The lower limit is at least 0, so a negative gainMin does not let a negative gain through.
int EM_SetGain(EM_DEVICE device, int channel, long value) {
    QVP_EIZO_BEGIN("EM_SetGain")
    if (channel < 0 || channel > 2 || value < std::max(0L, m->gainMin) || value > m->gainMax) return qvpEizoOutOfRange;
    if (!m->gainModes.count(m->colorMode)) return qvpEizoNotSupported;
    m->gain[channel] = value;
    qvpEizoApply(*m);
    return 0;
}
bool EM_SupportsColorMode(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    return m && m->supportsColorMode;
}
int EM_GetColorMode(EM_DEVICE device, long* mode) {
    QVP_EIZO_BEGIN("EM_GetColorMode")
    if (!mode) return qvpEizoOutOfRange;
    *mode = m->colorMode;
    return 0;
}
// The request is recorded before the refusal check, so colorModesSet also holds refused modes, but
// not calls stopped by a scripted failure. The stored gains are untouched by a change of mode.
int EM_SetColorMode(EM_DEVICE device, long mode) {
    QVP_EIZO_BEGIN("EM_SetColorMode")
    m->colorModesSet.push_back(mode);
    if (m->refusedModes.count(mode)) return qvpEizoNotSupported;
    m->colorMode = mode;
    return 0;
}
int EM_GetInputSource(EM_DEVICE device, long* source) {
    QVP_EIZO_BEGIN("EM_GetInputSource")
    if (!source) return qvpEizoOutOfRange;
    *source = m->inputSource;
    return 0;
}
// The macro cannot be used here: its nonzero error codes would turn into true, which means success
// for this call. The second argument is ignored, and saves counts only the saves that succeeded.
bool EM_Save(EM_DEVICE device, int) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    if (!m) return false;
    int error = 0;
    if (qvpEizoFails(*m, "EM_Save", error)) return false;
    ++m->saves;
    return true;
}
#undef QVP_EIZO_BEGIN

// ---- RIR ----
namespace {

// The state behind the VIVIZEVEZ_ calls. instances maps open handles to monitors. nextHandle is
// not reset with the rest, so a handle from before a new qvpSetRIRMonitors is unknown instead of
// naming another monitor.
struct qvpRIRLibrary {
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<qvpSimRIRMonitor>> monitors;
    bool enumerated = false;
    std::map<uint32_t, std::shared_ptr<qvpSimRIRMonitor>> instances;
    uint32_t nextHandle = 1;
    int cleanups = 0;
};
qvpRIRLibrary& qvpRIRLib() {
    static qvpRIRLibrary lib;
    return lib;
}

// Counts down as qvpEizoFails does, with the error type of these calls. VIVIZEVEZ_SetVCP also uses
// it with a key that includes the code.
bool qvpRIRFails(qvpSimRIRMonitor& m, const char* call, int32_t& error) {
    auto it = m.failures.find(call);
    if (it == m.failures.end() || it->second.first <= 0) return false;
    --it->second.first;
    error = it->second.second;
    return true;
}

// The panel's brightness setting (0..100) that gives the backlight luminance.
void qvpRIRApplyLuminance(qvpSimRIRMonitor& m, double luminance) {
    if (!m.panel) return;
    const qvpSimPanelConfig& c = m.panel->Config();
    // Clamped first, so the power below never gets a negative base.
    double l = std::clamp(luminance, c.minLuminance, c.maxLuminance);
    // Inverts the panel's backlight curve. With the default panel (30..320 cd/m^2, exponent 1.8),
    // 175 gives f = 145 / 290 = 0.5 and a setting of about 68. The floor of 1e-9 avoids a division
    // by zero when both limits are equal.
    double f = (l - c.minLuminance) / std::max(1e-9, c.maxLuminance - c.minLuminance);
    m.panel->SetBrightness(100.0 * std::pow(f, 1.0 / c.backlightExponent));
}

// Resamples the monitor's direct or target table to the length of the panel's table and scales it
// to 0..1. Both kinds end up in the same panel table, so the one applied last is in effect.
void qvpRIRApplyTables(qvpSimRIRMonitor& m, bool direct) {
    if (!m.panel) return;
    std::vector<double> t[3];
    for (int c = 0; c < 3; ++c) {
        t[c].resize(qvpSimPanel::kMonitorLUTSize);
        size_t n = direct ? m.direct[c].size() : m.target[c].size();
        double scale = direct ? m.directMax : m.targetMax;
        // The panel's table is set only after all three channels are done, so leaving here changes
        // none of them.
        if (n < 2 || scale <= 0) return;
        for (uint32_t i = 0; i < qvpSimPanel::kMonitorLUTSize; ++i) {
            double pos = double(i) / (qvpSimPanel::kMonitorLUTSize - 1) * double(n - 1);
            // Keeps k + 1 inside the table at the last step: with n = 256 and i = 1023, pos is
            // 255, k is held at 254 and f becomes 1, which picks entry 255.
            size_t k = std::min(static_cast<size_t>(pos), n - 2);
            double f = pos - double(k);
            double a = direct ? double(m.direct[c][k]) : double(m.target[c][k]);
            double b = direct ? double(m.direct[c][k + 1]) : double(m.target[c][k + 1]);
            double v = std::clamp((a + f * (b - a)) / scale, 0.0, 1.0);
            // Target tables are treated as light with exponent 2.2 and turned back into signal;
            // direct tables are signal already. A target table that follows the 2.2 power thus
            // gives a straight line: half way up, 0.218 becomes 0.5 again.
            t[c][i] = direct ? v : std::pow(v, 1.0 / 2.2);
        }
    }
    m.panel->SetMonitorLUT(t[0], t[1], t[2]);
}

// The monitor's own white point: channel gains that give its chromaticity
// (thousandths in VCP 0x1052 / 0x1053) at full drive, the largest gain 1.
void qvpRIRApplyWhitePoint(qvpSimRIRMonitor& m) {
    // Both coordinates must have an entry; until then the gains stay as they are.
    auto vx = m.vcp.find(0x1052), vy = m.vcp.find(0x1053);
    if (!m.panel || vx == m.vcp.end() || vy == m.vcp.end()) return;
    const double x = vx->second.first / 1000.0, y = vy->second.first / 1000.0;
    // Keeps the divisions by y valid and the Z of the target positive.
    if (!(x > 0 && y > 0 && x + y < 1)) return;
    // The primaries must be measured with gains of 1, or the old gains would enter the result. The
    // old ones are kept in case the white cannot be reached.
    double saved[3];
    for (int c = 0; c < 3; ++c) {
        saved[c] = m.panel->Gain(c);
        m.panel->SetGain(c, 1.0);
    }
    const double zero[3] = {0, 0, 0};
    double black[3], p[3][3];
    m.panel->XYZ(zero, black);
    for (int c = 0; c < 3; ++c) {
        double rgb[3] = {0, 0, 0};
        rgb[c] = 1.0;
        m.panel->XYZ(rgb, p[c]);
        // Taking off the black leaves only the light that the channel adds itself.
        for (int k = 0; k < 3; ++k) p[c][k] -= black[k];
    }
    // The target white as XYZ with Y = 1. For 313 and 329 this is about 0.951, 1, 1.088.
    const double w[3] = {x / y, 1.0, (1 - x - y) / y};
    auto det = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    // Solves for the amounts a of the three primaries that add up to w, by Cramer's rule: each
    // amount is the determinant with that primary's column replaced by w, divided by d. A
    // determinant of practically zero means the primaries are not independent, and the amounts
    // stay 0.
    const double d = det(p[0][0], p[1][0], p[2][0], p[0][1], p[1][1], p[2][1], p[0][2], p[1][2], p[2][2]);
    double a[3] = {0.0, 0.0, 0.0};
    if (std::fabs(d) > 1e-300) {
        a[0] = det(w[0], p[1][0], p[2][0], w[1], p[1][1], p[2][1], w[2], p[1][2], p[2][2]) / d;
        a[1] = det(p[0][0], w[0], p[2][0], p[0][1], w[1], p[2][1], p[0][2], w[2], p[2][2]) / d;
        a[2] = det(p[0][0], p[1][0], w[0], p[0][1], p[1][1], w[1], p[0][2], p[1][2], w[2]) / d;
    }
    const double top = std::max({a[0], a[1], a[2]});
    // A zero or negative amount means the white lies on or outside the triangle of the primaries.
    if (!(std::fabs(d) > 1e-300) || !(a[0] > 0 && a[1] > 0 && a[2] > 0 && top > 0)) {
        for (int c = 0; c < 3; ++c) m.panel->SetGain(c, saved[c]);  // a white the primaries cannot make
        return;
    }
    // Only the ratios matter, so the largest gain becomes 1 and the others come down: amounts of
    // 0.002, 0.001 and 0.0015 give 1, 0.5 and 0.75.
    for (int c = 0; c < 3; ++c) m.panel->SetGain(c, a[c] / top);
}

}  // namespace

// The counterpart of QVP_EIZO_BEGIN for calls with a parameter named handle. It leaves m as a
// reference to the monitor and error_ free for further failure checks in the call.
#define QVP_RIR_BEGIN(call)                                          \
    auto& lib_ = qvpRIRLib();                                        \
    std::lock_guard<std::recursive_mutex> lock_(lib_.mutex);         \
    auto it_ = lib_.instances.find(handle);                          \
    if (it_ == lib_.instances.end()) return qvpRIRUnknownHandle;     \
    qvpSimRIRMonitor& m = *it_->second;                              \
    int32_t error_ = 0;                                              \
    if (qvpRIRFails(m, call, error_)) return error_;

// Starts the library afresh: open handles, the enumeration and the cleanup count are dropped. Each
// monitor gets a 2.2 power target table and a linear direct table, truncated to whole numbers;
// with 256 entries up to 16383, direct entry 128 is 8223. These defaults are not sent to the
// panel, whose table changes only when a table is set.
void qvpSetRIRMonitors(std::vector<std::shared_ptr<qvpSimRIRMonitor>> monitors) {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    lib.monitors = std::move(monitors);
    lib.instances.clear();
    lib.enumerated = false;
    lib.cleanups = 0;
    for (auto& m : lib.monitors) {
        for (int c = 0; c < 3; ++c) {
            m->target[c].resize(m->targetCount);
            m->direct[c].resize(m->directCount);
            for (uint32_t i = 0; i < m->targetCount; ++i)
                m->target[c][i] = static_cast<uint32_t>(m->targetMax * std::pow(i / double(m->targetCount - 1), 2.2));
            for (uint32_t i = 0; i < m->directCount; ++i)
                m->direct[c][i] = static_cast<int32_t>(m->directMax * (i / double(m->directCount - 1)));
        }
        // A monitor without this code gets an entry of 0 here, which the clamp turns into the
        // panel's minimum luminance.
        qvpRIRApplyLuminance(*m, m->vcp[0x02B3].first);
    }
}

// Handles created and not yet destroyed or cleaned up, so a caller can check that none is left
// open.
size_t qvpRIRLiveInstances() {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    return lib.instances.size();
}

int qvpRIRCleanups() {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    return lib.cleanups;
}

// One monitor with a scripted failure fails the whole enumeration, and the enumerated flag then
// stays as it was. Monitors earlier in the list have none due at that point. Both arguments are
// ignored.
int32_t VIVIZEVEZ_EnumerateInterfaces(int32_t, int32_t) {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    for (auto& m : lib.monitors) {
        int32_t error = 0;
        if (qvpRIRFails(*m, "VIVIZEVEZ_EnumerateInterfaces", error)) return error;
    }
    lib.enumerated = true;
    return 0;
}

// Reports 0 until an enumeration has succeeded.
int32_t VIVIZEVEZ_GetNumDisplayInterfaces() {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    return lib.enumerated ? static_cast<int32_t>(lib.monitors.size()) : 0;
}

int32_t VIVIZEVEZ_GetDisplayInterfaceInfo(int32_t index, INTERFACE_INFOEX3* info) {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    if (!lib.enumerated || index < 0 || static_cast<size_t>(index) >= lib.monitors.size()) return qvpRIRBadArgument;
    // The caller must fill in size before the call; it identifies the structure layout expected
    // here.
    if (!info || info->size != sizeof(INTERFACE_INFOEX3)) return qvpRIRBadArgument;
    qvpSimRIRMonitor& m = *lib.monitors[static_cast<size_t>(index)];
    if (!m.describable) return qvpRIRNoTransmit;
    // The size is kept across the clearing, so the caller can pass the same structure again.
    uint32_t size = info->size;
    std::memset(info, 0, sizeof *info);
    info->size = size;
    // Copies at most one byte less than the field, so the zero left by memset ends a serial that
    // is too long.
    std::strncpy(info->serial_number, m.serial.c_str(), sizeof info->serial_number - 1);
    info->is_USB = m.usb ? 1 : 0;
    return 0;
}

// Each call makes a new handle, also for the same monitor; such handles share all of its state. An
// enumeration is not required first.
int32_t VIVIZEVEZ_CreateMonitorInstance(int32_t index, uint32_t* handle) {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    if (!handle || index < 0 || static_cast<size_t>(index) >= lib.monitors.size()) return qvpRIRBadArgument;
    *handle = lib.nextHandle++;
    lib.instances[*handle] = lib.monitors[static_cast<size_t>(index)];
    return 0;
}

// Removes only the handle. The monitor stays in the list and can be opened again.
int32_t VIVIZEVEZ_DestroyMonitorInstance(uint32_t handle) {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    return lib.instances.erase(handle) ? 0 : qvpRIRUnknownHandle;
}

// Each entry holds the current value first and the maximum second. A code with no entry is a bad
// argument.
int32_t VIVIZEVEZ_GetVCP(uint32_t handle, uint32_t vcp, uint32_t* current, uint32_t* maximum) {
    QVP_RIR_BEGIN("VIVIZEVEZ_GetVCP")
    auto v = m.vcp.find(vcp);
    if (v == m.vcp.end()) return qvpRIRBadArgument;
    if (current) *current = v->second.first;
    if (maximum) *maximum = v->second.second;
    return 0;
}

int32_t VIVIZEVEZ_SetVCP(uint32_t handle, uint32_t vcp, uint32_t* value, uint32_t* maximum) {
    QVP_RIR_BEGIN("VIVIZEVEZ_SetVCP")
    if (!value) return qvpRIRBadArgument;
    char onCode[40];
    // A second failure key with the code in it, such as "VIVIZEVEZ_SetVCP 0x02B3", lets a single
    // code fail while the others work.
    std::snprintf(onCode, sizeof onCode, "VIVIZEVEZ_SetVCP 0x%04X", vcp);
    if (qvpRIRFails(m, onCode, error_)) return error_;
    auto& entry = m.vcp[vcp];
    // A maximum of 0, as in an entry just created, stands for no stated limit and becomes 0xFFFF.
    if (entry.second == 0) entry.second = 0xFFFF;
    if (*value > entry.second) return qvpRIRBadArgument;
    entry.first = *value;
    if (maximum) *maximum = entry.second;
    // The value is recorded as written, before the clamp to the panel's luminance range.
    if (vcp == 0x02B3) {
        m.luminanceWrites.push_back(*value);
        qvpRIRApplyLuminance(m, *value);
    }
    // Runs after each coordinate, so between the two writes of a new white the gains follow the
    // new value paired with the old one.
    if (vcp == 0x1052 || vcp == 0x1053) qvpRIRApplyWhitePoint(m);
    return 0;
}

int32_t VIVIZEVEZ_SetGetVCPList(uint32_t handle, set_get_vcp_list* entries, uint32_t count) {
    QVP_RIR_BEGIN("VIVIZEVEZ_SetGetVCPList")
    if (!entries || count == 0 || count > 256) return qvpRIRBadArgument;
    // Kept as received, before the loop writes values, maxima and results back into the caller's
    // entries.
    m.lists.emplace_back(entries, entries + count);
    for (uint32_t i = 0; i < count; ++i) {
        set_get_vcp_list& e = entries[i];
        auto& v = m.vcp[e.vcp];
        if (v.second == 0) v.second = 0xFFFF;
        // Operation 2 writes and 1 reads. A write above the maximum is lowered to it, where
        // VIVIZEVEZ_SetVCP would refuse it.
        if (e.operation == 2) {
            if (!((e.flags & 1) && v.first == e.value)) v.first = std::min(e.value, v.second);
        } else if (e.operation == 1) {
            e.value = v.first;
        }
        // Filled in for each entry, whatever its operation.
        e.maximum = v.second;
        e.result = 0;
    }
    return 0;
}

int32_t VIVIZEVEZ_GetPWMLimitAndSensorLuminance(uint32_t handle, uint8_t* pwmLimit, uint32_t* luminance) {
    QVP_RIR_BEGIN("VIVIZEVEZ_GetPWMLimitAndSensorLuminance")
    if (!pwmLimit || !luminance) return qvpRIRBadArgument;
    // Scripted readings are used up first, one per call; after that the panel's backlight is
    // reported, rounded to a whole number, or 0 without a panel. The limit flag comes from the
    // panel's brightness in both cases.
    if (!m.sensorScript.empty()) {
        *luminance = m.sensorScript.front();
        m.sensorScript.pop_front();
    } else {
        *luminance = m.panel ? static_cast<uint32_t>(std::lround(m.panel->BacklightLuminance())) : 0;
    }
    *pwmLimit = m.panel && m.panel->Brightness() >= 100.0 ? 1 : 0;
    return 0;
}

int32_t VIVIZEVEZ_Get1DTargetLUTDimensions(uint32_t handle, uint32_t* maximum, uint32_t* count) {
    QVP_RIR_BEGIN("VIVIZEVEZ_Get1DTargetLUTDimensions")
    if (!maximum || !count) return qvpRIRBadArgument;
    *maximum = m.targetMax;
    *count = m.targetCount;
    return 0;
}

// Each array must have room for count entries, and count must equal the table's length exactly.
int32_t VIVIZEVEZ_Get1DTargetGammaTable(uint32_t handle, uint32_t* red, uint32_t* green, uint32_t* blue,
                                        uint32_t count) {
    QVP_RIR_BEGIN("VIVIZEVEZ_Get1DTargetGammaTable")
    if (!red || !green || !blue || count != m.targetCount) return qvpRIRBadArgument;
    uint32_t* out[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) std::copy(m.target[c].begin(), m.target[c].end(), out[c]);
    return 0;
}

int32_t VIVIZEVEZ_Set1DTargetGammaTable(uint32_t handle, const uint32_t* red, const uint32_t* green,
                                        const uint32_t* blue, uint32_t count) {
    QVP_RIR_BEGIN("VIVIZEVEZ_Set1DTargetGammaTable")
    if (!red || !green || !blue || count != m.targetCount) return qvpRIRBadArgument;
    const uint32_t* in[3] = {red, green, blue};
    // All three channels are checked before any is stored, so a refused table changes nothing.
    for (int c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < count; ++i)
            if (in[c][i] > m.targetMax) return qvpRIRBadArgument;
    for (int c = 0; c < 3; ++c) m.target[c].assign(in[c], in[c] + count);
    qvpRIRApplyTables(m, false);
    return 0;
}

int32_t VIVIZEVEZ_GetNativePrimaries(uint32_t handle, VIVIZEVEZ_NATIVE_PRIMARIES* primaries) {
    QVP_RIR_BEGIN("VIVIZEVEZ_GetNativePrimaries")
    if (!primaries) return qvpRIRBadArgument;
    *primaries = m.primaries;
    return 0;
}

int32_t VIVIZEVEZ_SaveCurrentSettings(uint32_t handle) {
    QVP_RIR_BEGIN("VIVIZEVEZ_SaveCurrentSettings")
    ++m.saves;
    return 0;
}

// Closes all handles but keeps the monitors and the enumeration, so new instances can be created
// straight away.
void VIVIZEVEZ_Cleanup() {
    auto& lib = qvpRIRLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    lib.instances.clear();
    ++lib.cleanups;
}

int32_t VIVIZEVEZ_GetBrightness(uint32_t handle, uint32_t* current, uint32_t* maximum) {
    QVP_RIR_BEGIN("VIVIZEVEZ_GetBrightness")
    if (!current || !maximum) return qvpRIRBadArgument;
    *current = m.brightness;
    *maximum = m.brightnessMax;
    return 0;
}

int32_t VIVIZEVEZ_SetBrightness(uint32_t handle, uint32_t* value) {
    QVP_RIR_BEGIN("VIVIZEVEZ_SetBrightness")
    if (!value || *value > m.brightnessMax) return qvpRIRBadArgument;
    m.brightness = *value;
    // Scales to the panel's 0..100: 128 of 255 gives about 50.2. Writing code 0x02B3 sets the same
    // panel brightness, so the later of the two wins.
    if (m.panel && m.brightnessMax > 0) m.panel->SetBrightness(100.0 * m.brightness / m.brightnessMax);
    return 0;
}

int32_t VIVIZEVEZ_SetWhitePointBy1DDirectGammaTable(uint32_t handle, int32_t gain, int32_t channel, int32_t refresh) {
    QVP_RIR_BEGIN("VIVIZEVEZ_SetWhitePointBy1DDirectGammaTable")
    m.whitePointCalls.push_back({gain, channel, refresh});
    if (channel < 0 || channel > 2 || gain < 0 || gain > 16383 || (refresh != 0 && refresh != 1))
        return qvpRIRBadArgument;
    m.whitePointGain[channel] = gain;
    // The gains reach the picture together, with the refreshing call.
    if (refresh && m.panel)
        for (int c = 0; c < 3; ++c) m.panel->SetGain(c, m.whitePointGain[c] / 16383.0);
    return 0;
}

int32_t VIVIZEVEZ_Get1DDirectLUTDimensions(uint32_t handle, uint32_t* maximum, uint32_t* count) {
    QVP_RIR_BEGIN("VIVIZEVEZ_Get1DDirectLUTDimensions")
    if (!maximum || !count) return qvpRIRBadArgument;
    *maximum = m.directMax;
    *count = m.directCount;
    return 0;
}

int32_t VIVIZEVEZ_Set1DDirectGammaTable(uint32_t handle, const int32_t* red, const int32_t* green, const int32_t* blue,
                                        uint32_t count) {
    QVP_RIR_BEGIN("VIVIZEVEZ_Set1DDirectGammaTable")
    if (!red || !green || !blue || count != m.directCount) return qvpRIRBadArgument;
    const int32_t* in[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < count; ++i)
            if (in[c][i] < 0 || static_cast<uint32_t>(in[c][i]) > m.directMax) return qvpRIRBadArgument;
    for (int c = 0; c < 3; ++c) m.direct[c].assign(in[c], in[c] + count);
    qvpRIRApplyTables(m, true);
    return 0;
}
#undef QVP_RIR_BEGIN
