// A printing process of n inks (1 to 15) as a stack of ink layers on paper:
// the paper, one solid per ink, the order in which the inks are laid down,
// per-ink spectral opacity and trap curves, per-overprint ink-film-thickness
// corrections and three per-ink adjustments. A prediction lays the present
// inks one by one over the paper with the Kubelka-Munk reflectance of a layer
// on a background. A plain value class saved under "srmx".
//
// Entries run from 0 (the paper) to n (the ink of device channel n); laydown
// positions from 1 (printed first) to n. Device masks count channel 1 as bit
// 0, overprint indices count channel 1 as the most significant of n bits.
//
// A prediction writes nothing into the model but reads all of it: a model
// changed on one thread must not be predicted from another. Give every worker
// its own Clone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qvSpectralReflectanceModel {
public:
    // "srmx"
    static constexpr uint32_t kClassCode = 0x73726D78u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxChannels = 15;

    // Default laydown order, neutral adjustments and default curves. A space
    // of other than 1 to 15 channels raises qvArgumentOutOfRangeException.
    explicit qvSpectralReflectanceModel(const qvDeviceSpace& space);
    // From an "srmx" dictionary; any fault raises qvFileFormatException (or
    // the nested object's own exception).
    explicit qvSpectralReflectanceModel(const qvDictionary& dictionary);
    // Copies everything, the original model into a copy of its own.
    qvSpectralReflectanceModel(const qvSpectralReflectanceModel& other);
    qvSpectralReflectanceModel& operator=(const qvSpectralReflectanceModel&) = delete;
    ~qvSpectralReflectanceModel();

    qvCountedPointer<qvSpectralReflectanceModel> Clone() const;
    void Save(qvDictionary& dictionary) const;

    uint32_t GetNumChannels() const { return numChannels; }
    qvDeviceSpace GetDeviceSpace() const { return m_DeviceSpace; }
    // Renames or re-kinds the channels of a space of the same channel count.
    void SetDeviceSpace(const qvDeviceSpace& space) { m_DeviceSpace = space; }

    // n + 1 entries: 0 first, then a permutation of 1 to n; anything else
    // raises qvArgumentInvalidException and changes nothing.
    void SetLaydownIndexToDevCoordIndex(const std::vector<uint32_t>& order);
    std::vector<uint32_t> GetLaydownIndexToDevCoordIndex() const { return m_LaydownIndexToDevCoordIndex; }

    qvCountedPointer<qvSpectralReflectanceModel> GetOriginalSpectralReflectanceModel() const {
        return m_OriginalModel;
    }
    // Keeps a copy of the given model, or of this model as it stands when the
    // pointer is empty.
    void SetOriginalSpectralReflectanceModel(const qvCountedPointer<qvSpectralReflectanceModel>& model);

    // Entry, channel (0 to n - 1) and overprint (0 to 2^n - 1) indices out of
    // range raise qvArgumentOutOfRangeException.
    qv1DHermiteInterpolator GetSpectralOpacityCurve(const uint32_t& entry) const;
    void SetSpectralOpacityCurve(const uint32_t& entry, const qv1DHermiteInterpolator& curve);
    qv1DHermiteInterpolator GetTrapCurve(const uint32_t& entry) const;
    void SetTrapCurve(const uint32_t& entry, const qv1DHermiteInterpolator& curve);
    qv1DHermiteInterpolator GetInkFilmThicknessCorrCurve(const uint32_t& channel,
                                                        const uint32_t& overprint) const;
    void SetInkFilmThicknessCorrCurve(const uint32_t& channel, const uint32_t& overprint,
                                      const qv1DHermiteInterpolator& curve);
    double GetDensityAdjust(const uint32_t& entry) const;
    void SetDensityAdjust(const uint32_t& entry, double value);
    // At least n + 1 values (else qvArgumentInvalidException); each is
    // clamped to [-0.9999, 0.9999].
    void GetTrapAdjust(std::vector<double>& values) const { values = m_TrapAdjust; }
    void SetTrapAdjust(const std::vector<double>& values);
    void GetOpacityAdjust(std::vector<double>& values) const { values = m_OpacityAdjust; }
    void SetOpacityAdjust(const std::vector<double>& values);
    void ResetAdjustments();

    // The paper and at least n solids (else qvArgumentInvalidException).
    void SetPrimarySpectra(const qvStdSpectrum& paper, const std::vector<qvStdSpectrum>& solids);
    // A new paper, the solids predicted over it with the present layers;
    // the adjustments are zeroed and the layers are not recomputed.
    void ChangePaperSpectrum(const qvStdSpectrum& paper);
    void Update();
    qvStdSpectrum GetAlphaSpectrum(const uint32_t& entry) const;
    const qvStdSpectrum& GetPrimarySpectrum(const uint32_t& entry) const;

    // The reflectance of the inks present in the coordinate (a component
    // above 1e-7 is present). A coordinate of fewer than n components raises
    // qvArgumentInvalidException. Allocates nothing.
    qvStdSpectrum ComputeSpectrum(const qvDeviceCoord& device) const;
    // The same for a presence mask: bit 0 the paper, bit c channel c.
    qvStdSpectrum ComputeLaydownSpectrum(uint16_t mask) const;
    qvStdSpectrum ComputeTrapSpectrum(const uint32_t& entry) const;
    qvStdSpectrum ComputeOpacitySpectrum(const uint32_t& entry) const;
    qvStdSpectrum ComputeAlphaSpectrum(const uint32_t& entry, const qvStdSpectrum& opacity) const;
    qvStdSpectrum ComputeInkFilmThicknessCorrSpectrum(const uint32_t& channel,
                                                      const uint32_t& overprint) const;
    // The Kubelka-Munk reflectance of a layer of opacity spectrum a (the
    // reflectance of an infinitely thick layer) and thickness term tau over a
    // background g. Where the quotient is undefined the background shows.
    static qvStdSpectrum ComputeLayerReflectance(const qvStdSpectrum& a, const qvStdSpectrum& g,
                                                 const qvStdSpectrum& tau);
    // The same at one wavelength.
    static double ComputeLayerReflectance(double a, double g, double tau);

    // Device mask to laydown mask and back (n bits each).
    uint32_t GetLaydownMask(uint32_t deviceMask) const { return m_DevMaskToLaydownMask[deviceMask]; }
    uint32_t GetDeviceMask(uint32_t laydownMask) const { return m_LaydownMaskToDevMask[laydownMask]; }
    uint32_t GetOverprintIndex(uint32_t deviceMask) const;

private:
    // A correction curve that differs from the flat zero one, with its
    // sampled spectrum; flat corrections are not stored.
    struct Correction {
        qv1DHermiteInterpolator curve;
        qvStdSpectrum spectrum;
    };

    void Allocate(uint32_t channels);
    void CheckEntry(uint32_t entry) const;
    void CheckCorrection(uint32_t channel, uint32_t overprint) const;
    static std::vector<double> Clamped(const std::vector<double>& values, size_t count);
    static qv1DHermiteInterpolator FlatCurve(uint32_t knots, double value);
    void ComputeEntry(uint32_t entry, const qvStdSpectrum& paper);
    void Load(const qvDictionary& dictionary);

    uint32_t numChannels = 0;
    qvStdSpectrum m_PaperSpectrum;
    std::vector<qvStdSpectrum> m_PrimarySpectra;
    std::vector<qv1DHermiteInterpolator> m_SpectralOpacityCurves;
    std::vector<qv1DHermiteInterpolator> m_TrapCurves;
    // [overprint * n + channel]; empty for the flat zero correction.
    std::vector<std::unique_ptr<Correction>> m_Corrections;
    qv1DHermiteInterpolator m_FlatCorrection;
    std::vector<uint32_t> m_LaydownIndexToDevCoordIndex;
    std::vector<double> m_DensityAdjust;
    std::vector<qvStdSpectrum> m_AlphaSpectra;
    std::vector<qvStdSpectrum> m_OpacitySpectra;
    std::vector<qvStdSpectrum> m_TrapSpectra;
    std::vector<double> m_TrapAdjust;
    std::vector<double> m_OpacityAdjust;
    double m_DefaultOpacityValue = 0.001;
    std::vector<uint32_t> m_DevCoordIndexToLaydownIndex;
    std::vector<uint32_t> m_DevMaskToLaydownMask;
    std::vector<uint32_t> m_LaydownMaskToDevMask;
    qvDeviceSpace m_DeviceSpace;
    uint32_t m_NumOpacityKnots = 9;
    uint32_t m_NumTrapKnots = 3;
    qvCountedPointer<qvSpectralReflectanceModel> m_OriginalModel;
};
