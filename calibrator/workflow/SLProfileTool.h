// The workflow layer between the verification task and the calibrator: the
// target gamma of the display model, the monitor controller of the display,
// the display model built from the measured chart, the display profile
// (built, saved, installed and confirmed) and the check of a calibrated
// display against its model.
#pragma once

#include <string>
#include <vector>

#include "MonitorProofPassFail.h"

class MonitorController;

class SLProfileTool : public MonitorProofPassFail {
public:
    // Rounds of building and installing a profile before giving up.
    static constexpr int kMaxProfileRounds = 5;

    void setMonitorController(MonitorController* controller) { _monitorController = controller; }
    MonitorController* monitorController() const { return _monitorController; }

    bool initPrefs() override;
    std::string monitorIDString() const;
    bool createModelFromChart();
    // The profile is written whole (a temporary beside path, flushed and
    // renamed over it) or not at all; a failed write leaves the reason in
    // profileWriteError().
    bool CreateICCProfileFromTargetModelAndSave(const std::string& path);
    bool CreateAndSetProfile(const std::string& path);
    // Why the last profile could not be written ("" when it was, or when it
    // failed before writing): the folder and the system's reason.
    const std::string& profileWriteError() const { return _profileWriteError; }
    bool CreateTemplateTargetModel();
    std::string makeDefaultProfileName();
    // The numbered path for a folder listing in its order.
    static std::string MakeDefaultProfileNameFrom(const std::string& folder, const std::string& identifier,
                                                  const std::vector<std::string>& names);

    // The check of a calibrated display against the display model.
    bool confirmPassFailOfMeasurementsWithModel();
    bool determinePassFailUsingModel();
    bool isCalibratedChromatic() const { return _bIsCalibratedChromatic; }
    // Whether a failed model check failed on the chromatic colours alone
    // (the grey and white rules hold, the maximum does not).
    static bool ChromaticFailure(const SLPassFailFigures& figures);

protected:
    std::vector<double> TargetGammas() const;

    float _targetGamma = 2.2f;
    MonitorController* _monitorController = nullptr;
    bool _bIsCalibratedChromatic = true;
    std::string _profileWriteError;
};
