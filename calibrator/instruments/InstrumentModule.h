// The messages every instrument module answers, and the optional ones a
// module may answer (probed with the RespondsTo... queries). Readings are
// XYZ triples or 36-sample spectra (380..730 nm, 10 nm steps); an empty
// vector means that nothing could be measured.
#pragma once

#include <cstdint>
#include <vector>

class NewZUCalls;

// Measurement modes shared by every instrument.
constexpr int32_t kInstrumentModeEmission = 2;
constexpr int32_t kInstrumentModeReflectance = 3;

// The object asked for a measurement when an instrument's button is pressed.
class MeasurementSender {
public:
    virtual ~MeasurementSender() = default;
    virtual bool displayAndMeasurePatches() = 0;
};

class InstrumentModule {
public:
    virtual ~InstrumentModule() = default;

    virtual int32_t tag() const = 0;
    virtual bool SetNewZUCalls(NewZUCalls* calls) = 0;
    virtual bool SetMode(int32_t mode) = 0;
    virtual void setDisplayWhite(std::vector<double> white) = 0;
    virtual bool Calibrate() = 0;

    // Optional messages; a module that does not answer one keeps the
    // default here and says so through its RespondsTo... query.
    virtual bool RespondsToLoadDevice() const { return false; }
    virtual bool loadDevice() { return true; }
    virtual bool unloadDevice() { return true; }
    virtual bool RespondsToGetSpectrum() const { return false; }
    virtual std::vector<double> getSpectrum() { return {}; }
    virtual bool RespondsToGetXYZ() const { return false; }
    virtual std::vector<double> getXYZ() { return {}; }
    virtual bool RespondsToIsUVCut() const { return false; }
    virtual bool isUVCut() { return false; }
    virtual bool RespondsToSetSender() const { return false; }
    virtual void SetSender(MeasurementSender*) {}
    virtual bool RespondsToSetUseButton() const { return false; }
    virtual void SetUseButton(bool) {}
};
