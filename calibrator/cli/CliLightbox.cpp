// The lightbox commands: measure-target, measure and auto-set.
#include <string>

#include "CliCommon.h"
#include "LightboxController.h"
#include "NewZUCalls.h"
#include "SLXSettingsStores.h"

// The lightbox is set to the display it stands beside: its target is the
// display's white, shown full screen and measured with the instrument on it.
bool CliApplication::MeasureLightboxTarget(LightboxController& lightbox, std::string& value) {
    auto backend = qvpDisplays();
    if (!backend || !backend->ShowPatch(display_, 1.0, 1.0, 1.0)) {
        lastMessage_ = CliFormat("the white cannot be shown on display %u", display_);
        return false;
    }
    qvpAlert place;
    place.messageText = "Place device on RGB white of display and hit OK";
    place.buttons = {"OK"};
    qvpRunAlertModal(place);
    // The alerts of the measurement itself are its reasons.
    operator_.StartCollecting();
    const bool ok = !CancelAsked() && lightbox.measureTarget(value);
    backend->HidePatch(display_);
    if (ok) out_.Line("Lightbox target (the display's white): " + value + LightboxQuantity());
    return ok;
}

// What a reading's number is: a colorimeter gives the luminance; the
// number from a spectrophotometer's spectrum is its Y weighted as a
// reflectance under D50, which follows the light's spectral radiance but is
// no luminance.
std::string CliApplication::LightboxQuantity() const {
    // The instrument attached for the run measures, else the stored one.
    const char* name = CliInstrumentName(RunInstrument() >= 0 ? RunInstrument()
                                                              : static_cast<int>(settings_.measurementDeviceIndex()));
    const std::string instrument = name ? name : "instrument";
    if (devices_->getDeviceType() == 1)
        return " (the Y of the " + instrument +
               "'s spectrum taken as a reflectance under D50: it follows the spectral radiance, not a luminance)";
    return " cd/m2 (luminance, from the " + instrument + ")";
}

// The lightbox's settings file, which its controller makes, is put back
// with the rest on a cancel.
int CliApplication::Lightbox() {
    CliSettingsFiles stored;
    std::string error;
    if (!stored.Take("", false, error) || !stored.TakeFile(SLXSettingsStorePath(2), error)) return TakeFailed(error);
    const int status = Conclude(LightboxTask(), &stored, "lightbox " + options_.arguments[0]);
    // A cancel that came once the task was done (its result being written
    // to a reader that lags) changes none of it.
    SayCancelTooLate(status, "lightbox " + options_.arguments[0]);
    return status;
}

int CliApplication::LightboxTask() {
    // The task was checked with the options, before the set-up.
    const std::vector<std::string>& a = options_.arguments;
    // The controller opens the lightbox's settings file, and keeps a
    // damaged one aside and starts it afresh: said as every store kept
    // aside is said.
    const size_t known = SLXStoresSetAside().size();
    LightboxController lightbox;
    for (const std::string& line : KeptAsideLines(known)) out_.Line(line);
    // Without a lightbox there is nothing to measure or set: the instrument
    // would read whatever it lies on.
    if (lightbox.FindPort().empty()) {
        out_.Error("Error: no lightbox was found (no serial port of a Just Normlicht lightbox); --sim-lightbox "
                   "attaches a simulated one");
        return kCliFailed;
    }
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
    // A cancel at its question (the plaque's) ends the run there.
    const bool ready = lightbox.initDevice();
    if (CancelAsked()) {
        out_.Report("Lightbox " + a[0] + ": cancelled");
        return kCliCancelled;
    }
    if (!ready) {
        out_.Error("Error: the instrument could not be made ready: " + Reason(kCliFailed) + NoInstrumentHint());
        return kCliFailed;
    }
    std::string value;
    bool ok = false;
    if (a[0] == "measure-target" || a[0] == "auto-set") {
        ok = MeasureLightboxTarget(lightbox, value);
        if (CancelAsked()) {
            out_.Report("Lightbox " + a[0] + ": cancelled");
            return kCliCancelled;
        }
    }
    if (a[0] != "measure-target" && (ok || a[0] == "measure")) {
        qvpAlert place;
        place.messageText = "Place device on the paper in the lightbox and hit OK";
        place.buttons = {"OK"};
        qvpRunAlertModal(place);
        operator_.StartCollecting();
        if (CancelAsked()) {
            out_.Report("Lightbox " + a[0] + ": cancelled");
            return kCliCancelled;
        }
        if (a[0] == "measure") {
            ok = lightbox.measure(value);
        } else if (!lightbox.canAutoSet()) {
            out_.Error("Error: the lightbox's serial driver is not installed");
            return kCliFailed;
        } else {
            value.clear();
            ok = lightbox.autoSet(value);
            // A setting that stopped at an alert reached no level.
            if (ok && value.empty()) {
                out_.Error("Lightbox auto-set: no level was reached: " + Reason(kCliFailed));
                return kCliFailed;
            }
        }
    }
    if (!ok) {
        out_.Error("Lightbox " + a[0] + ": failed: " + Reason(kCliFailed));
        return kCliFailed;
    }
    if (a[0] == "auto-set")
        out_.Report("Lightbox auto-set: lamp level " + value + " %, the paper as bright as the display's white");
    else
        out_.Report("Lightbox " + a[0] + ": " + value + LightboxQuantity());
    return kCliSucceeded;
}
