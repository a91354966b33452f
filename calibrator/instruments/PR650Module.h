// The PR-650 spectroradiometer on a serial line: the emissive-instrument
// interface, the device (hand-shake, set-up, measurement record with its
// checksum, resampling from 4 nm to the engine's 10 nm spectrum) and its
// instrument module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InstrumentModule.h"

class IRbEmissMeasDevice {
public:
    virtual bool IsReady() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsIdle() = 0;
    virtual std::string GetInfoText(uint32_t type) = 0;
    virtual bool HasFeature(uint32_t type) = 0;
    virtual std::string GetAuxText(int16_t* a, int16_t* b) = 0;
    virtual int32_t GetSpectrum(double* values, int32_t* count) = 0;
    virtual int32_t GetColorValues() = 0;
    virtual int32_t QueryIntA() = 0;
    virtual int32_t QueryIntB() = 0;
    virtual int32_t QueryIntC() = 0;
    virtual int32_t Measure() = 0;
    virtual bool HasResult() = 0;
    virtual int32_t SendCommand(const std::string& command) = 0;
    virtual void ClearResult() = 0;
    virtual void SetKeepSync(bool keep) = 0;

protected:
    ~IRbEmissMeasDevice() = default;
};

// The measurement record as unpacked from a reply to "m19".
struct PR650Record {
    int16_t word0 = 0, word2 = 0;
    char text4[18] = {};
    int16_t word22 = 0;
    char text24[10] = {};
    char char34 = 0, char35 = 0;
    char text36[4] = {};
    float float40 = 0, float44 = 0, float48 = 0;
    int16_t word52 = 0;
    float float54 = 0, float58 = 0;
    int8_t status = 0;
    char char63 = 0;
    float float64 = 0, float68 = 0, float72 = 0;
    std::array<float, 101> spectrum{};
    uint16_t checksum = 0;
};

constexpr size_t kPR650RecordOffset = 5;
constexpr size_t kPR650RecordSize = 482;
constexpr int32_t kPR650ExchangeFailed = -14;

// The status of a reply: the decimal integer after its first line break;
// kPR650ExchangeFailed without one.
int32_t PR650ReplyStatus(const char* reply, size_t size);
// Unpacks the record of a reply to "m19"; false when the reply is too short
// to hold it. checksumOK: whether the 16-bit sum of reply bytes 5..484
// equals the record's checksum.
bool PR650UnpackRecord(const uint8_t* reply, size_t size, PR650Record& record, bool& checksumOK);
// The engine's 36 samples (380..730 nm, 10 nm) from the record's 101
// samples (380..780 nm, 4 nm), times 1000.
void PR650Resample(const std::array<float, 101>& s, double out[36]);

class PR650EmissiveDevice final : public IRbEmissMeasDevice {
public:
    // Opens the instrument: IsOpen tells whether that succeeded.
    PR650EmissiveDevice();
    // Restores the port's terminal settings and closes it.
    ~PR650EmissiveDevice();
    PR650EmissiveDevice(const PR650EmissiveDevice&) = delete;
    PR650EmissiveDevice& operator=(const PR650EmissiveDevice&) = delete;

    bool IsReady() override { return true; }
    bool IsOpen() override { return m_Open; }
    bool IsIdle() override { return true; }
    std::string GetInfoText(uint32_t type) override;
    bool HasFeature(uint32_t type) override;
    std::string GetAuxText(int16_t*, int16_t*) override { return {}; }
    int32_t GetSpectrum(double* values, int32_t* count) override;
    int32_t GetColorValues() override { return -1; }
    int32_t QueryIntA() override { return 16; }
    int32_t QueryIntB() override { return 16; }
    int32_t QueryIntC() override { return 16; }
    int32_t Measure() override;
    bool HasResult() override { return m_HasResult; }
    int32_t SendCommand(const std::string& command) override;
    void ClearResult() override;
    void SetKeepSync(bool keep) override { m_KeepSync = keep; }

    // Passes through the measurement loop before it gives up.
    static constexpr int kMaxMeasurePasses = 12;

private:
    bool Open();
    int32_t Exchange(const std::string& command);
    int32_t SendSetup(double sync);
    void FetchIdentText();

    [[maybe_unused]] int32_t m_Reserved1 = 1;
    [[maybe_unused]] int32_t m_Reserved2 = 0;
    bool m_Open = false;
    bool m_Feature4 = false, m_Feature5 = false;
    std::string m_IdentText;
    std::string m_UniqueId;
    std::string m_ModelText;
    std::vector<uint8_t> m_Reply;
    size_t m_ReplySize = 0;
    bool m_HasResult = false;
    double m_Result[3] = {0, 0, 0};
    bool m_KeepSync = false;
    double m_ReadAves = 2.0;
    double m_SyncFreq = 0.0;
    PR650Record m_Record;
    bool ownsPort_ = false;  // this device opened the process's port
};

class PR650Module : public InstrumentModule {
public:
    PR650Module();
    ~PR650Module() override;

    int32_t tag() const override { return _measureMode; }
    bool SetNewZUCalls(NewZUCalls* calls) override {
        _newZUCallsPtr = calls;
        return true;
    }
    bool SetMode(int32_t mode) override;
    void setDisplayWhite(std::vector<double> white) override { _DisplayWhiteXYZ = std::move(white); }
    bool Calibrate() override;
    bool RespondsToGetSpectrum() const override { return true; }
    std::vector<double> getSpectrum() override;
    bool measureAverageSpectrum();
    PR650EmissiveDevice* Device() const { return _pr650Plugin.get(); }
    uint32_t WindowSize() const { return _uiNumSpectralSamples; }
    const std::vector<double>& AverageSpectrum() const { return _CurrentAverageSpectrum; }

private:
    std::unique_ptr<PR650EmissiveDevice> _pr650Plugin;
    int32_t _measureMode = 0;
    NewZUCalls* _newZUCallsPtr = nullptr;
    std::vector<double> _CurrentAverageSpectrum;
    uint32_t _uiNumSpectralSamples = 0;
    std::vector<double> _DisplayWhiteXYZ;
};
