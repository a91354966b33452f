// The ASCF printer model: device values of up to 15 separations to Lab. A
// layered spectral reflectance model gives the colour of the paper and of
// every solid overprint; the model mixes them in three bands of its RGB space
// with Demichel area weights (separations that share a screen angle printed
// dot-on-dot, blended towards side-by-side by the misregistration) and a
// Yule-Nielsen exponent. Before the mixing every partly printed separation
// passes its tone curves, its minimum-dot ramp, its N2 tone curve and its
// dot gain; a per-combination dot-gain cubic and an optional
// multidimensional correction follow. Saved under "ascf".
//
// Separations run from 1 to NumSeps; every per-separation list has an entry
// 0 of its own. A combination code has bit 0 for the paper and bit s for
// separation s. Multidimensional dot-gain grids exist for up to 7
// separations only; tint-spectrum interpolators for every count.
//
// Evaluation writes the model's work fields and allocates nothing: give
// every worker its own Clone.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvRGB.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ForwardModels/qvForwardModel.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qvGridIndices.h"
#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDQuadraticInterp.h"

class qvAscfModel : public qvForwardModel {
    // The builder reads and writes the fitted tables in place.
    friend class qvAscfModelBuilder;

public:
    // "ascf"
    static constexpr uint32_t kClassCode = 0x61736366u;
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kMaxSeparations = 15;
    // Separation counts up to which the multidimensional dot-gain grids exist.
    static constexpr uint32_t kMaxGridSeparations = 7;
    static constexpr uint32_t kLutSize = 1000;

    // Tone curves of one kind: one interpolator per entry and its table of
    // kLutSize samples at i / 999.
    struct CurveFamily {
        std::vector<qv1DHermiteInterpolator> curves;
        std::vector<std::vector<double>> luts;
    };

    // More than 15 separations raise qvArgumentOutOfRangeException.
    qvAscfModel(uint32_t numSeps, const qvDeviceSpace& space);
    explicit qvAscfModel(const qvDictionary& dictionary);
    // Saves the source and loads the copy from it.
    qvAscfModel(const qvAscfModel& other);
    qvAscfModel& operator=(const qvAscfModel&) = delete;
    ~qvAscfModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    // A coordinate of another channel count raises qvArgumentInvalidException.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    qvDeviceCoord ToLinearDeviceCoord(const qvDeviceCoord& device) const override;
    qvLabTriple EvaluateLinear(const qvDeviceCoord& linear) override;
    bool HasLinearDeviceCoordSpace() const override { return m_LinearCoordinatesEnabled; }
    virtual bool GetParams(qvDictionary& dictionary) const;
    virtual bool SetParams(const qvDictionary& dictionary);

    void SetDefaults(uint32_t numSeps, const qvDeviceSpace& space);
    void SetDeviceSpace(const qvDeviceSpace& space) { m_DeviceSpace = space; }

    // Evaluation core: device values to XYZ; false when a tint meets a model
    // without its paper colour.
    bool ComputeXYZ(const qvDeviceCoord& device, qvXYZ& xyz);

    // Spectral reflectance model.
    bool SetSpectralReflectanceModel(const qvCountedPointer<qvSpectralReflectanceModel>& model);
    void ReplaceSpectralReflectanceModel(const qvCountedPointer<qvSpectralReflectanceModel>& model);
    qvCountedPointer<qvSpectralReflectanceModel> GetSpectralReflectanceModel() const;

    // Per-separation values; separation 0 is the paper row. An index above
    // NumSeps raises qvArgumentOutOfRangeException.
    void SetDotGain(double value, const uint32_t& sep);
    double GetDotGain(const uint32_t& sep) const;
    // A min dot of 1 or more raises qvArgumentInvalidException.
    void SetMinDot(double value, const uint32_t& sep);
    double GetMinDot(const uint32_t& sep) const;
    void SetMinDotBump(double value, const uint32_t& sep);
    double GetMinDotBump(const uint32_t& sep) const;
    void SetUseLinearChannelSpace(bool useLinearChannelSpace);
    bool GetUseLinearChannelSpace() const { return UseLinearChannelSpace; }
    bool IsMinDotBumpActive() const { return m_MinDotBumpActive; }
    void SetBaseN2Factor(double value);
    double GetBaseN2Factor() const { return BaseN2Factor; }
    // The weight of the side-by-side printing lies in [0, 1]: a value
    // outside is limited to it.
    void SetMisregistration(double value) { Misregistration = std::min(std::max(value, 0.0), 1.0); }
    double GetMisregistration() const { return Misregistration; }
    void SetScreenAngle(double value, const uint32_t& sep);
    void SetDotGainRGBCorr(const uint32_t& sep, uint32_t combination, const std::array<double, 3>& corr,
                           double center);
    std::array<double, 3> GetDotGainRGBCorr(const uint32_t& sep, uint32_t combination) const {
        return DotGainRGBCorr.at(sep).at(combination);
    }
    double GetDotGainRGBCorrCenter(const uint32_t& sep, uint32_t combination) const {
        return DotGainRGBCorrCenter.at(sep).at(combination);
    }
    void SetOriginalAscf(const qvCountedPointer<qvForwardModel>& model);
    qvCountedPointer<qvAscfModel> GetOriginalAscf() const { return OriginalAscf; }
    uint32_t GetNumSeps() const { return NumSeps; }
    uint32_t GetNumPermutations() const { return NumPermutations; }
    uint16_t GetMaxPermutationCode() const { return m_MaxPermutationCode; }
    std::vector<double> GetRGBChromaticities() const;
    const std::vector<bool>& GetKeepDim() const { return KeepDim; }
    void SetKeepDim(const std::vector<bool>& keep);
    const std::string& GetPaperBaseName() const { return PaperBaseName; }

    // Curves.
    void setKnots(CurveFamily& family, const std::vector<double>& x, const std::vector<double>& y,
                  uint32_t sep);
    double evaluateSplines(const CurveFamily& family, uint32_t sep, double x) const;
    void SetChannelCurves2(const std::vector<double>& x, const std::vector<double>& y, const uint32_t& sep);
    void SetCoarseCurve(const std::vector<double>& x, const std::vector<double>& y, const uint32_t& sep);
    void GetChannelCurveValues(std::vector<double>& in, std::vector<double>& out, const uint32_t& sep) const;
    void GetCoarseChannelCurveValues(std::vector<double>& in, std::vector<double>& out,
                                     const uint32_t& sep) const;
    bool InitializeLinearDeviceCoordSpace(bool buildCoarseChannelCurves);
    bool createInverseN2FactorCurves();
    void SetLinearSpaceInitialized(bool value) { m_LinearSpaceInitialized = value; }
    bool GetLinearSpaceInitialized() const { return m_LinearSpaceInitialized; }
    void InitializeKVP();
    void InitializeInverseLuts();

    // One separation's value of d through its curves, rescaled onto
    // [floor, 1], through its N2 tone curve and its parabolic dot gain g.
    double ApplyChannelCurves(qvDeviceCoord& d, uint32_t sep, double g, double floor) const;
    double ComputeCombinationWeight(const std::vector<double>& coverages, uint16_t code, uint32_t count,
                                    bool skipPairing, double misregistration) const;
    void ComputeEffectiveCoverages(const qvDeviceCoord& d, bool partial, uint32_t count,
                                   std::vector<double>& coverages);
    // Whether one of inks 1 to 4 shares its screen angle with one of inks 5
    // to count (the weights of such a pair are worked out together).
    bool ScreensPaired(uint32_t count) const;
    // The product of c or 1 - c over the first count inks for every
    // combination of them (bit i - 1 of the index set for ink i).
    void CombinationProducts(const std::vector<double>& c, uint32_t count);
    // The dot-gain cubic: 0 at 0 and 1, its extreme 1 at p.
    static double DotGainCubic(double p, double x);

    // Overprint colours.
    void ResetOverprintFlags();
    void InitializeOverprintRGB();
    void UpdatePaperXYZ();
    qvRGB CalculateMultiLayerR(uint16_t code) const;
    // x^e through the shared table for x in (0, 1] and e in [0, 5].
    static double POW(const double& x, const double& e);

    // Tint spectra.
    qvStdSpectrum GetSeparationTintSpectrum(double value, uint32_t sep);
    void SetSpectralChannelInterpolator(const std::vector<double>& nodes, const std::vector<qvStdSpectrum>& spectra,
                                        uint32_t sep);
    void GetSpectralChannelInterpolator(std::vector<double>& nodes, std::vector<qvStdSpectrum>& spectra,
                                        uint32_t sep) const;
    size_t GetNumSpectralChannelInterpolators() const { return MDHermiteInterpolatorSpectralChannel.size(); }

    // Multidimensional dot-gain correction.
    void SetEnableMDHermiteInterpolator(bool enable);
    bool GetEnableMDHermiteInterpolator() const { return EnableMDHermiteInterpolator; }
    bool HasMDDotGainGrids() const { return !MDHermiteInterpolator.IsEmpty(); }
    void SetMDDotGainInterp(uint32_t kind, uint32_t mode);
    uint32_t GetMDDotGainInterp() const { return MDDotGainInterp; }
    uint32_t GetMDDotGainInterpMode() const { return MDDotGainInterpMode; }
    void SetMDDotGainInterpKnotValue(const std::vector<uint32_t>& node, const std::vector<double>& values);
    void GetMDDotGainInterpKnotValue(const std::vector<uint32_t>& node, std::vector<double>& values);
    void InterpolateMDDotGain(const std::vector<double>& in, std::vector<double>& out);

    const std::vector<double>& GetLastCoverages() const { return m_Coverages; }
    const qvRGB& GetRGBSpace() const { return RGBchromaticities; }

private:
    void InitializeMembers();
    void CheckSep(uint32_t sep) const;
    void DeriveDiscontinuities();
    double DeviceTransform(uint32_t sep, double v, double g, double bump);
    double DeviceTransform(qvDeviceCoord& scratch, uint32_t sep, double v, double g, double bump) const;
    qvXYZ ToXYZ(const double* rgb) const;
    static void ResetFamily(CurveFamily& family, uint32_t rows, const std::vector<double>& knots);
    void ClearMDGrids();

    qvRGB RGBchromaticities;
    uint32_t version = kVersion;
    qvCountedPointer<qvSpectralReflectanceModel> SpectralReflectanceModel;
    qvSpectralConvert m_SpectralConvert;
    uint32_t NumSeps = 0;
    uint32_t NumPermutations = 1;
    uint32_t NumKnots = 8;
    uint32_t NumKnots2 = 8;
    uint32_t NumCoarseKnots = 3;
    uint32_t NumAdjustKnots = 21;
    double BaseN2Factor = 1.5;
    // Indexed by combination code: RGB and its N2 root, three values each.
    std::vector<std::array<double, 3>> m_MultiLayerR;
    std::vector<std::array<double, 3>> m_MultiLayerRN2;
    std::vector<bool> m_MultiLayerRValid;
    std::vector<double> DotGain;
    std::vector<double> MinDot;
    std::vector<double> MinDotBump;
    std::vector<double> ScreenAngles;
    std::string PaperBaseName;
    double Misregistration = 0.45;
    bool m_LinearCoordinatesEnabled = false;
    bool UseLinearChannelSpace = false;
    bool m_LinearSpaceInitialized = true;
    bool m_MinDotBumpActive = false;
    uint16_t m_MaxPermutationCode = 1;
    bool EnableMDHermiteInterpolator = false;
    CurveFamily m_ChannelCurves;
    CurveFamily m_ChannelCurves2;
    CurveFamily m_CoarseCurves;
    CurveFamily m_AdjustCurves;
    CurveFamily m_LinearSpaceCurves;
    CurveFamily m_CoarseChannelCurves;
    CurveFamily m_CoarseChannelCurvesInverse;
    CurveFamily m_InverseN2FactorCurves;
    CurveFamily m_InverseLuts;
    // [sep][combination][band] and [sep][combination].
    std::vector<std::vector<std::array<double, 3>>> DotGainRGBCorr;
    std::vector<std::vector<double>> DotGainRGBCorrCenter;
    std::vector<std::vector<double>> CurveValsIn, CurveValsOut, CurveValsIn2, CurveValsOut2;
    std::vector<std::vector<double>> CoarseCurveValsIn, CoarseCurveValsOut;
    std::vector<std::vector<double>> AdjustCurveValsIn, AdjustCurveValsOut;
    std::vector<std::vector<double>> m_InverseN2FactorValsIn, m_InverseN2FactorValsOut;
    qvCIELabConvert m_LabConvert;
    // Work fields of evaluation and curve building.
    qvDeviceCoord m_AdjustCoord;
    qvXYZ m_LastXYZ;
    qvDeviceCoord m_WorkCoord;
    qvDeviceCoord m_InputCoord;
    std::array<double, 3> m_LastRGB{};
    std::array<double, 3> m_SolidRGB{};
    std::array<double, 3> m_BandSums{};
    std::vector<double> m_Coverages;
    std::vector<double> m_CoverageWork;
    mutable std::vector<double> m_WeightCoverages;
    mutable std::vector<double> m_WeightWork;
    std::vector<double> m_GainWork;
    std::vector<double> m_CubicWork;
    std::vector<double> m_ProductWork;
    std::vector<double> m_CodeWeightWork;
    std::vector<double> m_MDWork;
    std::vector<double> m_MDOut;
    qvCountedPointer<qvMDHermiteInterpolator> MDHermiteInterpolator;
    qvCountedPointer<qvMDHermiteInterpolator> MD3ptHermiteInterpolator;
    std::vector<qvCountedPointer<qvMDHermiteInterpolator>> MDHermiteInterpolatorSpectralChannel;
    qvCountedPointer<qvMDLinearInterpolator> m_MDLinearInterpolator;
    qvCountedPointer<qvMDQuadraticInterp> m_MDQuadraticInterpolator;
    uint32_t MDDotGainInterp = 0;
    uint32_t MDDotGainInterpMode = 0;
    qvCountedPointer<qvAscfModel> OriginalAscf;
    std::vector<bool> KeepDim;
};
