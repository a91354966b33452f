// The lightbox commands: measure-target, measure and auto-set.
#include <string>

#include "CliCommon.h"
#include "LightboxController.h"
#include "NewZUCalls.h"

int CliApplication::Lightbox() {
    const std::vector<std::string>& a = options_.arguments;
    if (a.size() != 1 || (a[0] != "measure-target" && a[0] != "measure" && a[0] != "auto-set"))
        return Usage("lightbox takes measure-target, measure or auto-set");
    LightboxController lightbox;
    // The instrument on the bench measures; the stored setting stays.
    lightbox.SetRunMeasurementDevice(RunInstrument());
    devices_->SetMeasurementDevice(RunInstrument() >= 0 ? RunInstrument()
                                                        : static_cast<int>(settings_.measurementDeviceIndex()));
    devices_->SetNewZUCalls(utils_->newZUCalls());
    // The paper is read by the light the lightbox throws on it.
    devices_->SetMode(kInstrumentModeEmission);
    lightbox.SetMeasurementDeviceController(devices_.get());
    lightbox.SetNewZUCalls(utils_->newZUCalls());
    lastMessage_.clear();
    operator_.StartCollecting();
    // The instrument is made ready as the calibration makes it ready: a
    // spectrophotometer is calibrated on its plaque first, then goes
    // back onto the paper.
    if (!lightbox.initDevice()) {
        out_.Report("Error: the instrument could not be made ready: " + FailureReason() + NoInstrumentHint());
        return kCliFailed;
    }
    if (instrument_ && options_.simLightbox && instrument_->Place() != qvpInstrumentPlace::Lightbox) {
        instrument_->PlaceInLightbox();
        out_.Line("Operator: the instrument is in the lightbox");
    }
    std::string value;
    bool ok = false;
    if (a[0] == "measure-target") {
        ok = lightbox.measureTarget(value);
    } else if (a[0] == "measure") {
        ok = lightbox.measure(value);
    } else {
        if (!lightbox.canAutoSet()) {
            out_.Report("Error: the lightbox's serial driver is not installed");
            return kCliFailed;
        }
        ok = lightbox.autoSet(value);
    }
    if (!ok) {
        out_.Report("Lightbox " + a[0] + ": failed: " + FailureReason());
        return kCliFailed;
    }
    out_.Report("Lightbox " + a[0] + ": " + value);
    return kCliSucceeded;
}
