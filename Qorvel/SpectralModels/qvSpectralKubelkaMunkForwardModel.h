// A physical printing model that treats every ink as a transparent absorbing
// layer on the paper (Kubelka-Munk without scattering): the paper and one
// solid per channel, with their surface reflection removed, give each ink's
// absorption; overprint coefficients say how much one ink's presence reduces
// the effective amount of another.
#pragma once

#include <vector>

#include "SpectralModels/qvSpectralPhysicalForwardModel.h"

class qvSpectralKubelkaMunkForwardModel : public qvSpectralPhysicalForwardModel {
public:
    // "fmsk"
    static constexpr uint32_t kClassCode = 0x666D736Bu;
    static constexpr uint32_t kVersion = 1;

    // No primaries yet: both predictions give 36 zeros until SetPrimaries.
    explicit qvSpectralKubelkaMunkForwardModel(const qvDeviceSpace& space);
    qvSpectralKubelkaMunkForwardModel(const qvSpectralKubelkaMunkForwardModel& other);
    // Keeps the flagged channels; a three-value overprint form is expanded
    // to the source's full matrix first.
    qvSpectralKubelkaMunkForwardModel(const qvSpectralKubelkaMunkForwardModel& source,
                                      const std::vector<bool>& keep);
    explicit qvSpectralKubelkaMunkForwardModel(const qvDictionary& dictionary);
    ~qvSpectralKubelkaMunkForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // The paper and one solid per channel (clamped into [1e-6, 2]); sets the
    // media white and prepares the model. Another solid count raises
    // qvArgumentInvalidException.
    void SetPrimaries(const qvStdSpectrum& paper, const std::vector<qvStdSpectrum>& solids);
    // Recomputes the internal paper and the absorptions from the paper, the
    // solids and the Saunderson coefficients.
    void Update() override;
    qvStdSpectrum EvaluatePhysicalSpectrum(const qvDeviceCoord& amounts) override;
    // One channel alone at an amount; no overprint coefficient enters.
    qvStdSpectrum EvaluateChannelSpectrum(uint32_t channel, double amount) override;

    // The n x n matrix of an overprint list: a copy of n x n values, or the
    // expansion of the compact form (common, effect of channel 3 on the
    // others, effect of the others on channel 3; the diagonal 0).
    static void ExpandOverprints(const std::vector<double>& overprints, uint32_t n,
                                 std::vector<double>& matrix);

    qvStdSpectrum m_Paper;
    std::vector<qvStdSpectrum> m_Solids;
    // n x n row-major (entry i*n + j: how much channel j reduces channel i)
    // or the three-value compact form.
    std::vector<double> m_Overprints;
    qvStdSpectrum m_PaperInternal;
    std::vector<qvStdSpectrum> m_Absorption;

private:
    std::vector<double> m_Matrix;
    std::vector<double> m_Amounts;
};
