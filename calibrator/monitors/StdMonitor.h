// Monitor control: the interface every monitor-control class answers, and
// the base class with the display's identity, the work logger and the
// DDC/CI transport over the display's I2C bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvpDisplay.h"

// Setting identifiers.
enum {
    RbMonBrightness = 0,
    RbMonRedGain = 3,
    RbMonGreenGain = 4,
    RbMonBlueGain = 5,
    RbMonWhitePointX = 15,
    RbMonWhitePointY = 16,
    RbMonBrightnessMax = 17,
    RbMonUniformityLevel = 18,
};

// Result codes: 0 success, 1 not supported, 2 no answer or refused.
constexpr int32_t kRbMonOK = 0;
constexpr int32_t kRbMonNotSupported = 1;
constexpr int32_t kRbMonFailed = 2;
// A reply that is no Get VCP Feature reply for the code asked.
constexpr int32_t kDDCBadReply = -10931;

// Holds the shared work logger; log hands the text over as the whole line.
class SLLogger {
public:
    SLLogger();
    ~SLLogger();
    void log(int type, const std::string& text);

private:
    void* logger_;
};

class IRbMonitor {
public:
    virtual int32_t GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) = 0;
    virtual int32_t GetSetting(int32_t setting, double* value) = 0;
    virtual int32_t SetSetting(int32_t setting, int refresh, double value) = 0;
    virtual int32_t GetRawVCPSetting(uint8_t setting, uint16_t* value, uint16_t* maximum) = 0;
    virtual int32_t SetRawVCPSetting(uint8_t setting, uint16_t value) = 0;
    virtual int32_t GetMonitorLUT(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) = 0;
    virtual int32_t SetMonitorLUT(const std::vector<double>& red, const std::vector<double>& green,
                                  const std::vector<double>& blue) = 0;
    virtual int32_t SetupForCalibration() = 0;
    virtual int32_t SetupForFirstTimeUse() = 0;

protected:
    ~IRbMonitor() = default;
};

class StdMonitor : public IRbMonitor {
public:
    StdMonitor();
    virtual ~StdMonitor();
    StdMonitor(const StdMonitor&) = delete;
    StdMonitor& operator=(const StdMonitor&) = delete;

    int32_t GetMonitorLUT(std::vector<double>&, std::vector<double>&, std::vector<double>&) override;
    int32_t SetMonitorLUT(const std::vector<double>&, const std::vector<double>&, const std::vector<double>&) override;

    // Binds the object to a display; true when the display has a service.
    virtual bool initialize(qvpDisplayID display, uint32_t bus, const std::string& serial);

    // The display's own brightness parameter (0..1), where it has one.
    bool SetIODisplayBrightness(float value);
    bool GetIODisplayBrightness(float* value);

    // One Get / Set VCP Feature exchange on the display's bus; codes.
    int32_t ReadVCP(uint8_t vcp, uint16_t* current, uint16_t* maximum);
    int32_t WriteVCP(uint8_t vcp, uint16_t value);

    qvpDisplayID DisplayID() const { return displayID_; }

protected:
    void Log(int type, const char* className, const char* operation, const std::string& message);

    SLLogger* logger_;
    std::string serial_;
    qvpDisplayID displayID_ = 0;
    uint32_t bus_ = 0;
};

// DDC/CI framing: the n + 3 bytes of a message with an n-byte payload.
std::vector<uint8_t> SLDDCMessage(const uint8_t* payload, size_t size);
// Checks one Get VCP Feature reply to the code: 0 with the words, 1 when
// the monitor answers that it does not support the code, qvpI2CBusy for
// the null message, kDDCBadReply for anything else (short, wrong length
// byte, opcode or echoed code, bad checksum). The words change only on 0.
int32_t SLDDCParseVCPReply(const uint8_t* reply, size_t size, uint8_t vcp, uint16_t* current, uint16_t* maximum);
