/*
 * Predicts a print spectrum by adding up the absorption of each colorant, scaled by its amount,
 * and attenuating the paper by the exponential of the sum. SetPrimaries stores paper and solids,
 * and Update derives from them the internal paper spectrum and one absorption spectrum per
 * channel, which both evaluation methods read. Update uses the current Saunderson coefficients, so
 * the derived spectra are valid only for those. Evaluation writes to scratch members, so one
 * object serves one thread at a time.
 */
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"

#include <cmath>

#include "ColorSpaces/qvColorPersistence.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

QV_REGISTER_FORWARD_MODEL(qvSpectralKubelkaMunkForwardModel);
QV_REGISTER_SUBCHANNEL_MODEL(qvSpectralKubelkaMunkForwardModel);

namespace {

// The lower bound keeps zero out of the spectra that Update later divides and takes logarithms of.
double qvKubelkaMunkClamp(double v) { return v < 1e-6 ? 1e-6 : (v > 2.0 ? 2.0 : v); }

void qvKubelkaMunkClamp(qvStdSpectrum& s) {
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) s[i] = qvKubelkaMunkClamp(s[i]);
}

}  // namespace

// Zero overprint entries mean that no colorant reduces another; each amount then passes through
// unchanged.
qvSpectralKubelkaMunkForwardModel::qvSpectralKubelkaMunkForwardModel(const qvDeviceSpace& space)
    : qvForwardModel(space, qvConnectSpace::LabSpace),
      m_Overprints(static_cast<size_t>(space.GetNumChannels()) * space.GetNumChannels(), 0.0) {
    m_KeepReferenceSpectrum = true;
}

// The derived spectra are copied with the primaries, so the copy can evaluate without a call to
// Update.
qvSpectralKubelkaMunkForwardModel::qvSpectralKubelkaMunkForwardModel(
    const qvSpectralKubelkaMunkForwardModel& other)
    : qvForwardModel(other),
      qvSpectralPhysicalForwardModel(other),
      m_Paper(other.m_Paper),
      m_Solids(other.m_Solids),
      m_Overprints(other.m_Overprints),
      m_PaperInternal(other.m_PaperInternal),
      m_Absorption(other.m_Absorption),
      m_Matrix(other.m_Matrix),
      m_Amounts(other.m_Amounts) {
    m_KeepReferenceSpectrum = true;
}

// Makes a model of the kept channels only; channels past the end of the keep list are dropped.
// Absorption depends on the paper and the channel's own solid alone, so the kept spectra stay
// valid and Update is not needed.
qvSpectralKubelkaMunkForwardModel::qvSpectralKubelkaMunkForwardModel(
    const qvSpectralKubelkaMunkForwardModel& source, const std::vector<bool>& keep)
    : qvForwardModel(source, keep),
      qvSpectralPhysicalForwardModel(source, keep),
      m_Paper(source.m_Paper),
      m_PaperInternal(source.m_PaperInternal) {
    m_KeepReferenceSpectrum = true;
    const uint32_t n = source.GetNumChannels();
    std::vector<double> matrix;
    // The short form of three values refers to channel 3 by position, and dropping a channel
    // before it would shift that position. The full matrix is therefore made first and then loses
    // rows and columns: keeping three of four channels leaves nine entries.
    ExpandOverprints(source.m_Overprints, n, matrix);
    for (uint32_t c = 0; c < n && c < keep.size(); ++c) {
        if (!keep[c]) continue;
        if (c < source.m_Solids.size()) m_Solids.push_back(source.m_Solids[c]);
        if (c < source.m_Absorption.size()) m_Absorption.push_back(source.m_Absorption[c]);
    }
    for (uint32_t i = 0; i < n && i < keep.size(); ++i) {
        if (!keep[i]) continue;
        for (uint32_t j = 0; j < n && j < keep.size(); ++j) {
            if (keep[j]) m_Overprints.push_back(matrix[static_cast<size_t>(i) * n + j]);
        }
    }
}

qvSpectralKubelkaMunkForwardModel::qvSpectralKubelkaMunkForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {
    m_KeepReferenceSpectrum = true;
    qvSpectralKubelkaMunkForwardModel::Load(dictionary);
}

qvSpectralKubelkaMunkForwardModel::~qvSpectralKubelkaMunkForwardModel() = default;

qvCountedPointer<qvForwardModel> qvSpectralKubelkaMunkForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvSpectralKubelkaMunkForwardModel(*this));
}

// Entry (i, j) tells how strongly amount j reduces amount i. A list of three values is a short
// form, which cannot be confused with a full matrix because 3 is not a square.
void qvSpectralKubelkaMunkForwardModel::ExpandOverprints(const std::vector<double>& overprints,
                                                         uint32_t n, std::vector<double>& matrix) {
    const size_t count = static_cast<size_t>(n) * n;
    if (overprints.size() != 3) {
        // A full list is taken as it is, padded with zeros or cut to n * n entries.
        matrix.assign(overprints.begin(), overprints.end());
        matrix.resize(count, 0.0);
        return;
    }
    // Example with four channels and the values 0.1, 0.2, 0.3: row 0 becomes 0, 0.1, 0.1, 0.2 and
    // row 3 becomes 0.3, 0.3, 0.3, 0. Below four channels only the first value is used.
    matrix.assign(count, overprints[0]);
    if (n >= 4) {
        for (uint32_t r = 0; r < n; ++r) {
            matrix[static_cast<size_t>(r) * n + 3] = overprints[1];
            matrix[static_cast<size_t>(3) * n + r] = overprints[2];
        }
    }
    // Comes last because the fills above also write the diagonal, which would make a colorant
    // reduce itself.
    for (uint32_t i = 0; i < n; ++i) matrix[static_cast<size_t>(i) * n + i] = 0.0;
}

void qvSpectralKubelkaMunkForwardModel::SetPrimaries(const qvStdSpectrum& paper,
                                                     const std::vector<qvStdSpectrum>& solids) {
    // Checked before anything is stored, so a wrong number of solids leaves the model as it was.
    if (solids.size() != GetNumChannels()) {
        throw qvArgumentInvalidException("Incorrect specification of primaries", QV_HERE);
    }
    m_Paper = paper;
    qvKubelkaMunkClamp(m_Paper);
    m_Solids = solids;
    for (qvStdSpectrum& s : m_Solids) qvKubelkaMunkClamp(s);
    m_MediaWhite = m_SpectralConvert.SpectralToXYZ(m_Paper);
    Update();
}

void qvSpectralKubelkaMunkForwardModel::Update() {
    const uint32_t n = GetNumChannels();
    if (m_Solids.size() != n) throw qvArgumentOutOfRangeException("", QV_HERE);
    // The paper prediction, the base's reference, follows the primaries.
    ForgetReferenceSpectrum();
    m_Absorption.clear();
    // Must precede the loop, which divides each solid by this spectrum.
    m_PaperInternal = qvRemoveSaundersonCorrection(*this, m_Paper);
    for (const qvStdSpectrum& solid : m_Solids) {
        const qvStdSpectrum s = qvRemoveSaundersonCorrection(*this, solid);
        qvStdSpectrum k;
        for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
            // Chosen so that amount 1 gives the solid back. With paper 0.8 and solid 0.2 the ratio
            // is 0.25 and k is 0.693; exp(-2 * 0.693) is 0.25, and 0.8 * 0.25 is 0.2 again. Amount
            // 0.5 gives 0.4.
            k[i] = -0.5 * std::log(s[i] / m_PaperInternal[i]);
        }
        m_Absorption.push_back(k);
    }
    // Reserved here so that the evaluations, which refill both vectors each time, need not
    // allocate.
    m_Matrix.reserve(static_cast<size_t>(n) * n);
    m_Amounts.reserve(n);
}

qvStdSpectrum qvSpectralKubelkaMunkForwardModel::EvaluatePhysicalSpectrum(const qvDeviceCoord& a) {
    qvStdSpectrum result;
    // Without primaries the result is a default spectrum, not an exception.
    if (m_Solids.empty() || m_Absorption.size() != m_Solids.size()) return result;
    const uint32_t n = static_cast<uint32_t>(m_Absorption.size());
    ExpandOverprints(m_Overprints, n, m_Matrix);
    m_Amounts.resize(n);
    // Channels the coordinate does not have count as 0.
    for (uint32_t i = 0; i < n; ++i) m_Amounts[i] = i < a.GetNumChannels() ? a[i] : 0.0;
    // In place and in order: an amount already reduced reduces the later ones.
    for (uint32_t i = 0; i < n; ++i) {
        const double* row = m_Matrix.data() + static_cast<size_t>(i) * n;
        // Example with amounts 1 and 1, entry (0, 1) 0.2 and entry (1, 0) 0.1: the first becomes
        // 0.8, then the second 1 - 0.1 * 0.8 = 0.92. Another channel order would give other
        // results.
        for (uint32_t j = 0; j < n; ++j) m_Amounts[i] *= 1.0 - row[j] * m_Amounts[j];
    }
    qvStdSpectrum absorption;
    for (uint32_t c = 0; c < n; ++c) {
        const double amount = m_Amounts[c];
        if (amount == 0.0) continue;
        const qvStdSpectrum& k = m_Absorption[c];
        for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) absorption[i] += amount * k[i];
    }
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        // Absorptions add, so attenuations multiply: two colorants that pass 0.5 and 0.25 of the
        // light together pass 0.125.
        result[i] = m_PaperInternal[i] * std::exp(-2.0 * absorption[i]);
    }
    result = qvApplySaundersonCorrection(*this, result);
    qvKubelkaMunkClamp(result);
    return result;
}

// The spectrum of one colorant alone on paper. The overprint matrix plays no part, and the amount
// is used as given, without a range check. A wrong channel number raises an exception even when no
// primaries are set.
qvStdSpectrum qvSpectralKubelkaMunkForwardModel::EvaluateChannelSpectrum(uint32_t channel,
                                                                         double amount) {
    qvStdSpectrum result;
    if (channel >= GetNumChannels()) {
        throw qvArgumentOutOfRangeException("Incorrect channel number", QV_HERE);
    }
    if (m_Solids.empty() || channel >= m_Absorption.size()) return result;
    const qvStdSpectrum& k = m_Absorption[channel];
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        result[i] = m_PaperInternal[i] * std::exp(-2.0 * amount * k[i]);
    }
    result = qvApplySaundersonCorrection(*this, result);
    qvKubelkaMunkClamp(result);
    return result;
}

void qvSpectralKubelkaMunkForwardModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* paper = nullptr;
    const std::vector<double>* overprints = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("paper", paper) != 0 || paper == nullptr ||
        dictionary.GetDoubleList("overprints", overprints) != 0 || overprints == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    const std::vector<double> coefficients = *overprints;
    // Tested before the base is loaded, so a list with an infinite or NaN value is refused before
    // the model changes.
    for (double v : coefficients) {
        if (!std::isfinite(v)) throw qvFileFormatException("", QV_HERE);
    }
    qvSpectralPhysicalForwardModel::Load(*base);
    const uint32_t n = GetNumChannels();
    // The list's own length bounds the matrix: nothing is made for a
    // channel count the file does not back with data.
    if (coefficients.size() != 3 && coefficients.size() != static_cast<size_t>(n) * n) {
        throw qvFileFormatException("", QV_HERE);
    }
    m_Overprints.assign(static_cast<size_t>(n) * n, 0.0);
    const qvStdSpectrum paperSpectrum(*paper);
    std::vector<qvStdSpectrum> solids;
    for (uint32_t c = 0; c < n; ++c) {
        const qvDictionary* solid = nullptr;
        // Every channel needs its entry, solid0 to solid3 for four channels; the first one absent
        // ends the load.
        if (dictionary.GetDictionary(qvFormatString("solid%d", static_cast<int>(c)), solid) != 0 ||
            solid == nullptr) {
            throw qvFileFormatException("", QV_HERE);
        }
        solids.emplace_back(*solid);
    }
    // Rebuilds the absorption spectra and the media white, which is why Save stores only the paper
    // and the solids.
    SetPrimaries(paperSpectrum, solids);
    m_Overprints = coefficients;
}

void qvSpectralKubelkaMunkForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary paper;
    qvSpectralPhysicalForwardModel::Save(base);
    m_Paper.Save(paper);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    // The first failure stops all later writes, the loop over the solids included, and its status
    // code is the one thrown at the end.
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("paper", paper);
    // Written in the form held, three values or the full matrix; Load accepts both.
    if (status == 0) status = dictionary.AddDoubleList("overprints", m_Overprints, true);
    for (size_t c = 0; status == 0 && c < m_Solids.size(); ++c) {
        qvDictionary solid;
        m_Solids[c].Save(solid);
        status = dictionary.AddDictionary(qvFormatString("solid%d", static_cast<int>(c)), solid);
    }
    if (status != 0) throw qvException(status, QV_HERE);
}
