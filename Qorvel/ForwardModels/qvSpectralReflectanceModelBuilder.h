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
#include "ForwardModels/qvSpectralReflectanceModel.h"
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

    // Paper and ink fitting from Lab values.
    ModelPtr BuildFromLabChart(const qvChartData& chart, const std::vector<uint32_t>& laydownOrder);
    void EstimatePrimarySpectra(std::vector<qvStdSpectrum>& primaries);
    bool FindPatchLab(const qvDeviceCoord& device, qvLabTriple& lab) const;
    qvStdSpectrum EstimateSpectrumFromLab(const qvLabTriple& target);
    qvStdSpectrum FitSpectrumToLab(const ModelPtr& model, const qvLabTriple& target);
    void SelectAndFitDensityAdjustments(const qvLabTriple& target);
    void MinimizeDensityAdjustments(const qvLabTriple& target, const std::vector<bool>& fixed);
    // Both need a working model that holds its original model.
    bool SetSolidFromLab(uint32_t channel, const qvLabTriple& paper, const qvLabTriple& solid);
    bool SetSolidFromSpectra(uint32_t channel, const qvStdSpectrum& paper, const qvStdSpectrum& solid);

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
};
