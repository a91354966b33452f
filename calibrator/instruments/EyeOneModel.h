// The i1Pro and i1Pro 3 device models: the only link to the instrument
// library. They hold the handle of the first instrument the library reports
// (re-opened whenever it is lost), set the library's options by their keys,
// calibrate, trigger measurements and turn samples into spectra and colour
// values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NewZUCalls;
class SLWorkLogger;

struct SLInstrumentColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

class EyeOneModel {
public:
    // A virtual call made while this constructor runs reaches EyeOneModel's own Lib methods, even
    // when the object being built is an EyeOne3Model. Library work that depends on the model has
    // to wait until construction is over.
    EyeOneModel();
    // Virtual because EyeOneModule holds either model through a unique_ptr to this base and
    // deletes it that way.
    virtual ~EyeOneModel() = default;

    bool deviceIsConnected();
    void setupNewDevice();
    virtual bool setMode(int32_t mode);
    virtual int32_t mode();
    bool doCalibrate();
    bool doMeasurement();
    bool isCalibrated();
    bool buttonIsPressed();
    std::string lastError();
    // The sample's 36 values (scaled in emission), empty on a library failure.
    std::vector<double> spectrumAtSample(int32_t sample);
    // Component of colour space 0 Lab, 1 xyY, 2 XYZ, 3 densities.
    float value(int32_t component, int32_t colorSpace, int32_t sample);
    SLInstrumentColor colorAtSample(int32_t sample);
    int32_t numberOfSamples();
    bool setScalable(bool scalable);
    bool isScalable();
    float getLastMinValue();
    float getLastMaxValue();
    // Only stores the factor; nothing already measured is rescaled by this call.
    void setWhiteRefScaleFactor(float factor) { whiteRefScaleFactor = factor; }
    float getWhiteRefScaleFactor() const { return whiteRefScaleFactor; }
    bool setIlluminant(int32_t index);
    int32_t illuminant();
    bool setObserver(int32_t index);
    int32_t observer();
    // Stores the number without a range check and without a library call, so unlike setIlluminant
    // and setObserver it has no failure to report.
    void setDensitySpec(int32_t spec) { m_DensitySpec = spec; }
    int32_t densitySpec() const { return m_DensitySpec; }
    virtual bool isUVCut();
    // The pointer is kept, not owned: the caller must keep the object alive for as long as the
    // model may use it.
    void setNewZUCallsPtr(NewZUCalls* calls) { _NewZUCallsPtr = calls; }
    // Answers from the stored flag, without asking the instrument.
    bool IsEmissiveMode() const { return isEmissiveMode; }

protected:
    // The instrument library in use.
    virtual int32_t LibGetDevices(const uint64_t** devices, int32_t* count);
    virtual int32_t LibOpenDevice(uint64_t device);
    virtual int32_t LibCloseDevice(uint64_t device);
    virtual int32_t LibGetConnectionStatus(uint64_t device);
    virtual int32_t LibGetOption(uint64_t device, const char* key, char* buffer, uint32_t* size);
    virtual int32_t LibSetOption(uint64_t device, const char* key, const char* value);
    virtual int32_t LibGetGlobalOption(const char* key, char* buffer, uint32_t* size);
    virtual int32_t LibCalibrate(uint64_t device);
    virtual int32_t LibTriggerMeasurement(uint64_t device);
    // An array parameter is a plain pointer in C++, so the 36 is not checked by the compiler; the
    // caller must supply room for 36 floats. The same holds for the three values of
    // LibGetTriStimulus.
    virtual int32_t LibGetSpectrum(uint64_t device, float spectrum[36], int32_t index);
    virtual int32_t LibGetTriStimulus(uint64_t device, float values[3], int32_t index);
    virtual int32_t LibGetNumberOfAvailableSamples(uint64_t device);
    virtual int32_t LibGetButtonStatusD(uint64_t device);
    virtual const char* ModelName() const { return "EyeOneModel"; }
    virtual const char* NotificationPrefix() const { return "I1"; }
    // The option value of a mode, null for an undefined one; and back.
    virtual const char* ModeValue(int32_t mode) const;
    virtual int32_t ModeNumber(const std::string& value) const;

    bool GetOption(const char* key, std::string& value);
    bool SetOption(const char* key, const char* value);

    // Five flags, so a mode number used as an index must lie in 0 to 4. Only entry 2 starts true,
    // the number of kInstrumentModeEmission.
    bool isModeScalable[5] = {false, false, true, false, false};
    float whiteRefScaleFactor = 1.0f;
    // The limits start at 0 and 1, so the range has a width of 1, not zero, before anything is
    // measured.
    float lastMinValue = 0.0f;
    float lastMaxValue = 1.0f;
    uint64_t mDevHndl = 0;
    bool isEmissiveMode = false;
    NewZUCalls* _NewZUCallsPtr = nullptr;
    int32_t m_DensitySpec = 3;
    // Has no initializer here, unlike its neighbours, so the constructor has to set it.
    SLWorkLogger* _logger;
};

// Changes the base class only through virtual methods; a public method that is not virtual, such
// as doCalibrate or doMeasurement, is shared by both models.
class EyeOne3Model : public EyeOneModel {
public:
    bool setMode(int32_t mode) override;
    int32_t mode() override;
    bool isUVCut() override { return true; }

protected:
    // Every library call of the base class is overridden here. A device handle means something
    // only to the library that issued it, so a call added to the base needs its counterpart here
    // too.
    int32_t LibGetDevices(const uint64_t** devices, int32_t* count) override;
    int32_t LibOpenDevice(uint64_t device) override;
    int32_t LibCloseDevice(uint64_t device) override;
    int32_t LibGetConnectionStatus(uint64_t device) override;
    int32_t LibGetOption(uint64_t device, const char* key, char* buffer, uint32_t* size) override;
    int32_t LibSetOption(uint64_t device, const char* key, const char* value) override;
    int32_t LibGetGlobalOption(const char* key, char* buffer, uint32_t* size) override;
    int32_t LibCalibrate(uint64_t device) override;
    int32_t LibTriggerMeasurement(uint64_t device) override;
    int32_t LibGetSpectrum(uint64_t device, float spectrum[36], int32_t index) override;
    int32_t LibGetTriStimulus(uint64_t device, float values[3], int32_t index) override;
    int32_t LibGetNumberOfAvailableSamples(uint64_t device) override;
    int32_t LibGetButtonStatusD(uint64_t device) override;
    const char* ModelName() const override { return "EyeOne3Model"; }
    const char* NotificationPrefix() const override { return "I3"; }
    // ModeValue and ModeNumber are the two directions of one mapping, so a mode added to one must
    // be added to the other.
    const char* ModeValue(int32_t mode) const override;
    int32_t ModeNumber(const std::string& value) const override;

    bool m_IsPlus = false;  // nothing sets it
};
