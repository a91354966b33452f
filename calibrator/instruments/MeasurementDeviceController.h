// The instrument selection: one module of each kind, one of them active,
// the module protocol forwarded to the active one.
#pragma once

#include <cstdint>
#include <vector>

#include "InstrumentModule.h"

class EyeOneModule;
class EyeOne3Module;
class EyeOneDisplayModule;
class PR650Module;
class SLWorkLogger;

class MeasurementDeviceController {
public:
    // The four modules are the application's; the controller does not own them.
    MeasurementDeviceController(EyeOneModule* eyeOne, PR650Module* pr650, EyeOneDisplayModule* eyeOneDisplay,
                                EyeOne3Module* eyeOne3);

    // 0 i1Pro, 1 i1Pro 3 (spectral, device type 1), 2 i1Display 3 (XYZ,
    // device type 0); any other index changes nothing.
    bool SetMeasurementDevice(int index);
    int32_t getDeviceType() const { return _deviceType; }
    bool SetNewZUCalls(NewZUCalls* calls);
    bool SetMode(int32_t mode);
    void setDisplayWhite(std::vector<double> white);
    void SetSender(MeasurementSender* sender);
    void SetUseButton(bool use);
    bool loadDevice();
    bool unloadDevice();
    bool isUVCut();
    bool Calibrate();
    std::vector<double> getXYZ();
    std::vector<double> getSpectrum();

    InstrumentModule* ActiveModule() const { return _measDeviceModule; }

private:
    EyeOneModule* _eyeOneModule;
    [[maybe_unused]] PR650Module* _PR650Module;
    EyeOneDisplayModule* _eyeOneDisplayModule;
    EyeOne3Module* _eyeOne3Module;
    int32_t _deviceType = 0;
    InstrumentModule* _measDeviceModule = nullptr;
    NewZUCalls* _newZUCallsPtr = nullptr;
    MeasurementSender* _sender = nullptr;
    SLWorkLogger* _logger;
};
