#include "qvpVendorMonitors.h"

#include <algorithm>
#include <cstring>

#include "qvpSimPanel.h"

namespace {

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
    if (device == 0 || device > lib.monitors.size()) return nullptr;
    return lib.monitors[device - 1].get();
}

bool qvpEizoFails(qvpSimEizoMonitor& m, const char* call, int& error) {
    auto it = m.failures.find(call);
    if (it == m.failures.end() || it->second.first <= 0) return false;
    --it->second.first;
    error = it->second.second;
    return true;
}

void qvpEizoApply(qvpSimEizoMonitor& m) {
    if (!m.panel) return;
    double span = double(m.brightnessMax - m.brightnessMin);
    if (span > 0) m.panel->SetBrightness(100.0 * (m.brightness - m.brightnessMin) / span);
    for (int c = 0; c < 3; ++c)
        if (m.gainMax > 0) m.panel->SetGain(c, double(m.gain[c]) / double(std::min<long>(m.gainMax, 512)));
}

int qvpEizoText(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return 1;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

constexpr int qvpEizoNoDevice = 1;
constexpr int qvpEizoNotSupported = 2;
constexpr int qvpEizoOutOfRange = 3;

}  // namespace

#define QVP_EIZO_BEGIN(call)                                      \
    auto& lib_ = qvpEizoLib();                                    \
    std::lock_guard<std::recursive_mutex> lock_(lib_.mutex);      \
    qvpSimEizoMonitor* m = qvpEizoGet(device);                    \
    if (!m) return qvpEizoNoDevice;                               \
    int error_ = 0;                                               \
    if (qvpEizoFails(*m, call, error_)) return error_;

void qvpSetEizoMonitors(std::vector<std::shared_ptr<qvpSimEizoMonitor>> monitors) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    lib.monitors = std::move(monitors);
    for (auto& m : lib.monitors) qvpEizoApply(*m);
}

void EM_CreateEizoDevice() {}

EM_DEVICE EM_EnumMonitors(int index) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    if (index < 0 || static_cast<size_t>(index) >= lib.monitors.size()) return 0;
    return static_cast<EM_DEVICE>(index + 1);
}

bool EM_SupportsSerial(EM_DEVICE device) {
    auto& lib = qvpEizoLib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    qvpSimEizoMonitor* m = qvpEizoGet(device);
    return m && m->supportsSerial;
}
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
int EM_SetBrightness(EM_DEVICE device, long value) {
    QVP_EIZO_BEGIN("EM_SetBrightness")
    if (value < m->brightnessMin || value > m->brightnessMax) return qvpEizoOutOfRange;
    m->brightness = value;
    qvpEizoApply(*m);
    return 0;
}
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
int EM_GetGain(EM_DEVICE device, int channel, long* value) {
    QVP_EIZO_BEGIN("EM_GetGain")
    if (channel < 0 || channel > 2 || !value) return qvpEizoOutOfRange;
    if (!m->gainModes.count(m->colorMode)) return qvpEizoNotSupported;
    *value = m->gain[channel];
    return 0;
}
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
