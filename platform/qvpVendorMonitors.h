// The monitor makers' control libraries, over simulated monitors: EIZO's
// EM_* calls. Each simulated monitor drives the physics of a simulated
// display (qvpSimPanel): brightness is the panel's brightness setting scaled
// to the monitor's range, the gains its channel gains.
//
// The calls are this stand-in's own declarations of the ones the
// calibrator's monitor classes make; error results are non-zero.
#pragma once

#include <cstdint>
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
