// The calibration's check of the loaded video tables and the restore of a
// display after a failed calibration.
#include <cmath>

#include "CocoaDisplayUtilities.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "ViewController.h"
#include "qvpClock.h"

namespace {
// Tables pass through 16-bit hardware and profile encodings.
constexpr double kRecordCurveTolerance = 1.0 / 65535.0;
}  // namespace

// True only if the display's loaded tables equal the curves of the monitor's profile, entry by
// entry in all three channels, within one 16-bit step. It changes no table, but renews _displayID
// from the view controller when there is one.
bool SLCalibrator::checkVideoCurve() {
    if (_viewController) _viewController->getDisplayID(&_displayID);
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    NewZUCalls* client = Client();
    std::vector<double> tables[3], curves[3];
    // The order guards the calls: neither pointer is used before its test, and the profile is not
    // asked when the display's tables cannot be read.
    if (!utilities || !client || !utilities->getCurrentDisplayVideoTable(_displayID, tables[0], tables[1], tables[2]) ||
        !client->GetMonitorProfileVideoCurves(curves[0], curves[1], curves[2])) {
        _logger->logWithType(1, "Got Different VideoTable Size between getCurrentDisplayVideoTable: and "
                                "GetDisplayVideoTable()");
        return false;
    }
    // A profile without a table stands for the identity.
    if (curves[0].empty() && curves[1].empty() && curves[2].empty())
        for (auto& curve : curves)
            for (size_t i = 0; i < tables[0].size(); ++i)
                curve.push_back(tables[0].size() > 1 ? static_cast<double>(i) / (tables[0].size() - 1) : 0.0);
    // The red table's length is the measure for the other five lists, so the loop below can index
    // them all.
    const size_t n = tables[0].size();
    for (int c = 0; c < 3; ++c) {
        if (tables[c].size() != n || curves[c].size() != n) {
            _logger->logWithType(1, "Got Different VideoTable Size between getCurrentDisplayVideoTable: and "
                                    "GetDisplayVideoTable()");
            return false;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Written as a negated comparison so that a NaN, for which every comparison is false,
            // counts as a difference.
            if (!(std::fabs(tables[c][i] - curves[c][i]) <= kRecordCurveTolerance)) {
                _logger->logWithType(1, "Got Different VideoTable Value between getCurrentDisplayVideoTable: and "
                                        "GetDisplayVideoTable()");
                return false;
            }
        }
    }
    return true;
}

// A failed step is logged and remembered, but the later steps are still tried, so that as much as
// possible is put back. The result is true only if nothing failed and the record was written.
bool SLCalibrator::restoreOriginalState() {
    processEndWithResult(true);
    bool restored = true;
    // Without a saved profile nothing else is put back either; only the record is updated.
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
        // Empty tables are an error only for a monitor with its own correction; for the graphics
        // card they mean there is nothing to load.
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
                // Only tables loaded into the monitor itself are followed by this pause, before
                // the brightness is set.
                qvpGetClock()->Sleep(1.0);
            }
        }
        if (_originalLuminanceSaved && !_monitorController->setLuminance(_originalLuminance)) {
            _logger->logWithType(1, "The original brightness could not be set again");
            restored = false;
        }
    }
    // The record says not calibrated whatever could be put back.
    const bool recorded = updateCalStatus(false, "");
    return restored && recorded;
}
