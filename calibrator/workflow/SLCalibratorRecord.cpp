// The calibration's check of the loaded video tables and the restore of a
// display after a failed calibration.

#include <filesystem>

#include "CocoaDisplayUtilities.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLUtils2.h"
#include "SLXCalibrationStatus.h"
#include "SLXLogs.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "qvpClock.h"

bool SLCalibrator::checkVideoCurve() {
    if (_viewController) _viewController->getDisplayID(&_displayID);
    switch (CompareVideoTableWithProfile()) {
        case VideoTableMatch::Same: return true;
        case VideoTableMatch::DifferentValue:
            _logger->logWithType(1, "Got Different VideoTable Value between getCurrentDisplayVideoTable: and "
                                    "GetDisplayVideoTable()");
            return false;
        default:
            _logger->logWithType(1, "Got Different VideoTable Size between getCurrentDisplayVideoTable: and "
                                    "GetDisplayVideoTable()");
            return false;
    }
}

bool SLCalibrator::restoreOriginalState() {
    processEndWithResult(true);
    bool restored = true;
    if (!_originalProfileSaved) {
        _logger->logWithType(1, "Original profile name was not saved - could not be restored");
        restored = false;
    } else {
        CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
        if (!utilities || !utilities->SetCurrentDisplayProfile(_displayID, _originalProfileNameAndPath)) {
            _logger->logWithType(1, "The original profile %s could not be set again",
                                 _originalProfileNameAndPath.c_str());
            restored = false;
        }
        // The monitor's own tables, or the graphics card's that the
        // calibration loaded, go back as they were.
        const bool internal = _monitorController && _monitorController->SupportsInternalVideoCorrection();
        if (internal && _redVideoLutsOriginal.empty()) {
            _logger->logWithType(1, "Original video correction information lost");
            restored = false;
        } else if (_monitorController && !_redVideoLutsOriginal.empty()) {
            if (!_monitorController->setGrayScaleLuts(_redVideoLutsOriginal, _greenVideoLutsOriginal,
                                                      _blueVideoLutsOriginal)) {
                ShowWaiting(false);
                _logger->logWithType(1, "Error setting the video correction for gray scale calibration");
                restored = false;
            } else if (internal) {
                qvpGetClock()->Sleep(1.0);
            }
        }
        if (_originalLuminanceSaved && !_monitorController->setLuminance(_originalLuminance)) {
            _logger->logWithType(1, "The original brightness could not be set again");
            restored = false;
        }
    }
    // The record says calibrated again only when the calibration in force
    // before the run is back whole; otherwise not calibrated.
    const bool recorded = updateCalStatus(restored && _originalRecordCalibrated, "");
    return restored && recorded;
}

bool SLCalibrator::RecordCalibratedWith(const std::string& profilePath) {
    // Marked calibrated as every reader takes the marks (the one rule:
    // both say so; under settings that moved since, they are put back as
    // they were), with the profile its record names.
    qvpPlist record;
    if (profilePath.empty() || !SLXDisplayCalibration(monitorIDString(), &record).marked) return false;
    const qvpPlist* prof = record.Find("Prof");
    if (!prof || !prof->IsString()) return false;
    return std::filesystem::path(profilePath).filename().string() == SLXMonitorFileName(prof->GetString()) + ".icc";
}
