// The monitor makers' control libraries, over simulated monitors: EIZO's
// EM_* calls and RIR's VIVIZEVEZ_* calls. Each simulated monitor drives the physics of a simulated
// display (qvpSimPanel): brightness is the panel's brightness setting scaled
// to the monitor's range; EIZO's gains are the panel's signal gains (before
// the tone curve: the calibrator's gains are device values), RIR's white
// point sets the light's channel gains.
//
// The calls are this stand-in's own declarations of the ones the
// calibrator's monitor classes make; error results are non-zero.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class qvpSimPanel;

// ---- EIZO ----
struct qvpSimEizoMonitor {
    std::shared_ptr<qvpSimPanel> panel;  // may be null: values are then only kept
    std::string serial = "12345678";
    std::string product = "CG277";
    bool supportsSerial = true, supportsBrightness = true, supportsColorMode = true;
    long brightnessMin = 0, brightnessMax = 100;
    long gainMin = 0, gainMax = 100;
    long inputSource = 30;
    long colorMode = 7;
    // Colour modes in which the gains can be set.
    std::set<long> gainModes = {7, 28, 29, 30, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010};
    // Colour modes the monitor refuses.
    std::set<long> refusedModes;
    long brightness = 80;
    long gain[3] = {100, 100, 100};
    int saves = 0;
    // Fault injection: the next count calls of the named function (e.g.
    // "EM_SetGain") answer the error.
    std::map<std::string, std::pair<int, int>> failures;
    std::vector<long> colorModesSet;  // every EM_SetColorMode value
};

typedef uintptr_t EM_DEVICE;

// Replaces the EIZO monitors the library enumerates (in this order).
void qvpSetEizoMonitors(std::vector<std::shared_ptr<qvpSimEizoMonitor>> monitors);

void EM_CreateEizoDevice();
EM_DEVICE EM_EnumMonitors(int index);
bool EM_SupportsSerial(EM_DEVICE device);
int EM_GetSerialSize(EM_DEVICE device);
int EM_GetSerial(EM_DEVICE device, char* buffer, int size);
int EM_GetProductSize(EM_DEVICE device);
int EM_GetProduct(EM_DEVICE device, char* buffer, int size);
bool EM_SupportsBrightness(EM_DEVICE device);
int EM_GetBrightnessRange(EM_DEVICE device, long* minimum, long* maximum);
int EM_GetBrightness(EM_DEVICE device, long* value);
int EM_SetBrightness(EM_DEVICE device, long value);
bool EM_SupportsGainForCurrentColorMode(EM_DEVICE device);
int EM_GetGainRange(EM_DEVICE device, long* minimum, long* maximum);
int EM_GetGain(EM_DEVICE device, int channel, long* value);
int EM_SetGain(EM_DEVICE device, int channel, long value);
bool EM_SupportsColorMode(EM_DEVICE device);
int EM_GetColorMode(EM_DEVICE device, long* mode);
int EM_SetColorMode(EM_DEVICE device, long mode);
int EM_GetInputSource(EM_DEVICE device, long* source);
bool EM_Save(EM_DEVICE device, int flags);

// ---- RIR ----
struct INTERFACE_INFOEX3 {
    uint32_t size;                 // set to 520 by the caller
    uint8_t reserved1[372];
    char serial_number[64];        // byte 376
    uint8_t reserved2[72];
    uint8_t is_USB;                // byte 512
    uint8_t reserved3[7];
};
static_assert(sizeof(INTERFACE_INFOEX3) == 520, "the library's record size");

// One entry of a VCP list: operation 1 get, 2 set, 3 wait; flags bit 0 set
// only if different, bit 1 read back after setting.
struct set_get_vcp_list {
    uint32_t operation;
    uint32_t flags;
    uint32_t vcp;
    uint32_t value;
    uint32_t maximum;  // filled by the library
    int32_t result;    // filled by the library
};
static_assert(sizeof(set_get_vcp_list) == 24, "the library's entry size");

struct VIVIZEVEZ_NATIVE_PRIMARIES {
    uint32_t valid;
    uint32_t red_x, red_y, green_x, green_y, blue_x, blue_y;  // thousandths
};

constexpr int32_t qvpRIRNoTransmit = -12;
constexpr int32_t qvpRIRUnknownHandle = -12002;
constexpr int32_t qvpRIRBadArgument = -12003;

// A simulated RIR monitor. Its luminance setting (VCP 0x02B3, cd/m^2) drives
// the panel's backlight up to what the backlight reaches; the built-in
// sensor reads the backlight's luminance (or, when scripted, the next
// value of sensorScript). The target gamma table (gamma-2.2 encoded) and the
// direct table feed the panel's own table; the direct white-point gains its
// channel gains; the relative brightness its brightness setting.
struct qvpSimRIRMonitor {
    std::shared_ptr<qvpSimPanel> panel;
    std::string serial = "R0000001";
    bool usb = true;
    bool describable = true;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> vcp = {
        {0x02B3, {160, 400}}, {0x106D, {50, 400}}, {0x1052, {313, 1000}}, {0x1053, {329, 1000}},
        {0x02EE, {0, 5}},     {0x0268, {0, 10}},   {0x1067, {0, 3}}};
    std::deque<uint32_t> sensorScript;
    uint32_t targetMax = 65535, targetCount = 1024;
    uint32_t directMax = 65535, directCount = 1024;
    std::vector<uint32_t> target[3];
    std::vector<int32_t> direct[3];
    uint32_t brightness = 80, brightnessMax = 100;
    int32_t whitePointGain[3] = {16383, 16383, 16383};
    VIVIZEVEZ_NATIVE_PRIMARIES primaries = {1, 680, 310, 210, 710, 150, 60};
    int saves = 0;
    // Fault injection by function name ("VIVIZEVEZ_SetGetVCPList", ...).
    std::map<std::string, std::pair<int, int32_t>> failures;
    std::vector<std::vector<set_get_vcp_list>> lists;  // every list received
    std::vector<uint32_t> luminanceWrites;             // every 0x02B3 value set
    std::vector<std::vector<int32_t>> whitePointCalls; // gain, channel, refresh
};

// Replaces the interfaces the library enumerates (one per monitor, in this
// order); the instances of the previous ones are released.
void qvpSetRIRMonitors(std::vector<std::shared_ptr<qvpSimRIRMonitor>> monitors);
// Instances alive, and how often the library was cleaned up (tests).
size_t qvpRIRLiveInstances();
int qvpRIRCleanups();

int32_t VIVIZEVEZ_EnumerateInterfaces(int32_t flags, int32_t reserved);
int32_t VIVIZEVEZ_GetNumDisplayInterfaces();
int32_t VIVIZEVEZ_GetDisplayInterfaceInfo(int32_t index, INTERFACE_INFOEX3* info);
int32_t VIVIZEVEZ_CreateMonitorInstance(int32_t index, uint32_t* handle);
int32_t VIVIZEVEZ_DestroyMonitorInstance(uint32_t handle);
int32_t VIVIZEVEZ_GetVCP(uint32_t handle, uint32_t vcp, uint32_t* current, uint32_t* maximum);
int32_t VIVIZEVEZ_SetVCP(uint32_t handle, uint32_t vcp, uint32_t* value, uint32_t* maximum);
int32_t VIVIZEVEZ_SetGetVCPList(uint32_t handle, set_get_vcp_list* entries, uint32_t count);
int32_t VIVIZEVEZ_GetPWMLimitAndSensorLuminance(uint32_t handle, uint8_t* pwmLimit, uint32_t* luminance);
int32_t VIVIZEVEZ_Get1DTargetLUTDimensions(uint32_t handle, uint32_t* maximum, uint32_t* count);
int32_t VIVIZEVEZ_Get1DTargetGammaTable(uint32_t handle, uint32_t* red, uint32_t* green, uint32_t* blue, uint32_t count);
int32_t VIVIZEVEZ_Set1DTargetGammaTable(uint32_t handle, const uint32_t* red, const uint32_t* green,
                                        const uint32_t* blue, uint32_t count);
int32_t VIVIZEVEZ_GetNativePrimaries(uint32_t handle, VIVIZEVEZ_NATIVE_PRIMARIES* primaries);
int32_t VIVIZEVEZ_SaveCurrentSettings(uint32_t handle);
void VIVIZEVEZ_Cleanup();
int32_t VIVIZEVEZ_GetBrightness(uint32_t handle, uint32_t* current, uint32_t* maximum);
int32_t VIVIZEVEZ_SetBrightness(uint32_t handle, uint32_t* value);
int32_t VIVIZEVEZ_SetWhitePointBy1DDirectGammaTable(uint32_t handle, int32_t gain, int32_t channel, int32_t refresh);
int32_t VIVIZEVEZ_Get1DDirectLUTDimensions(uint32_t handle, uint32_t* maximum, uint32_t* count);
int32_t VIVIZEVEZ_Set1DDirectGammaTable(uint32_t handle, const int32_t* red, const int32_t* green, const int32_t* blue,
                                        uint32_t count);
