/*
 * Copies the model's settings into the panel's controls and passes the user's changes back to the
 * model. The update methods read from the model, while the change methods write to it and then
 * have the controller redraw. A change reaches the model only while an instrument is connected.
 * Refused changes and values outside the offered tags are reported by an alert.
 */
#include "EyeOnePreferencesController.h"

#include "EyeOneController.h"
#include "EyeOneModel.h"
#include "qvpAlert.h"

namespace {

// The tags the panel's matrices offer.
bool EyeOnePreferencesIlluminantCell(int32_t tag) { return (tag >= 0 && tag <= 9) || tag == 11; }
bool EyeOnePreferencesObserverCell(int32_t tag) { return tag == 0 || tag == 1; }
bool EyeOnePreferencesDensityCell(int32_t tag) { return tag >= 0 && tag <= 6; }

void EyeOnePreferencesAlert(const char* title, const char* text) {
    qvpAlert a;
    a.messageText = title;
    a.informativeText = text;
    a.buttons = {"OK"};
    qvpRunAlertModal(a);
}

}  // namespace

// Both pointers are stored even with no instrument connected; the controls then keep their earlier
// values, which are -1 at the start.
void EyeOnePreferencesController::setEyeOneModel(EyeOneModel* model, EyeOneController* controller, int32_t mode) {
    theModel = model;
    theEyeOneController = controller;
    if (theModel && theModel->deviceIsConnected()) updateMode(mode);
}

// Records the mode for the panel and rereads the settings; it does not switch the model's mode.
void EyeOnePreferencesController::updateMode(int32_t mode) {
    modeItem = mode;
    updateDensitySpec();
    updateIlluminant();
    updateObserver();
    updateScaling();
}

void EyeOnePreferencesController::updateIlluminant() {
    if (!theModel) return;
    int32_t tag = theModel->illuminant();
    // An unknown tag leaves the control on its previous value. Tag 10, for example, falls between
    // the offered 0 to 9 and 11, so it raises the alert.
    if (EyeOnePreferencesIlluminantCell(tag)) illuminantCell = tag;
    else EyeOnePreferencesAlert("Illuminant not found", "Unknown error");
}

void EyeOnePreferencesController::updateObserver() {
    if (!theModel) return;
    int32_t tag = theModel->observer();
    if (EyeOnePreferencesObserverCell(tag)) observerCell = tag;
    else EyeOnePreferencesAlert("Observer not found", "Unknown error");
}

void EyeOnePreferencesController::updateDensitySpec() {
    if (!theModel) return;
    int32_t tag = theModel->densitySpec();
    if (EyeOnePreferencesDensityCell(tag)) densitySpecCell = tag;
    else EyeOnePreferencesAlert("Density spec not found", "Unknown error");
}

// Needs no alert: either value of a bool fits the check box.
void EyeOnePreferencesController::updateScaling() {
    if (theModel) scaleBox = theModel->isScalable();
}

bool EyeOnePreferencesController::activateMeasurementMode() {
    return theModel && theEyeOneController && theModel->deviceIsConnected();
}

// A refusal by the model returns before the redraw. With no instrument the model is left alone,
// but the graphics are still refreshed.
void EyeOnePreferencesController::changeIlluminant(int32_t tag) {
    if (activateMeasurementMode()) {
        if (!theModel->setIlluminant(tag)) {
            EyeOnePreferencesAlert("Modify illuminant failed", "Unknown error");
            return;
        }
    }
    if (theEyeOneController) theEyeOneController->updateGraphics(0);
}

void EyeOnePreferencesController::changeObserver(int32_t tag) {
    if (activateMeasurementMode()) {
        if (!theModel->setObserver(tag)) {
            EyeOnePreferencesAlert("Modify observer failed", "Unknown error");
            return;
        }
    }
    if (theEyeOneController) theEyeOneController->updateGraphics(0);
}

void EyeOnePreferencesController::changeDensitySpec(int32_t tag) {
    // setDensitySpec reports no failure, so there is no alert here; a tag outside 0 to 6 would
    // show up at the next updateDensitySpec.
    if (activateMeasurementMode()) theModel->setDensitySpec(tag);
    if (theEyeOneController) theEyeOneController->updateGraphics(0);
}

void EyeOnePreferencesController::setScaling(bool on) {
    if (activateMeasurementMode()) {
        if (!theModel->setScalable(on)) {
            EyeOnePreferencesAlert("Modify scaling failed", "Unknown error");
            return;
        }
    }
    if (theEyeOneController) theEyeOneController->updateGraphics(0);
}

void EyeOnePreferencesController::changeMode(int32_t index) {
    // The new mode is not sent to the model; the controls are only reread under it.
    if (activateMeasurementMode()) updateMode(index);
}
