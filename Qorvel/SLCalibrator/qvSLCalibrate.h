// The state of one display calibration: the chart of RGB patches measured on
// the display, the display model built from it, the calibrated model (how the
// display is to answer after calibration, with the target tone curves), the
// brightness model of the luminance search, the RGB gains of a white-point
// correction and the references of the drift correction.
//
// The calibrator drives one object through a whole calibration: it
// initialises it from a measured chart, asks for evaluations between its
// readings while it adjusts the monitor, may initialise it again from a larger
// chart, reads the calibrated video curves and finally asks for the profile.
// The object has no lock and starts no threads: one caller at a time.
//
// XYZ values are on the scale where the white's Y is 100; a chromaticity
// (x, y) stands for XYZ (100 x / y, 100, 100 (1 - x - y) / y); device values
// and brightness settings run from 0 to 1; CIELab is relative to the D50
// white.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvXYZ.h"
#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Separators/qvSLModelSeparator.h"
#include "System/qvCountedPointer.h"

class qvSLCalibrate {
public:
    qvSLCalibrate();
    qvSLCalibrate(const qvSLCalibrate&) = delete;
    qvSLCalibrate& operator=(const qvSLCalibrate&) = delete;
    ~qvSLCalibrate();

    // Initialisation ------------------------------------------------------

    // Keeps a colorimetric copy of the chart (spectra are not carried over;
    // device values, XYZ, Lab and the chart text are). Always true; an empty
    // pointer raises qvNullPointerException.
    bool SetMeasuredChart(const qvCountedPointer<qvChartData>& chart);
    // Builds the display model; once a connected display model was seen, from
    // the drift-corrected chart. False, with the model unchanged, when the
    // display model builder refuses the chart; false with no model when the
    // build made none.
    bool BuildDisplayModel(const qvCountedPointer<qvChartData>& chart);
    // Measured chart, display model, the RGB-gain model and its separator (for
    // a connected display model) and the calibrated model with the three
    // target gammas (red, green, blue). Fewer than three gammas raise
    // qvArgumentInvalidException.
    bool InitializeCalibration(const qvCountedPointer<qvChartData>& chart,
                               const std::vector<double>& gammas);

    // Evaluations between readings -----------------------------------------

    // The RGB gains (in and out) that move the white by (da, db) in a*, b*,
    // scaled so that the largest is 1. Without a separator (no connected
    // display model was ever seen) raises qvArgumentInvalidException; a
    // largest gain that is not above 0 raises qvDivideByZeroException.
    bool SLCalculateWhitePointCorrectionRGBmax(double da, double db, double& r, double& g,
                                               double& b, bool rgbmaxInCurves);
    // The brightness model: luminances at the settings 1, 0.5 and 0. False,
    // changing nothing, when halfLuminance is above maxLuminance.
    bool SLInitCalculateBrightness(double maxLuminance, double halfLuminance, double minLuminance);
    // One damped step of the search for the brightness setting that gives the
    // target luminance; done (newSetting untouched) within 0.7 % of the
    // maximum luminance.
    bool SLCalculateLuminance(double measuredLuminance, double targetLuminance,
                              double currentSetting, double& newSetting, bool& done);
    // The a*, b* correction from the measured white (x, y) to the target
    // (xt, yt); done below 0.4. A chromaticity y not above 0 raises
    // qvArgumentOutOfRangeException.
    bool SLCalculateWhitePointCorrection(double x, double y, double xt, double yt, double& da,
                                         double& db, bool& done);
    // The chromaticity (in and out) moved by (da, db) in a*, b*.
    bool SLCalculateWhitePointCorrectionCIExy(double da, double db, double& x, double& y);
    // Compares the measured chart (its last patch the white) with the
    // calibrated model: one pass flag per patch, the mean and largest CIELab
    // difference.
    bool SLEvaluateGrayScaleStatus(double& meanDeltaE, double& maxDeltaE, std::vector<bool>& flags);
    // Sets the white of the display model and then of the calibrated model;
    // false when either is missing or refuses. A white whose Y is not above 0
    // raises qvArgumentOutOfRangeException.
    bool SLSetDisplayWhite(const qvXYZ& white);
    // The calibrated model's XYZ of three device values.
    void SLDeviceToXYZTarget(const qvDeviceCoord& device, qvXYZ& xyz);
    // Sets the white of a display model to the chromaticity (x, y); false for
    // an empty model or one the display model builder cannot change.
    static bool SetModelDisplayWhite(double x, double y, const qvCountedPointer<qvForwardModel>& model);

    // Video curves, device values and drift ----------------------------------

    // One curve per channel over the lists' own lengths (at least 2 entries
    // each, else qvArgumentInvalidException): the drive values that make the
    // display model answer like the calibrated model, times the RGB gains
    // when they go into the curves. Entries lie in 0..1, rise and are never
    // NaN. keepBlack false sets the first entries to 0.
    bool GetCalibratedVideoCurves(std::vector<double>& red, std::vector<double>& green,
                                  std::vector<double>& blue, bool keepBlack);
    // Device values shown through the curves (without gains) turned into the
    // drive values the display received; channels 0 to 2 above 0 change,
    // into 0..1. A patch of fewer than three channels raises
    // qvArgumentInvalidException before anything changes.
    void CalibratedToDisplayDeviceValues(std::vector<qvDeviceCoord>& devices);
    // A new chart whose XYZ are rescaled segment by segment (each segment
    // opens with its black and closes with a white patch) onto the drift
    // references; the first chart after an initialisation sets them. A chart
    // without a white patch, or with patches after its last white, raises
    // qvArgumentInvalidException.
    qvCountedPointer<qvChartData> CreateDriftCorrectedChart(const qvCountedPointer<qvChartData>& chart);
    // Indices of the patches whose device values are (1, 1, 1).
    static void FindWhitePatches(const qvChartData& chart, std::vector<uint32_t>& indices);
    // m measured while white read W and black B, mapped onto the references.
    void SLAdjustXYZForDrift(qvXYZ& m, const qvXYZ& W, const qvXYZ& B) const;

    // Profiles ----------------------------------------------------------------

    // The display profile of the calibrated model; empty without one.
    qvCountedPointer<qvICCProfile> CreateCalibrationProfile(const std::string& description);
    // Replaces the calibrated model by a template: the default matrix/TRC
    // model with these gammas, connected to the neutral light correction.
    void SLCreateTemplateProfile(const std::vector<double>& gammas);

    // State --------------------------------------------------------------------

    double m_MaxLuminance;
    double m_MinLuminance;
    double m_HalfLuminance;
    bool m_RGBmaxInCurves;
    qvCountedPointer<qvMatrixTRCForwardModel> m_RGBmaxModel;
    qvCountedPointer<qvForwardModel> m_DisplayModel;
    qvCountedPointer<qvForwardModel> m_CalibratedModel;
    qvCountedPointer<qvSLModelSeparator> m_ModelSeparator;
    qvCountedPointer<qvChartData> m_MeasuredChart;
    qvCIELabConvert m_CIELabConvert;
    std::vector<qvDeviceCoord> m_GrayDeviceValues;
    std::vector<qvLabTriple> m_GrayLabValues;
    std::array<double, 3> m_RGBmaxGains;
    qvXYZ m_DriftBlack;
    qvXYZ m_DriftWhite;
    bool m_DriftReferenceSet;

    // The XYZ (Y = 100) of a chromaticity; y not above 0, or a value that is
    // not finite, raises qvArgumentOutOfRangeException.
    static qvXYZ XYZOfChromaticity(double x, double y);
};
