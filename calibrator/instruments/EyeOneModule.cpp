/*
 * Calibrates the instrument and takes averaged spectra by driving a controller, which in turn
 * works on the model the module owns. The mode is stored in the module first, and the controller
 * is then handed the module itself to act on it. Calibrate leaves behind a black spectrum that
 * later averaged readings are given for subtraction. SetNewZUCalls must come before Calibrate,
 * which refuses to run without the engine client.
 */
#include "EyeOneModule.h"

#include "NewZUCalls.h"
#include "SLAveragedReading.h"
#include "SLXLogs.h"

namespace {
// The engine client's spectra (36 samples, 380 to 730 nm): the black
// spectrum's length until a client is set.
constexpr size_t kEyeOneModuleSpectralSamples = 36;
}  // namespace

EyeOneModule::EyeOneModule()
    : EyeOneModule(std::make_unique<EyeOneModel>(), nullptr, "EyeOneModule") {}

// model_ is declared before _eyeOneController in the class, so it is already set when the default
// controller takes its pointer. A null controller argument selects that default.
EyeOneModule::EyeOneModule(std::unique_ptr<EyeOneModel> model, std::unique_ptr<EyeOneController> controller,
                           const char* className)
    : model_(std::move(model)),
      _eyeOneController(controller ? std::move(controller) : std::make_unique<EyeOneController>(model_.get())),
      _logger(SLWorkLogger::sharedLogger()),
      _CurrentBlackPtSpectrum(kEyeOneModuleSpectralSamples, 0.0),
      className_(className) {}

EyeOneModule::~EyeOneModule() {
    // The controller (and its button poll) goes before the model it uses.
    _eyeOneController.reset();
}

// The base constructor has already built a plain EyeOneController on this model; it is replaced
// here. The cast holds because the base was given an EyeOne3Model one step earlier.
EyeOne3Module::EyeOne3Module() : EyeOneModule(std::make_unique<EyeOne3Model>(), nullptr, "EyeOne3Module") {
    _eyeOneController = std::make_unique<EyeOne3Controller>(static_cast<EyeOne3Model*>(model_.get()));
}

bool EyeOneModule::SetNewZUCalls(NewZUCalls* calls) {
    _newZUCallsPtr = calls;
    _eyeOneController->setNewZUCallsPtr(calls);
    return true;
}

// tag() returns _measureMode, so the mode must be stored before the controller is called. True
// means only that the request was passed on; Calibrate asks getCommandPerformedOK for the outcome.
bool EyeOneModule::SetMode(int32_t mode) {
    _measureMode = mode;
    _eyeOneController->onSelectMode(*this);
    return true;
}

void EyeOneModule::SetSender(MeasurementSender* sender) {
    _sender = sender;
    _eyeOneController->SetSender(sender);
}

// Calibrates in reflectance first, whichever mode was asked for, and then in emission if that was
// the request. A failure returns at once and leaves _measureMode at the step that was reached.
bool EyeOneModule::Calibrate() {
    if ((_measureMode != 2 && _measureMode != 3) || !_newZUCallsPtr) return false;
    uint32_t samples = 0;
    _newZUCallsPtr->GetNumberOfSpectralSamples(samples);
    // The averaging rules subtract the black spectrum, so an old one must be zeroed before the new
    // one is measured, or it would be taken off the new reading.
    _CurrentBlackPtSpectrum.assign(samples, 0.0);
    const int32_t requested = _measureMode;
    CocoaCommonUtilities::showAlert("Place Device on Calibration Plaque and Press OK");
    _measureMode = 3;
    _eyeOneController->setNewZUCallsPtr(_newZUCallsPtr);
    _eyeOneController->onSelectMode(*this);
    if (!_eyeOneController->getCommandPerformedOK()) return false;
    _eyeOneController->onCalibrate();
    // Only the reflectance calibration gets a second try, after the user has been prompted again.
    if (!_eyeOneController->getCommandPerformedOK()) {
        CocoaCommonUtilities::showAlert("Place Device on Calibration Plaque and Press OK");
        _eyeOneController->onCalibrate();
        if (!_eyeOneController->getCommandPerformedOK()) return false;
    }
    if (requested == 3) return true;
    _measureMode = 2;
    _eyeOneController->onSelectMode(*this);
    if (!_eyeOneController->getCommandPerformedOK()) return false;
    _eyeOneController->onCalibrate();
    if (!_eyeOneController->getCommandPerformedOK()) return false;
    // Still on the plaque: the instrument's own dark signal.
    if (!measureAverageSpectrum()) return false;
    // Reached only after a successful reading; after an earlier failure the black spectrum stays
    // at zeros and subtracts nothing.
    _CurrentBlackPtSpectrum = _CurrentAverageSpectrum;
    return true;
}

bool EyeOneModule::measureAverageSpectrum() {
    SLAveragingRules rules;
    rules.spectral = true;
    rules.singleInReflectance = true;
    rules.darkLimit = true;
    rules.subtractBlack = true;
    rules.diagnostics = true;
    rules.className = className_;
    rules.methodName = "measureAverageSpectrum";
    return SLMeasureAverage(_newZUCallsPtr, _measureMode, _DisplayWhiteXYZ, _CurrentBlackPtSpectrum, rules,
                            [this] { return _eyeOneController->getMeasurement(); }, _CurrentAverageSpectrum,
                            _uiNumSpectralSamples);
}

std::vector<double> EyeOneModule::getSpectrum() {
    if (!measureAverageSpectrum()) return {};
    return _CurrentAverageSpectrum;
}
