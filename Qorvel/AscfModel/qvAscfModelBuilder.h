// The builder of ASCF printer models: fits a qvAscfModel to a measured chart
// one parameter group at a time and is itself the objective function of
// those fits. Users create one builder, set its options by writing its
// members, run one operation (Build through BuildForwardModel, or LoadModel)
// and take the result; a builder serves one thread and one model.
//
// Builder channels count from 0; the model's separation rows from 1 (row 0
// is the paper), so builder channel k is model row k + 1. Combination masks
// of the builder have bit k for channel k.
//
// The fitting stages, the objective's parameter groups, the similarity
// blend and the density dot area live in qvAscfModelBuilderFit.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ColorSpaces/qvXYZ.h"
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "AscfModel/qvAscfModel.h"
#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qvGridIndices.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"

class CXFFile;
class qvDictionary;
class qvICCProfile;

class qvAscfModelBuilder : public qvChartBasedModelBuilder, public qvObjectiveFunction {
public:
    qvAscfModelBuilder();
    ~qvAscfModelBuilder() override;

    // ---------------------------------------------------------------------
    // Frame

    // Stores the switch; when it is on, the two lists (one entry per channel)
    // must have the same length (else qvArgumentInvalidException "Mismatch in
    // discontinuous spec") and replace m_MinDots and m_MinDotBumps.
    void SetDiscontinuousSpec(bool& discontinuous, const std::vector<double>& minDots,
                              const std::vector<double>& minDotBumps);
    // The pointer itself when it is empty or holds a qvAscfModel, else one
    // shared empty pointer.
    static const qvCountedPointer<qvForwardModel>& GetAscfModel(const qvCountedPointer<qvForwardModel>& model);

    // ---------------------------------------------------------------------
    // Building from a chart

    // Turns the chart into training data and runs BuildModel; an empty
    // pointer when the build gives up.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;
    // The core build over the training data.
    qvCountedPointer<qvForwardModel> BuildModel();
    // Patches whose tint channels all carry one value (and that add up to at
    // most 500 %) go to the training pair, the others to the rest pair; false,
    // nothing split, when the inputs differ in length.
    bool SplitEqualTintPatches(const std::vector<qvDeviceCoord>& patches, const std::vector<qvLabTriple>& labs,
                               std::vector<qvDeviceCoord>& trainingPatches, std::vector<qvLabTriple>& trainingLabs,
                               std::vector<qvDeviceCoord>& restPatches, std::vector<qvLabTriple>& restLabs) const;
    // Sets m_SolidCombinations and m_HasSolidOverprints; true when every
    // combination occurs as the solids of some patch.
    bool FindSolidCombinations(const std::vector<qvDeviceCoord>& patches);
    // True when every enabled channel has a single-channel tint; enoughTints
    // when each has more than five of them or more than five patches tint the
    // first three channels together; threeChannelTints when some patch does.
    bool CheckTintCoverage(const std::vector<qvDeviceCoord>& patches, bool& enoughTints,
                           bool& threeChannelTints) const;
    // The first printable level of each channel from the chart's low tints.
    void DetectMinDots();
    // Tint spectra of every separation, then the model's inverse tables.
    bool FinishModel();

    // ---------------------------------------------------------------------
    // Patch selection and chart averages

    // Appends the training patches that pass selection `mode` (and their
    // targets) to m_SelectedPatches and m_SelectedLabs; `clear` empties the
    // selection first.
    void SelectTrainingPatches(bool clear, uint32_t mode);
    // Averages over the chart patches with the given device values, paper and
    // single-solid readings 6 or more from the rounded average left out.
    qvXYZ GetAverageMeasuredXYZ(const qvDeviceCoord& device);
    qvLabTriple GetAverageMeasuredLab(const qvDeviceCoord& device);
    // The mean Lab of the patches whose values rounded to 1/255 equal device.
    qvLabTriple GetRoundedAverageLab(const qvDeviceCoord& device) const;
    qvStdSpectrum GetAverageMeasuredSpectrum(const qvDeviceCoord& device) const;

    // ---------------------------------------------------------------------
    // Min-dot wrapping

    // m_ChannelCurveTransformation: one curve per separation of m_Model,
    // sampled from the model's device mapping with the min dot held.
    void BuildChannelCurveTransformation();

    // ---------------------------------------------------------------------
    // Parameter transfer and tint spectra

    // Gives the destination the source's N2 factor and, per separation, the
    // parameters blended by solid similarity; then the source's dot-gain
    // grid values at interior nodes. A zero paper component of the
    // destination raises qvDivideByZeroException.
    bool TransferModelParameters(const qvCountedPointer<qvAscfModel>& source,
                                 const qvCountedPointer<qvAscfModel>& destination);
    // The separations of `from` (no more than `to` holds) carried into `to`
    // as they are: the N2 factor and misregistration, each separation's
    // tone values, screen angle, curves of every kind and combination
    // corrections, and the multidimensional dot-gain grids (their kind and
    // switch, each node taking `from`'s values at its first channels' indices;
    // the further channels' outputs stay). With a channel of `to` at 0 beyond
    // `from`'s, `to` then evaluates as `from` does, where a blend by solid
    // similarity only comes near.
    static void CarrySeparations(const qvAscfModel& from, qvAscfModel& to);
    // The tint spectra of one separation (from 0) from its tint patches.
    bool UpdateSeparationSpectra(uint32_t separation);

    // The node positions of one input channel of the model's current
    // multidimensional dot-gain interpolator (empty for a kind outside 0 to 3
    // or a model without grids), and that interpolator's grid.
    static std::vector<double> GetMDDotGainInterpKnots(const qvAscfModel& model, uint32_t channel);
    static qvGridIndices GetMDDotGainInterpGrid(const qvAscfModel& model);

    // ---------------------------------------------------------------------
    // Loading a saved model ("ascf" or "fmtr"); empty for any other id or
    // without "id" and "version".
    qvCountedPointer<qvForwardModel> LoadModel(const qvDictionary& dictionary);
    // Takes m_Model's separation count, min dots, bumps and discontinuous
    // switch into the builder.
    void TakeSeparationsFromModel();

    // ---------------------------------------------------------------------
    // Fitting stages (qvAscfModelBuilderFit.cpp). Channel ranges are
    // [first, end), end excluded.

    void FitDotGain(uint32_t first, uint32_t end);
    // False when the model refuses its current base N2 factor.
    bool FitBaseN2Factor();
    void FitDotGainRGBCorrection(uint32_t first, uint32_t end, bool allPatches);
    void FitChannelCurve(uint32_t first, uint32_t end);
    void FitAllChannelCurves();
    void FitOverprintCorrections(uint32_t selectionMode);
    void FitDotGainInterpolator(uint32_t kind, uint32_t mode);
    void FitDotGainAndBump(uint32_t first, uint32_t end);

    // Sets the selection limits of a mode and selects.
    void SelectPatchesForMode(uint32_t mode);
    // The paper and one coordinate per distinct single-channel level of the
    // channel, ascending; true when that is more than five entries.
    bool CollectTintRamp(const std::vector<qvDeviceCoord>& patches, std::vector<qvDeviceCoord>& ramp,
                         uint32_t channel) const;

    // ---------------------------------------------------------------------
    // Objective (qvAscfModelBuilderFit.cpp): the parameter group is
    // m_ObjectiveMode; groups above 10 give 1e100 and no residuals.

    double SumOfSquares(const qvParameterVector& parameters) override;
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    // Writes p into m_Model as group `code` says and returns ComputeResiduals.
    double ApplyParameterGroup(uint32_t code, const std::vector<double>& p, std::vector<double>& residuals);
    // Target minus prediction over the selection (L* only while
    // m_FitLightnessOnly); the sum of squares.
    double ComputeResiduals(std::vector<double>& residuals);

    // ---------------------------------------------------------------------
    // Similarity blend and density dot area (qvAscfModelBuilderFit.cpp)

    static std::vector<double> ComputeSolidSimilarityWeights(const qvLabTriple& target,
                                                             const qvCountedPointer<qvForwardModel>& model);
    static bool BlendChannelParameters(const qvLabTriple& target, const qvCountedPointer<qvAscfModel>& model,
                                       double& dotGain, double& minDot, double& minDotBump,
                                       std::vector<double>& combinationCentres,
                                       std::vector<std::array<double, 3>>& combinationCorrections,
                                       std::vector<double>& curveIn, std::vector<double>& curveOut);
    static double GetFilterDensity(const qvStdSpectrum& spectrum, qvDensityType type, uint32_t filter);
    // Murray-Davies dot area in per cent of one separation (from 0) alone.
    static double ComputeDensityDotArea(const qvCountedPointer<qvAscfModel>& model, double tint,
                                        qvDensityType type, uint32_t separation);

    // ---------------------------------------------------------------------
    // Members (options are set by writing them directly).

    qvCountedPointer<qvAscfModel> m_Model;
    qvCountedPointer<qvForwardModel> m_ResultModel;
    qvCountedPointer<qvChartData> m_Chart;
    qvCountedPointer<qvSpectralChartData> m_SpectralChart;
    uint32_t m_NumTrainingPatches = 0;
    uint32_t m_NumCombinations = 0;
    uint32_t m_NumChannels = 0;
    uint32_t m_NumChartPatches = 0;
    // Bit k = channel k.
    uint32_t m_CurrentCombination = 0;
    uint32_t m_CurrentInputChannel = 0;
    uint32_t m_CurrentChannel = 0;
    uint32_t m_SelectChannelLimit = 0;
    uint32_t m_TintChannelMask = 0;
    uint32_t m_MaxNonZeroChannels = 11;
    double m_MaxTotalCoverage = 0.0;
    bool m_UseOverprintCorrections = true;
    bool m_AllChannelsHaveTints = false;
    bool m_HasSolidOverprints = false;
    bool m_EnoughTints = false;
    bool m_HasThreeChannelTints = false;
    bool m_FitLightnessOnly = false;
    bool m_EqualTintTrainingOnly = false;
    bool m_EnableMDHermiteInterpolator = true;
    bool m_UpdateModelWithSpotBase = true;
    std::vector<qvLabTriple> m_TrainingLabs;
    std::vector<qvLabTriple> m_SelectedLabs;
    // Device values rounded to 1/255.
    std::vector<qvDeviceCoord> m_TrainingPatches;
    std::vector<qvDeviceCoord> m_SelectedPatches;
    std::vector<qvStdSpectrum> m_SelectedSpectra;
    // Bit k + 1 enables channel k; bit 0 is the paper.
    std::vector<bool> m_EnabledChannels;
    std::vector<bool> m_SolidCombinations;
    qvCIELabConvert m_LabConvert;
    // Range selection: per channel m_SelectMin <= x <= m_SelectMax and x not
    // strictly inside (m_SelectExcludeLow, m_SelectExcludeHigh).
    qvDeviceCoord m_SelectExcludeLow;
    qvDeviceCoord m_SelectExcludeHigh;
    qvDeviceCoord m_SelectMin;
    qvDeviceCoord m_SelectMax;
    std::vector<uint32_t> m_LaydownOrder;
    std::vector<double> m_ScreenAngles;
    double m_Misregistration = 0.0;
    uint32_t m_ObjectiveMode = 0;
    // A min-dot discontinuity; also frees the min-dot bump in the fits.
    bool m_Discontinuous = false;
    qvCountedPointer<qvDeviceCoordTransformation> m_ChannelCurveTransformation;
    std::vector<double> m_MinDots;
    std::vector<double> m_MinDotBumps;
    std::vector<double> m_KnotValueWork;
    double m_ProgressStart = 1.0;
    double m_ProgressEnd = 100.0;
    // The stages' running percentage (the base keeps the last one reported).
    double m_StageProgress = 0.0;
    double m_ProgressStep = 0.0;
    uint64_t m_NumGridPoints = 0;
    qvCountedPointer<qvGridIndices> m_GridIndices;
    uint32_t m_CurrentGridPoint = 0;
    // The interpolator fit's corner rule: with the check on, a node needs at
    // least m_MinInteriorChannels interior coordinates.
    bool m_CheckInteriorNodes = true;
    uint8_t m_MinInteriorChannels = 1;

private:
    // Reports a percentage through the base and remembers it.
    void ReportProgress(double percent);
    // Moves the progress window's start and end on.
    void ShiftProgressWindow(double start, double end);

    // --- Fitting-stage helpers and objective work lists (qvAscfModelBuilderFit.cpp) ---
    // Group handlers' writes: outputs 1 to 5 and 6 of a channel curve, then
    // the bump; coarse output 1, then the bump; the shift of every
    // combination's RGB correction; the interior values of the current node.
    void WriteChannelCurve(const std::vector<double>& p, size_t first, uint32_t sep);
    void WriteCoarseCurve(const std::vector<double>& p, size_t first, uint32_t sep);
    void ShiftChannelCorrection(const std::vector<double>& p, uint32_t sep);
    void WriteGridNode(const std::vector<double>& p);
    // Every channel's range [lower, upper] with the band off.
    void SetRangeLimits(double lower, double upper);
    // The paper, tints and solid of one channel alone; the stage's channel.
    void SelectChannelRamp(uint32_t channel);
    // The min-dot bump's upper bound: free up to 0.3 with m_Discontinuous,
    // else held at the min dot.
    double BumpUpperBound(uint32_t sep) const;
    void AppendChannelCurveParameters(uint32_t sep, std::vector<double>& start, std::vector<double>& lower,
                                      std::vector<double>& upper);
    std::vector<double> m_ParameterWork;
    std::vector<double> m_CurveInWork;
    std::vector<double> m_CurveOutWork;
    std::vector<uint32_t> m_NodeIndexWork;
    // --- end of fitting-stage block ---
    // --- Model queries and reports (qvAscfModelBuilderReport.cpp) ---
public:
    // The channel whose solid (from the model's original model when it keeps
    // one) lies nearest to colour, once colour is carried from paper onto the
    // model's own paper (XYZ ratio); 0 when none lies below 1000, ties to the
    // lower channel. False, channel untouched, for a paper with an XYZ
    // component of 0 or a target that is not finite.
    bool SuggestBestChannel(const qvCountedPointer<qvForwardModel>& model, const qvLabTriple& colour,
                            const qvLabTriple& paper, uint32_t& channel);
    // Tab-separated report of the model's parameters at path and of its
    // spectral reflectance model at path + ".reflectance.txt"; each is stored
    // whole through the engine's writer (a private file beside its name,
    // synced and renamed into place, keeping the old report's mode and access
    // list), so no existing file is written through; a link at a report's
    // name is removed, not followed. False when a report could not be written
    // (logged; the old report left as it was).
    bool WriteParameterReport(const std::string& path, const qvCountedPointer<qvForwardModel>& model);
    // Tab-separated report at reportName of the model's colour beside the
    // measured colour of every patch of a spectral chart (with profile, the
    // profile's absolute AToB colour too), with average and largest
    // differences overall, of the solids and of the channel groups of five or
    // more channels; the spectral prediction report at reportName +
    // ".reflectance.txt". Files are put in place as the parameter report's
    // are. A chart without spectral measurements raises
    // qvArgumentInvalidException before anything is taken; a file that cannot
    // be written and a largest difference above 25 are logged. False when a
    // report could not be written.
    bool WriteTrainingSetReport(const std::string& reportName, const qvChartData& chart,
                                const qvCountedPointer<qvForwardModel>& model, const qvCountedPointer<qvICCProfile>& profile);
    // --- end of model queries and reports ---
    // --- Updates of an existing model (qvAscfModelBuilderUpdate.cpp) ---
public:
    // Finds the ASCF model in the given one (itself, or inside up to two
    // transformed models), keeps a private copy of it as m_Model with its
    // linear channel space switched off and takes its separation count and
    // discontinuous switch; anything else (an empty pointer too) raises
    // qvArgumentInvalidException "invalid inForwardModel" and leaves the
    // builder as it was.
    void InitializeFromModel(const qvCountedPointer<qvForwardModel>& model);

    // The steps every operation on an existing model shares. Progress goes
    // to `progress` (may be null) from a fresh base state; the builder keeps
    // the pointer until DetachProgress.
    void AttachProgress(qvProgressFunction* progress);
    void DetachProgress();
    // Detaches the progress function however the operation it guards ends.
    class ProgressScope {
    public:
        explicit ProgressScope(qvAscfModelBuilder& builder) : builder_(builder) {}
        ~ProgressScope() { builder_.DetachProgress(); }
        ProgressScope(const ProgressScope&) = delete;
        ProgressScope& operator=(const ProgressScope&) = delete;

    private:
        qvAscfModelBuilder& builder_;
    };
    // The model keeps a copy of itself as its OriginalAscf unless it has one.
    void EnsureOriginalAscf();
    // The spot-base flag, InitializeFromModel, EnsureOriginalAscf,
    // AttachProgress and empty training lists, in this order.
    void PrepareModelUpdate(const qvCountedPointer<qvForwardModel>& model, bool spotBase,
                            qvProgressFunction* progress);
    // m_ResultModel: m_Model, or, while its min-dot bump is active, m_Model
    // switched to its linear channel space behind the min-dot wrapping.
    qvCountedPointer<qvForwardModel> FinishUpdatedModel();
    // The fit state for work on m_Model's separations, and `chart` (its
    // spectra taken from `measured`) as the training set: the averaged Lab
    // of each patch, its device values rounded to 8 bits.
    void TakeUpdateChart(const qvCountedPointer<qvChartData>& chart, const qvChartData& measured);

    // Every separation in turn from the chart (device channel i is
    // separation i); `enabled` as m_EnabledChannels, empty for all. The
    // caller's model is not changed; a separation that fails raises
    // qvUnknownException.
    qvCountedPointer<qvForwardModel> UpdateModelFromChart(const qvCountedPointer<qvForwardModel>& model,
                                                          const qvChartData& chart, const std::vector<bool>& enabled,
                                                          bool spotBase, qvProgressFunction* progress);
    // One separation (from 0) of m_Model, or with paperOnly its paper alone
    // (name then becomes its PaperBaseName; otherwise a non-empty name
    // renames the separation). False when the model cannot predict its
    // paper, the chart does not fit the model or the linear space cannot be
    // set up.
    bool UpdateSeparation(const qvChartData& chart, uint32_t separation, bool spotBase, bool paperOnly,
                          const std::string& name, qvProgressFunction* progress);
    // The same on a private copy of `model`, with only that separation
    // enabled, finished as FinishUpdatedModel says; a failed update raises
    // qvUnknownException, a separation outside the model
    // qvArgumentOutOfRangeException.
    qvCountedPointer<qvForwardModel> UpdateSeparation(const qvCountedPointer<qvForwardModel>& model,
                                                      const qvChartData& chart, int32_t separation, bool spotBase,
                                                      bool paperBaseOnly, const std::string& name,
                                                      qvProgressFunction* progress);
    // True when some entry tints the separation (strictly between 1e-6 and
    // 0.999999) while its bit is enabled; enoughTints with six or more such
    // entries; fourthChannelSolid when some entry has its fourth value at 1.
    bool ScanSeparationTints(const std::vector<qvDeviceCoord>& deviceValues, bool& enoughTints,
                             bool& fourthChannelSolid, uint32_t separation) const;
    // Dot gain, RGB correction and channel curve of every enabled separation
    // from m_TrainingPatches.
    void RefitChannelCurves();
    // The RGB correction of the separation in combination
    // m_CurrentCombination; a combination that holds the separation, or four
    // or more separations, fits nothing, and a fit that does not lower the
    // objective keeps the start values.
    void FitCombinationRGBCorrection(uint32_t separation);
    // What a separation's new solid is judged against: after a separation of
    // an update, the model's solids as that separation left them; empty (the
    // model's OriginalAscf) before the first.
    qvCountedPointer<qvForwardModel> m_SeparationReference;
    // --- end of updates of an existing model ---

    // --- Parameters by code (qvAscfModelBuilderByCode.cpp) ---
public:
    // Separations are counted among the kept ones (the model's KeepDim
    // flags; an empty list keeps all). "SepNum", "Channel1ForTrap" and
    // "Channel2ForTrap" beyond them, and a "DensityFilterType" outside 1 to
    // 6, raise qvArgumentOutOfRangeException.
    //
    // Answers the "ParameterCode" group of a private copy of the model
    // (itself or inside up to two transformed models) into the dictionary:
    // 0x1000 min dots (the model), 0x2000 laydown order and 0x2001 its
    // inverse among the kept separations, 0x2003 colorant names, 0x2004
    // paper and kept solid Lab values, 0x2007 dot gain at the tint
    // "Parameters", 0x2008 tone value at the min dot, 0x200A screen angles
    // and "Misregistration", 0x200B the paper base name; 0x3000 and above
    // the spectral builder's trap, opacity and densities. True for the
    // answered codes and for the accepted 0x2005, 0x2006, 0x2009 and
    // 0x200C to 0x2FFF; false for the others, a missing input, an answer
    // that is not finite or an add that fails.
    bool GetParams(const qvCountedPointer<qvForwardModel>& model, qvDictionary& dictionary);
    // The same on the model the builder holds already (InitializeFromModel),
    // space being the device space of the model as the caller had it.
    bool GetParams(const qvDeviceSpace& space, qvDictionary& dictionary);
    // The ASCF model of a model: itself, or inside up to two transformed
    // models; null for anything else.
    static const qvAscfModel* FindAscfModel(const qvForwardModel* model);
    // A new model from a private copy of the given one with the
    // "ParameterCode" group set from the dictionary (the codes GetParams
    // reads); empty when the change is refused or its search ends outside
    // its band. The result stands behind the min-dot curves when its min-dot
    // bump is active, and behind a selection of the kept separations when
    // any is not kept. progress may be null.
    qvCountedPointer<qvForwardModel> CreateModifiedModel(const qvCountedPointer<qvForwardModel>& model,
                                                         const qvDictionary& dictionary,
                                                         qvProgressFunction* progress);
    // The same on the model the builder holds already (InitializeFromModel).
    qvCountedPointer<qvForwardModel> CreateModifiedModel(const qvDictionary& dictionary, qvProgressFunction* progress);
    // Searches the separation's dot gain (steps of 0.001 within -0.25 to 0.4)
    // until the dot gain at tint v lies within 0.2 of target per cent; true
    // when it does.
    bool AdjustDotGainToTarget(const qvCountedPointer<qvAscfModel>& model, double v, double target,
                               int32_t densityType, uint32_t channel);
    // Searches the separation's min-dot bump (within its min dot and 0.3)
    // until the tone value at the min dot lies within 0.2 of target; true
    // when it does.
    bool AdjustMinDotBumpToTarget(const qvCountedPointer<qvAscfModel>& model, double target, int32_t densityType,
                                  uint32_t channel);
    // The spectral model rebuilt with the solid of the channel set to the
    // Lab value values[3..5] measured on the paper values[0..2], carried onto
    // the model's own paper; the other colours stay as predicted. Records
    // m_Model's original first. Empty when a paper has an XYZ component of 0.
    qvCountedPointer<qvSpectralReflectanceModel> ChangeSolidColor(
        uint32_t channel, const qvCountedPointer<qvSpectralReflectanceModel>& model, const std::vector<double>& values);
    // The model with the kept separation at kept index s no longer kept
    // (none when s names no kept separation), behind the selection of the
    // kept ones.
    qvCountedPointer<qvForwardModel> RemoveSeparation(const qvCountedPointer<qvAscfModel>& model, uint32_t s);

private:
    // The kept flags of m_Model (one per separation) and the kept channels.
    std::vector<bool> KeptFlags() const;
    // m_Model handed out: behind the min-dot curves when its bump is
    // active, then behind the selection of the kept channels when any flag
    // is clear (with selectAlways, whenever there are flags). Empty when a
    // colorant cannot be set.
    qvCountedPointer<qvForwardModel> CompleteModifiedModel(const std::vector<bool>& keep, bool selectAlways);
    // The copy's spectral model goes into m_Model; the tone parameters
    // follow the original model again when there is one.
    void ReseatSpectralModel(const qvCountedPointer<qvSpectralReflectanceModel>& copy);
    // --- end of parameters by code ---

    // --- Updates and channels from CxF data (qvAscfModelBuilderCxF.cpp) ---
public:
    // A private copy of the model (at least four separations; the separation
    // must be one of them, else qvArgumentOutOfRangeException) whose
    // separation is re-characterised from one ink's CxF data, finished as
    // FinishUpdatedModel says. A failed update raises qvUnknownException; a
    // file that cannot be read qvFileFormatException.
    qvCountedPointer<qvForwardModel> CreateUpdatedModelFromCxF(const qvCountedPointer<qvForwardModel>& model,
                                                               const CXFFile& cxf, int32_t& separation,
                                                               bool spotBase, qvProgressFunction* progress);
    // The update of m_Model in place: the spectral refit of the separation,
    // the CxF data as the builder's chart and, with six or more tints, the
    // separation's curve, dot gain and RGB corrections refitted (otherwise
    // taken back from the original model). False when the model cannot
    // predict its paper or its linear space cannot be set up.
    bool UpdateFromCxF(const CXFFile& cxf, int32_t& separation, bool spotBase, qvProgressFunction* progress);
    // The CxF measurements as a chart in the model's space: CxF black to
    // channel 3, the ink to the separation; spectral with five or more
    // spectra. qvFileFormatException when the file cannot be read.
    qvCountedPointer<qvChartData> CreateChartFromCxF(const CXFFile& cxf, uint32_t separation);
    // A private copy of the model with the CxF ink as one more separation
    // (the last), seeded from the model's original and fitted to the CxF
    // data; the others keep their parameters. Empty when the fit fails. A
    // model of fewer than four or of fifteen separations raises
    // qvArgumentOutOfRangeException, a file that cannot be read
    // qvFileFormatException.
    qvCountedPointer<qvForwardModel> AddCxFChannel(const qvCountedPointer<qvForwardModel>& model, const CXFFile& cxf,
                                                   bool spotBase, qvProgressFunction* progress);
    // --- end of updates and channels from CxF data ---
};
