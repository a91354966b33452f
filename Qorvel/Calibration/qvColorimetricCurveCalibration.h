// Transfer curves, one per device channel, that make a destination printing
// process reproduce the colours of a source process. Both processes are
// forward models. Curve types 0 and 1 fit a per-channel correction (Hermite
// knots or restricted Bezier curves) over weighted greys and ramps; type 2
// builds the curves along the neutral greys of both processes, or channel by
// channel. One object serves one computation and is then dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvLab.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "Curves/qvCurve.h"
#include "ForwardModels/qvForwardModel.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "Minimization/qvParameterVector.h"
#include "Separators/qvPerceptualSettings.h"
#include "System/qvCountedPointer.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvDictionary.h"

class qvColorimetricCurveCalibration {
public:
    // The trace file's name, in the engine's file-logging folder.
    static constexpr const char* kTraceFileName = "CreateTransferCurveSetByColorimetryDebug.txt";
    // The first neutral-grey trace block starts the file afresh beyond this size.
    static constexpr long long kTraceRestartSize = 32000000;
    // The status of a correction that could not be fitted.
    static constexpr int32_t kCorrectionFailed = 70008;

    qvColorimetricCurveCalibration();
    virtual ~qvColorimetricCurveCalibration();
    qvColorimetricCurveCalibration(const qvColorimetricCurveCalibration&) = delete;
    qvColorimetricCurveCalibration& operator=(const qvColorimetricCurveCalibration&) = delete;

    // The whole computation. outCurves must be empty; it receives the curves
    // only when all of them are made. Options are checked before any work
    // (qvArgumentInvalidException naming the option); a correction that
    // cannot be fitted raises qvException 70008 and gives no curves.
    void CreateTransferCurveSetByColorimetry(
        const qvCountedPointer<qvForwardModel>& source,
        const qvCountedPointer<qvForwardModel>& destination,
        const std::vector<qvCountedPointer<qvCurve>>& inExistingTransferCurveSet,
        const qvCountedPointer<qvDictionary>& options,
        std::vector<qvCountedPointer<qvCurve>>& outCurves,
        qvCountedPointer<qvProgressFunction> progress);

    // ---- Preparation
    // The model sampled into a lookup table that gives Lab relative to its
    // paper white, for intent 0 also through the inverse perceptual mapping.
    qvCountedPointer<qvForwardModel> MakeCalibrationModel(
        const qvCountedPointer<qvForwardModel>& model, int32_t intent,
        const qvCountedPointer<qvProgressFunction>& progress);
    // Knot positions on the grey axis for the level choice.
    void MakeKnotCoordinates(int32_t levels, std::vector<qvDeviceCoord>& knots,
                             bool discontinuity, const qvDeviceCoord& discontinuityCoordinate,
                             const qvCountedPointer<qvForwardModel>& model) const;
    void ReleaseCalibrationModels();

    // ---- Patches and optimisation
    void MakeCalibrationPatches(int32_t mode);
    void GenerateCalibrationPatches(int32_t mode, std::vector<qvDeviceCoord>& patches,
                                    std::vector<double>& weights, double weightingFactor);
    // Virtual so that the entry's handling of a fit that fails can be shown.
    virtual bool OptimizeCorrection(qvCompositeParameterVector& parameters, double& objectiveValue,
                                    qvCountedPointer<qvProgressFunction>& progress, int32_t minimizerKind);
    // Starting vectors, one per channel, appended only when all four are made.
    void BuildInitialParameterVectors(std::vector<qvParameterVector>& parameterVectors);
    // The restricted Bezier start of a channel whose formulated value is v.
    static double BezierStartValue(double v) { return ((v - 0.5) * 8.0 + 3.0) / 6.0; }
    // Replaces cyan, magenta and yellow of each coordinate by the destination's
    // match of the source colour; black stays.
    void cmyColorantFormulation(std::vector<qvDeviceCoord>& coordinates);
    // Each channel's existing curve followed by the correction, on 64 knots;
    // outCurves gets them only when all are made.
    bool MakeOutputCurves(const std::vector<qvCountedPointer<qvCurve>>& inExistingTransferCurveSet,
                          qv1DTransformation* correctionCurve,
                          std::vector<qvCountedPointer<qvCurve>>& outCurves);

    // ---- Neutral-grey method
    void CreateTransferCurveSetForNeutralGrays(
        const qvCountedPointer<qvForwardModel>& sourceModel,
        const qvCountedPointer<qvForwardModel>& destinationModel,
        const std::vector<qvCountedPointer<qvCurve>>& existingCurves,
        const qvCountedPointer<qvDictionary>& options,
        std::vector<qvCountedPointer<qvCurve>>& resultCurves);
    void PickAnchorColors(const qvCountedPointer<qvForwardModel>& sourceModel,
                          const qvCountedPointer<qvForwardModel>& destinationModel,
                          const qvLabTriple& desiredAnchor, qvLabTriple& cmyAnchor,
                          qvLabTriple& blackAnchor);
    // Raises when the model gives no colour, or one that is not a number, on
    // its paper, its single-channel ramps or its greys.
    static void CheckModelColours(const qvCountedPointer<qvForwardModel>& model, const char* which);
    void MakeNeutralCurve(const std::string& name, const qvCountedPointer<qvForwardModel>& model,
                          const qvLabTriple& cmyAnchor, const qvLabTriple& blackAnchor,
                          std::vector<qvCountedPointer<qvCurve>>& curves, double darkness);
    bool MakeCMYGamut(const qvCountedPointer<qvForwardModel>& model,
                      const qvDeviceCoord& discontinuity, qvGamutObjectPtr& gamut);
    void MakeLessWobblyCurve(const qvCurve& curve, qvCurve& result) const;
    qvCountedPointer<qvCurve> MakeBendCurve(double x0, double anchorDarkness) const;
    double CalcBestY1Extrapolation(double target, const std::vector<double>& x,
                                   const std::vector<double>& v, uint32_t n);
    // The CMY onset darknesses; appends each channel's onset point. Fewer
    // than four samples, or samples without a usable spread, leave the onsets
    // at the solo darkness.
    void ExtendToDiscontinuity(std::vector<std::vector<double>>& xCopies,
                               std::vector<std::vector<double>>& values,
                               const qvDeviceCoord& lightest, const qvDeviceCoord& disc,
                               const qvCountedPointer<qvForwardModel>& model,
                               const qvLabTriple& whiteLab, const qvLabTriple& darkLab,
                               double onsets[3]);
    // Keeps the onset of the middle one of cyan, magenta and yellow (by their
    // values in the lightest separation) between the other two onsets.
    static void OrderCMYOnsets(const qvDeviceCoord& lightest, double onsets[3]);
    // Leaves the black samples unchanged when there are too few of them or
    // when their values do not spread.
    void FixCurveOnset(double minBlkValDiff, const qvDeviceCoord& disc, std::vector<double>& K,
                       std::vector<double>& x);
    // A smoothed copy; a flat or falling curve raises qvDivideByZeroException.
    qvCountedPointer<qvCurve> SmoothCurve(const qvCountedPointer<qvCurve>& curve,
                                          double heavySmoothing);
    void SlopeLimitCurve(double heavySmoothing, qvCurve& curve, uint32_t n) const;
    std::vector<double> SlopeLimitSamples(double heavySmoothing, uint32_t n,
                                          const std::vector<double>& xs,
                                          const std::vector<double>& ys) const;
    qvCountedPointer<qvCurve> FitCurvePiece(const qvCurve& curve, uint32_t degreesOfFreedom,
                                            double lo, double hi, double xa, double xb, double ya,
                                            double yb) const;
    std::string ChannelLabel() const;
    std::vector<qvCountedPointer<qvCurve>> MakeModifiedSource_eNeutralCMYGrays(
        double highlightContrast, const std::vector<qvCountedPointer<qvCurve>>& sourceCurves,
        const std::vector<qvCountedPointer<qvCurve>>& destinationCurves, int32_t allowY1Change);
    // A ramp without any colour change raises qvDivideByZeroException.
    void MakeAccumulatedDifferenceCurve(const qvCountedPointer<qvForwardModel>& model,
                                        uint32_t channel,
                                        const qvCountedPointer<qvDistanceMeasure>& measure,
                                        qvCountedPointer<qvCurve>& result) const;
    // Works on a copy: the source curve is never changed.
    qvCountedPointer<qvCurve> AlignCurveOnset(const qvCountedPointer<qvCurve>& source,
                                              const qvCountedPointer<qvCurve>& inverseDestination,
                                              int32_t mode, double highlightContrast) const;

    // Appends text to the trace file when tracing is on and the engine has a
    // file-logging folder; restart starts the file afresh when it is large.
    void Trace(const std::string& text, bool restart = false) const;

    // ---- Members
    int32_t selectX1Method = 0;
    int32_t verbose = 0;
    std::string traceFilePath;
    int32_t currentChannel = 0;
    double smoothingPercent = 1.0;
    bool smoothingPercentSet = false;
    qvCountedPointer<qvForwardModel> sourceCalibrationModel;
    qvCountedPointer<qvForwardModel> destinationCalibrationModel;
    qvCountedPointer<qvForwardModel> continuousDestinationModel;
    qv1DTransformation* correctionTransformation = nullptr;
    std::vector<qvDeviceCoord> calibrationPatches;
    std::vector<double> patchWeights;
    int32_t curveGenMode = 0;
    int32_t renderingIntent = 1;
    double weightingFactor = 0.85;
    int32_t useAdditionalKnots = 0;
    int32_t curveType = 0;
    std::vector<qvDeviceCoord> knotCoordinates;
    bool hasDiscontinuity = false;
    qvDeviceCoord discontinuityCoord;
    qvDeviceCoord transformedDiscontinuityCoord;
    qvPerceptualSettings perceptualSettings;
};
