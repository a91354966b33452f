// The i1Pro and i1Pro 3 instrument modules: plaque calibration (with the
// black spectrum measured on the plaque in emission), averaged spectra.
#pragma once

#include <memory>

#include "EyeOneController.h"
#include "InstrumentModule.h"

class EyeOneModule : public InstrumentModule, public SLModeSender {
public:
    EyeOneModule();
    ~EyeOneModule() override;

    int32_t tag() const override { return _measureMode; }
    bool SetNewZUCalls(NewZUCalls* calls) override;
    bool SetMode(int32_t mode) override;
    // Kept for the averaging, which receives it with every reading; no instrument call is made
    // here.
    void setDisplayWhite(std::vector<double> white) override { _DisplayWhiteXYZ = std::move(white); }
    bool Calibrate() override;
    bool RespondsToGetSpectrum() const override { return true; }
    std::vector<double> getSpectrum() override;
    bool RespondsToIsUVCut() const override { return true; }
    bool isUVCut() override { return _eyeOneController->isUVCut(); }
    bool RespondsToSetSender() const override { return true; }
    void SetSender(MeasurementSender* sender) override;
    bool RespondsToSetUseButton() const override { return true; }
    void SetUseButton(bool use) override { _eyeOneController->setUseButton(use); }

    bool measureAverageSpectrum();
    const std::vector<double>& BlackSpectrum() const { return _CurrentBlackPtSpectrum; }
    const std::vector<double>& DisplayWhite() const { return _DisplayWhiteXYZ; }
    // Starts at 0; measureAverageSpectrum hands the underlying member to SLMeasureAverage along
    // with the spectrum.
    uint32_t WindowSize() const { return _uiNumSpectralSamples; }
    EyeOneController* Controller() const { return _eyeOneController.get(); }

protected:
    EyeOneModule(std::unique_ptr<EyeOneModel> model, std::unique_ptr<EyeOneController> controller,
                 const char* className);

    // Must stay declared before the controller: members are built in this order and destroyed in
    // reverse, and the controller holds a plain pointer to the model.
    std::unique_ptr<EyeOneModel> model_;
    // Never null after construction, so the methods use it without a test.
    std::unique_ptr<EyeOneController> _eyeOneController;
    int32_t _measureMode = 0;
    NewZUCalls* _newZUCallsPtr = nullptr;
    std::vector<double> _CurrentAverageSpectrum;
    uint32_t _uiNumSpectralSamples = 0;
    std::vector<double> _DisplayWhiteXYZ;
    MeasurementSender* _sender = nullptr;
    SLWorkLogger* _logger;
    // Holds 36 zeros at first; Calibrate resizes it to the engine client's sample count and, in
    // emission, replaces it with the spectrum measured on the plaque.
    std::vector<double> _CurrentBlackPtSpectrum;
    // Only the pointer is kept, so the text must outlive the module; the constructors pass string
    // literals.
    const char* className_;
};

class EyeOne3Module : public EyeOneModule {
public:
    EyeOne3Module();
    // Hides the base method of the same name and returns the same member, so a call through either
    // type gives the EyeOne3Controller set by the constructor.
    EyeOneController* Controller() const { return _eyeOneController.get(); }
};
