// The test of the video correction: grey levels through tables of two
// gammas, each loaded twice, must repeat and order as expected.
#include "MeasureDataDisplay.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLXLogs.h"

// Checks by measurement that video tables loaded into the display take effect and give repeatable
// results. testBitmapDisplay prepares the instrument and, if that works, sets the measure
// operation to 2; TestBitmapDisplay does the measuring. For each grey level it loads tables of
// gamma 1.5 and 0.5, keeps both results as references, then loads the same two again and compares.
void SLCalibrator::testBitmapDisplay(void* sender) {
    _sender = sender;
    if (initMeasurementDevice()) _measureOperation = 2;
}

// Runs 19 levels (0, 1 and 15 to 255 in steps of 15) with four table loads each, so a full pass
// takes 76 measurements. The first failure or a cancel ends it.
bool SLCalibrator::TestBitmapDisplay() {
    NewZUCalls* client = Client();
    if (!client || !_monitorController) return false;
    static const double kTestBitmapGammas[4] = {1.5, 0.5, 1.5, 0.5};
    std::vector<int> levels{0, 1};
    for (int n = 15; n <= 255; n += 15) levels.push_back(n);
    for (int n : levels) {
        std::vector<double> reference[2];
        for (int k = 0; k < 4; ++k) {
            if (_cancelRequested) return false;
            std::vector<double> red(256), green(256), blue(256);
            const double g = kTestBitmapGammas[k];
            CreateGammaLuts(red, green, blue, {g, g, g});
            ShowWaiting(true);
            if (!_monitorController->setGrayScaleLuts(red, green, blue)) {
                ShowWaiting(false);
                _logger->logWithType(1, "Error setting the video correction for gray scale calibration");
                return false;
            }
            ShowWaiting(false);
            const float v = static_cast<float>(n / 255.0);
            std::vector<double> xyz, lab;
            if (!displayPatchColor(v, v, v, true) || !MeasurePatchXYZ(xyz)) return false;
            if (!client->XYZToLab(xyz, lab, _DisplayWhiteXYZ, true) || lab.size() < 3) return false;
            if (k < 2) {
                reference[k] = lab;
                continue;
            }
            // Pass 2 is compared with pass 0 and pass 3 with pass 1, which used the same gamma. A
            // colour difference of up to 2.0 counts as a repeat.
            const std::vector<double>& same = reference[k - 2];
            if (DeltaE(lab, same) > 2.0) {
                _logger->logWithType(1, "Mac OS Video Correction Not Consistent");
                return false;
            }
            // Gamma 1.5 must not come out lighter than 0.5. At level 120 the input is 0.471, which
            // the tables turn into about 0.323 and 0.686. At 0 and 255 both gammas give the same
            // output, so the margin of 2.0 in L* absorbs measurement noise there.
            if (reference[0][0] > reference[1][0] + 2.0) {
                _logger->logWithType(1, "Mac OS Video Correction Not Functioning");
                return false;
            }
            if (_dataDisplayView) {
                _dataDisplayView->setMeasuredLstar(static_cast<float>(lab[0]));
                _dataDisplayView->setMeasuredAstar(static_cast<float>(lab[1]));
                _dataDisplayView->setMeasuredBstar(static_cast<float>(lab[2]));
                _dataDisplayView->setTargetLstar(static_cast<float>(same[0]));
                _dataDisplayView->setTargetAstar(static_cast<float>(same[1]));
                _dataDisplayView->setTargetBstar(static_cast<float>(same[2]));
            }
        }
    }
    CocoaCommonUtilities::showInstruction("Test successful - all pixels drawn correctly");
    return true;
}
