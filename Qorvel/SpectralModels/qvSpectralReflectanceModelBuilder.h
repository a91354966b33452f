// Fits the layered-ink spectral reflectance model to measured charts: the
// model from a chart's paper and solids (measured spectra, or spectra
// estimated from Lab values), its laydown order, its opacity and trap curves
// and its per-overprint ink-film-thickness corrections. The builder is the
// objective function of its own Levenberg-Marquardt fits: a trial vector of
// four parts (correction curves, opacity curves, trap curves, density
// adjustments of the estimation model) is written into the models and the
// predictions are compared with the training charts.
//
// Users read and write the members directly. A builder holds scratch state
// and serves one thread at a time; builders on other threads are
// independent (nothing mutable is shared).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qvGridIndices.h"
#include "Minimization/qvObjectiveFunction.h"
#include "System/qvCountedPointer.h"

class CXFFile;
class qvChartBasedModelBuilder;

class qvSpectralReflectanceModelBuilder : public qvObjectiveFunction {
public:
    typedef qvCountedPointer<qvSpectralReflectanceModel> ModelPtr;

    // The working model is the nine-channel model of the built-in paper and
    // nine solids (scaled by 1.3); the start model is its copy with flat trap
    // curves at 1.0.
    qvSpectralReflectanceModelBuilder();
    qvSpectralReflectanceModelBuilder(const qvSpectralReflectanceModelBuilder&) = delete;
    qvSpectralReflectanceModelBuilder& operator=(const qvSpectralReflectanceModelBuilder&) = delete;
    ~qvSpectralReflectanceModelBuilder() override;

    // The objective. The vector must be a qvCompositeParameterVector of four
    // parts (else std::bad_cast, or qvArgumentInvalidException for another
    // part count): the curves and adjustments with a free value are written
    // into the models (the others hold their values already), then the
    // residuals of ComputeResiduals are computed. SumOfSquares gives their
    // sum of squares; Residuals returns the extra term 0.
    double SumOfSquares(const qvParameterVector& parameters) override;
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    // Residuals of the working model over the training chart chosen by the
    // fit-mode flags (or, in Lab-target mode, ComputeLabTargetResiduals);
    // returns their sum of squares and sets the mean and maximum colour
    // difference (both 0 when no patch counts).
    double ComputeResiduals(std::vector<double>& residuals);
    // Three residuals: the Lab of the estimation model with every channel at
    // 1 minus the target Lab.
    double ComputeLabTargetResiduals(std::vector<double>& residuals);

    // Building from charts.
    ModelPtr BuildModel(const qvSpectralChartData& chart, const std::vector<uint32_t>& laydownOrder);
    // A chart without its paper raises qvArgumentInvalidException "No paper
    // measurement in data", without a solid "Missing ink measurement in data".
    ModelPtr BuildModelFromCharts(const qvSpectralChartData& spectralChart, const qvChartData& chart,
                                  const std::vector<uint32_t>& laydownOrder);
    qvSpectralChartData PrepareSpectralChart(const qvSpectralChartData& chart);
    qvChartData PrepareColorimetricChart(const qvChartData& chart);
    // n + 1 entries (paper, then channel 0 first) from the spectral training
    // chart; a missing patch raises as BuildModelFromCharts says.
    void CollectPrimarySpectra(std::vector<qvStdSpectrum>& primaries);
    // The first patch of the spectral training chart at the coordinate; all
    // zeros when there is none.
    qvStdSpectrum FindPatchSpectrum(const qvDeviceCoord& device) const;
    void OptimizeLaydownOrder();
    void EstimateTrapCurve(const ModelPtr& model);
    ModelPtr RemoveChannel(const ModelPtr& model, uint32_t channel);

    // Fitting machinery. A non-empty mask holds one flag per curve (set =
    // fixed); an empty mask leaves its group out.
    double FitParameters(const std::vector<bool>& inkFilmThicknessMask, const std::vector<bool>& opacityMask,
                         const std::vector<bool>& trapMask);
    void FitAdjustments(bool freeTraps, bool freeOpacities);
    // One overprint at a time (the correction-curve fitting flag set by the
    // caller); a chart of more than seven channels keeps flat corrections.
    void FitCorrectionCurves();
    // One weight per channel of the model, summing to 1; where the
    // similarity weights are undefined, the nearest solids share equally.
    std::vector<double> ComputeChannelWeights(const qvLabTriple& target, const ModelPtr& model);
    void BlendChannelParameters(const qvLabTriple& target, const ModelPtr& model, qv1DHermiteInterpolator& opacityCurve,
                                qv1DHermiteInterpolator& trapCurve, double& trapAdjust, double& opacityAdjust);
    bool InheritOpacityAndTrap(const ModelPtr& reference, const ModelPtr& target);
    // `target` takes the original model of `given` (`given` itself where it
    // has none) and that original's opacity and trap, and is updated; the
    // original it took.
    ModelPtr TakeOriginalModel(const ModelPtr& given, const ModelPtr& target);

    // Paper and ink fitting from Lab values.
    ModelPtr BuildFromLabChart(const qvChartData& chart, const std::vector<uint32_t>& laydownOrder);
    void EstimatePrimarySpectra(std::vector<qvStdSpectrum>& primaries);
    bool FindPatchLab(const qvDeviceCoord& device, qvLabTriple& lab) const;
    qvStdSpectrum EstimateSpectrumFromLab(const qvLabTriple& target);
    qvStdSpectrum FitSpectrumToLab(const ModelPtr& model, const qvLabTriple& target);
    void SelectAndFitDensityAdjustments(const qvLabTriple& target);
    void MinimizeDensityAdjustments(const qvLabTriple& target, const std::vector<bool>& fixed);
    // Both need a working model that holds its original model. The other
    // channels keep their solid spectra as they are stored (or moved onto a
    // kept measured paper by the ratio of the papers).
    bool SetSolidFromLab(uint32_t channel, const qvLabTriple& paper, const qvLabTriple& solid);
    bool SetSolidFromSpectra(uint32_t channel, const qvStdSpectrum& paper, const qvStdSpectrum& solid);
    // A solid measured on `paper` as it stands on the paper `onto`: its XYZ
    // scaled by the ratio of the two papers' XYZ.
    qvLabTriple SolidLabOnPaper(const qvStdSpectrum& onto, const qvLabTriple& paper, const qvLabTriple& solid);

    // Members, in this order.
    ModelPtr m_Model;                                     // the working model
    ModelPtr m_RefitModel;                                // a second copy of the model handed to a refit
    ModelPtr m_EstimationModel;                           // the model whose density adjustments Lab targets fit
    ModelPtr m_StartModel;                                // the built-in model with flat traps; never changed
    qvChartBasedModelBuilder* m_ProgressOwner = nullptr;  // not owned
    qvSpectralChartData m_SpectralChart;
    qvChartData m_Chart;
    qvSpectralConvert m_SpectralConvert;
    qvGridIndices m_CorrectionGrid;
    bool m_FitColorimetric = true;
    bool m_FitLightnessOnly = false;
    bool m_FitSpectral = true;
    double m_MeanDeltaE = 0.0;
    double m_MaxDeltaE = 0.0;
    uint32_t m_MaxColorants = 7;
    bool m_FittingCorrectionCurves = false;
    std::vector<bool> m_SelectedChannels;
    double m_CorrectionLowerBound = -0.9;
    bool m_LabTargetMode = false;
    bool m_KeepMeasuredPaper = true;
    qvLabTriple m_TargetLab;
    qvCIELabConvert m_LabConvert;
    std::string m_SpotColorName;
    std::vector<qvLabTriple> m_CxFLabs;
    std::vector<qvStdSpectrum> m_CxFSpectra;
    std::vector<qvDeviceCoord> m_CxFDeviceCoords;
    std::vector<bool> m_ReportedChannels;

private:
    // Writes the parts of a trial vector that have a free value into the
    // working and the estimation model.
    void ApplyParameters(const qvParameterVector& parameters);
    void ReportProgress(double percent);
    // A new working model over the space; the correction grid follows it.
    void MakeWorkingModel(const qvDeviceSpace& space);
    static qvGridIndices MakeCorrectionGrid(uint32_t channels);
    double LabTargetDistance();
    std::vector<double> m_Scratch;
    std::vector<double> m_Values;
    std::vector<double> m_Knots;

    // --- Paper and solid colours (qvAscfModelBuilderReport.cpp) ---
public:
    // The predicted paper's Lab into paper, then the predicted solid of each
    // channel appended to solids; false when a prediction is not finite.
    bool ComputePaperAndSolidLabs(const ModelPtr& model, qvLabTriple& paper, std::vector<qvLabTriple>& solids);
    // --- end of paper and solid colours ---

    // --- Charts from models (qvAscfChartFromModel.cpp) ---
public:
    // The model rebuilt for a new paper and new solids (one Lab value per
    // channel, channel 0 first): spectra estimated from the estimation model
    // made of the model's own primaries, opacity and trap carried over from
    // its original model. The result is also the working model.
    ModelPtr RebuildFromPaperAndSolidLabs(const ModelPtr& model, const qvLabTriple& paper,
                                          const std::vector<qvLabTriple>& solids);
    // The model with one more channel, whose solid was measured as solid on
    // paper; the present paper and solids keep their predicted colours, the
    // new channel inherits opacity and trap by colour similarity, the
    // ink-film-thickness corrections of the original model carry over.
    ModelPtr AddSeparation(const ModelPtr& model, const qvLabTriple& solid, const qvLabTriple& paper);
    // Paper (all channels 0), then each channel's solid, over space; a chart
    // that refuses the values raises qvFileFormatException (210000).
    qvChartData MakePrimaryChart(const qvDeviceSpace& space, const qvLabTriple& paper,
                                 const std::vector<qvLabTriple>& solids);
    // The working model's paper and solids estimated from the training chart.
    void SetPrimariesFromChart();
    // The primary chart's patches as the model predicts them, over one more
    // channel, and last the new solid carried onto the model's paper.
    void MakeChartFromModel(const ModelPtr& model, const qvChartData& primaries, const qvLabTriple& solid,
                            const qvLabTriple& paper, qvChartData& chart);
    // --- end of charts from models ---


    // --- CxF refits and models from CxF data (qvSpectralReflectanceModelBuilderCxF.cpp) ---
public:
    // Refits channel c of a copy of the model (at least four channels; c and
    // the model are checked, qvArgumentOutOfRangeException) from one ink's
    // CxF measurements: its solid on paper and, when the file has it, its
    // print over a black solid. The measurements are moved onto the model's
    // paper unless keepMeasuredPaper. An empty pointer when neither reader
    // accepts the file; a file without the ink's solid raises "Missing ink
    // measurement in data" (the model's paper stands in for a missing paper).
    ModelPtr UpdateFromCxF(const ModelPtr& model, const CXFFile& file, uint32_t channel, bool keepMeasuredPaper);
    // Fills the CxF lists (version 0: one object; version 1: a spot-ink
    // characterisation of five-value patches) and moves them onto the model's
    // paper unless keepMeasuredPaper; false, raising nothing, for a file
    // neither reader accepts.
    bool LoadCxFMeasurements(const CXFFile& file, const ModelPtr& model, bool keepMeasuredPaper);
    bool ReadCxFObjectCollection(const CXFFile& file);
    bool ReadCxFSpotInkCharacterisation(const CXFFile& file);
    // The file's paper, solids and overprints (no tints) in the working
    // model's space: CxF black to channel 3, the ink to channel c. Spectral
    // when the file has spectra. qvFileFormatException when the file holds
    // no spot-ink patches or its lists do not fit together.
    qvCountedPointer<qvChartData> BuildChartFromCxF(const CXFFile& file, uint32_t channel);
    // Resets the base channel (3, or 2 for c = 3) from the training chart's
    // black solid, lays it down under c and fits c's spectral opacity.
    void FitOverprintOnBlack(uint32_t channel);
    // After a CxF refit of separation s: the base channel's solid and trap
    // curve from the refit's input model, laid down before s. Empty when the
    // refitted model keeps no original model or no refit input is held.
    ModelPtr RestoreBlackBackground(const ModelPtr& model, uint32_t separation, bool keepMeasuredPaper);
    // A model of one more channel (at most 15, qvArgumentOutOfRangeException),
    // the CxF ink last; empty when the file is refused. Patches without the
    // paper or the ink's solid raise qvArgumentInvalidException "No paper
    // measurement in data" or "Missing ink measurement in data".
    ModelPtr AddChannelFromCxF(const ModelPtr& model, const CXFFile& file, bool keepMeasuredPaper);
    // --- end of CxF refits ---

    // --- Refit for a chart update (qvSpectralReflectanceModelBuilderUpdate.cpp) ---
public:
    // A copy of the model whose paper (paperOnly) or solid of the separation
    // (from 0) is taken from the chart's paper and solid patches: from their
    // spectra when the chart carries them, else from their Lab values. A
    // solid change also blends the separation's ink-film-thickness
    // corrections by how much the new solid resembles the original one; a
    // non-empty name renames the separation. Empty when the chart's channel
    // count is neither the model's nor 1, or a one-channel chart meets a
    // separation other than 0. A chart without the solid raises
    // qvArgumentInvalidException "Missing ink measurement in data"; without a
    // paper patch the model's paper stands in. The model is not changed.
    ModelPtr RefitForUpdate(const ModelPtr& model, const qvChartData& chart, uint32_t separation, bool spotBase,
                            bool paperOnly, const std::string& name);
    // --- end of refit for a chart update ---

    // --- Parameters by code (qvSpectralReflectanceModelBuilderByCode.cpp) ---
public:
    // Channel indices below are positions among the channels whose
    // reported-channel flag is set (a channel without a flag is not one of
    // them); an index beyond them, a density standard outside 1 to 6 or an
    // opacity asked of a model of fewer than four channels raises
    // qvArgumentOutOfRangeException.
    //
    // Reads "ParameterCode" and answers under "Parameters": 0x3000 the trap
    // of "Channel1ForTrap" over "Channel2ForTrap" ("DensityFilterType"),
    // 0x3001 0.0 and then the opacity of each flagged channel, 0x3002 the
    // largest density of the paper and then of each flagged solid
    // ("DensityFilterType"). False for any other code, a missing input, an
    // answer that is not finite or an add that fails.
    bool GetParametersByCode(const ModelPtr& model, qvDictionary& dictionary);
    // One filter density (0 red, 1 green, 2 blue, 3 visual; any other 0.0)
    // of the predicted spectrum.
    double ComputeDensity(const ModelPtr& model, const qvDeviceCoord& device, int32_t standard, uint32_t filter);
    // Preucil's apparent trap in per cent of the later-laid of the two
    // channels over the earlier-laid one, through the later one's densest
    // filter.
    double ComputeTrap(const ModelPtr& model, uint32_t c1, uint32_t c2, int32_t standard);
    // The opacity in per cent of the channel over channel 3 (0.1 for
    // channel 3 itself).
    double ComputeOpacity(const ModelPtr& model, uint32_t channel);
    // Moves the parameter behind a measured property until the property lies
    // within its band of "Parameters": 0x3000 trap (the later-laid channel's
    // correction curve in the two channels' overprint), 0x3001 opacity
    // ("SepNum", its opacity adjustment), 0x3002 solid density ("SepNum",
    // "DensityFilterType", its density adjustment). The model is changed in
    // place. True for another code; false for a missing input, a parameter
    // that does not move the property, or a search that ends outside the
    // band (at a limit, or after 1000 steps).
    bool SetParametersByCode(const ModelPtr& model, const qvDictionary& dictionary);
    bool SetTrap(double target, const ModelPtr& model, uint32_t c1, uint32_t c2, int32_t standard);
    bool SetOpacity(double target, const ModelPtr& model, uint32_t channel);
    bool SetSolidDensity(double target, const ModelPtr& model, uint32_t channel, int32_t standard, uint32_t filter);
    // The channel kept[index] of the integer index under key: false when the
    // key is missing, qvArgumentOutOfRangeException beyond the list.
    static bool ReadKeptChannel(const qvDictionary& dictionary, const char* key, const std::vector<uint32_t>& kept,
                                uint32_t& channel);
    // The density standard itself; outside 1 to 6 raises
    // qvArgumentOutOfRangeException.
    static int32_t CheckDensityStandard(int32_t standard);

private:
    // The channels of an n-channel model whose flag is set, ascending.
    std::vector<uint32_t> FlaggedChannels(uint32_t n) const;
    // The filter of the largest density of the channel's solid (ties to the
    // lower, 0 when none is above 0).
    uint32_t DensestSolidFilter(const ModelPtr& model, uint32_t channel, int32_t standard, double* density = nullptr);
    // --- end of parameters by code ---
};
