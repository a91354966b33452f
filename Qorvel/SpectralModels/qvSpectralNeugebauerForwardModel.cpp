/*
 * Predicts the spectrum of a halftone print by interpolating between the measured spectra of all
 * solid overprints, with a Yule-Nielsen exponent. The primaries, one for each of the 2^c corners
 * of the device cube, are corrected by their deltas, freed of the Saunderson surface reflection
 * and raised to 1/n by Update, which stores them as knots of m_InvN. EvaluatePhysicalSpectrum
 * interpolates those knots, raises the result to n and puts the surface reflection back. The
 * setters end in Update, because the knots are derived from the primaries, the deltas and the
 * n-factor and must follow them.
 */
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"

#include <algorithm>
#include <cmath>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvSpectralNeugebauerForwardModel);
QV_REGISTER_SUBCHANNEL_MODEL(qvSpectralNeugebauerForwardModel);

namespace {

void qvSpectralNeugebauerCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

// Lays the spectra end to end, so sample j of spectrum k stands at k * kNumSamples + j. Save
// writes this form and qvSpectralNeugebauerSpectra reverses it.
std::vector<double> qvSpectralNeugebauerFlatten(const std::vector<qvStdSpectrum>& spectra) {
    std::vector<double> values;
    values.reserve(spectra.size() * qvStdSpectrum::kNumSamples);
    for (const qvStdSpectrum& s : spectra) values.insert(values.end(), s.Data(), s.Data() + qvStdSpectrum::kNumSamples);
    return values;
}

std::vector<qvStdSpectrum> qvSpectralNeugebauerSpectra(const std::vector<double>& values) {
    // The division drops an incomplete last spectrum; Load checks the exact number of values
    // before it calls this.
    std::vector<qvStdSpectrum> spectra(values.size() / qvStdSpectrum::kNumSamples);
    for (size_t k = 0; k < spectra.size(); ++k) {
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            spectra[k][j] = values[k * qvStdSpectrum::kNumSamples + j];
        }
    }
    return spectra;
}

}  // namespace

qvSpectralNeugebauerForwardModel::qvSpectralNeugebauerForwardModel(const qvDeviceSpace& space)
    : qvForwardModel(space, qvConnectSpace::LabSpace) {
    const uint32_t c = GetNumChannels();
    // At least one channel is needed to span a grid. The upper limit matters because each further
    // channel doubles the number of primaries: 16 for four channels, 32 for five.
    if (c < 1) throw qvArgumentOutOfRangeException("Incorrect number of channels", QV_HERE);
    if (c > kMaxChannels) throw qvArgumentOutOfRangeException("Too many channels specified for grid", QV_HERE);
    const std::vector<qvStdSpectrum> ones(size_t{1} << c, qvStdSpectrum(1.0));
    // Both lists get their size here first, since SetPrimariesAndDeltas accepts only as many
    // spectra as the model already holds. The interpolator must also exist before that call, which
    // ends by setting its knots.
    m_Primaries = ones;
    m_Deltas = ones;
    InitializeInterpolator();
    SetPrimariesAndDeltas(ones, ones);
}

qvSpectralNeugebauerForwardModel::qvSpectralNeugebauerForwardModel(
    const qvSpectralNeugebauerForwardModel& other)
    : qvForwardModel(other),
      qvSpectralPhysicalForwardModel(other),
      m_NFactor(other.m_NFactor),
      m_Primaries(other.m_Primaries),
      m_Deltas(other.m_Deltas),
      m_InvN(other.m_InvN) {
    m_KeepReferenceSpectrum = true;
}

qvSpectralNeugebauerForwardModel::qvSpectralNeugebauerForwardModel(
    const qvSpectralNeugebauerForwardModel& source, const std::vector<bool>& keep)
    : qvForwardModel(source, keep), qvSpectralPhysicalForwardModel(source, keep), m_NFactor(source.m_NFactor) {
    const uint32_t sourceChannels = source.GetNumChannels();
    const uint32_t c = GetNumChannels();
    // Example: with four source channels, of which channels 0 and 2 are kept, k = 1 sets only the
    // second kept channel and reads source corner 2, k = 2 reads corner 8 and k = 3 reads corner
    // 10.
    for (uint32_t k = 0; k < (1u << c); ++k) {
        // The node of each kept channel, in order, from the bits of k (first
        // kept channel most significant); dropped channels at 0.
        uint32_t sourceCorner = 0;
        uint32_t next = 0;
        for (uint32_t i = 0; i < sourceChannels; ++i) {
            // Channels beyond the end of a short keep list count as dropped.
            if (i >= keep.size() || !keep[i]) continue;
            if (k & (1u << (c - 1 - next))) sourceCorner |= 1u << (sourceChannels - 1 - i);
            ++next;
        }
        m_Primaries.push_back(source.m_Primaries[sourceCorner]);
        m_Deltas.push_back(source.m_Deltas[sourceCorner]);
    }
    InitializeInterpolator();
    // The knots are computed afresh from the chosen primaries rather than cut out of the source's
    // grid. The lists passed are the members themselves, which the setter allows for.
    SetPrimariesAndDeltas(m_Primaries, m_Deltas);
}

qvSpectralNeugebauerForwardModel::qvSpectralNeugebauerForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {
    // The device space is empty until Load takes the real one from the stored base. If Load
    // refuses the dictionary, the exception leaves the constructor and no model comes into being.
    Load(dictionary);
}

qvSpectralNeugebauerForwardModel::~qvSpectralNeugebauerForwardModel() = default;

qvCountedPointer<qvForwardModel> qvSpectralNeugebauerForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvSpectralNeugebauerForwardModel(*this));
}

void qvSpectralNeugebauerForwardModel::InitializeInterpolator() {
    m_KeepReferenceSpectrum = true;
    // Starts from a new interpolator, so nothing of an earlier grid remains; the knots are filled
    // in later by Update.
    m_InvN = qvMDLinearInterpolator();
    m_InvN.Initialize(GetNumChannels(), qvStdSpectrum::kNumSamples);
    ForgetReferenceSpectrum();
}

void qvSpectralNeugebauerForwardModel::SetPrimariesAndDeltas(const std::vector<qvStdSpectrum>& primaries,
                                                             const std::vector<qvStdSpectrum>& deltas) {
    // The count is fixed by the channels, so a list of another length is refused before anything
    // is changed.
    if (primaries.size() != m_Primaries.size() || deltas.size() != primaries.size() ||
        deltas.size() != m_Deltas.size()) {
        throw qvArgumentInvalidException("Incorrect number of Neugebauer primaries", QV_HERE);
    }
    // SetPrimaries, SetPrimaryDeltas and ResetPrimaryDeltas pass one of the members back in, and
    // such a list is not copied onto itself.
    if (&primaries != &m_Primaries) m_Primaries = primaries;
    for (qvStdSpectrum& s : m_Primaries) {
        // The lower limit keeps each sample above zero, so paper given as all zeros still has a
        // positive sum and passes the test at the head of Update. The deltas are stored without
        // limits.
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) s[j] = std::clamp(s[j], 1e-6, 2.0);
    }
    if (&deltas != &m_Deltas) m_Deltas = deltas;
    // Primary 0 is the corner with all channels at 0, the bare paper. Its limited and corrected
    // spectrum sets the white, so this line must follow both assignments.
    m_MediaWhite = m_SpectralConvert.SpectralToXYZ(ApplySpectralCorrection(m_Primaries[0], m_Deltas[0]));
    Update();
}

void qvSpectralNeugebauerForwardModel::SetPrimaries(const std::vector<qvStdSpectrum>& primaries) {
    SetPrimariesAndDeltas(primaries, m_Deltas);
}

void qvSpectralNeugebauerForwardModel::SetPrimaryDeltas(const std::vector<qvStdSpectrum>& deltas) {
    SetPrimariesAndDeltas(m_Primaries, deltas);
}

void qvSpectralNeugebauerForwardModel::ResetPrimaryDeltas() {
    const std::vector<qvStdSpectrum> ones(m_Deltas.size(), qvStdSpectrum(1.0));
    SetPrimariesAndDeltas(m_Primaries, ones);
}

void qvSpectralNeugebauerForwardModel::SetNFactor(double n) {
    // The same range is demanded by Load, so a model saved after this call can be read again; a
    // request for 100 is stored as 50.
    m_NFactor = std::clamp(n, 0.5, 50.0);
    Update();
}

void qvSpectralNeugebauerForwardModel::Update() {
    // Without a paper spectrum of positive sum the old knots stay as they are. The negated form
    // also catches a sum that is not a number.
    if (m_Primaries.empty() || !(m_Primaries[0].Sum() > 0.0)) return;
    const double e = 1.0 / m_NFactor;
    std::vector<double> knots;
    knots.reserve(m_Primaries.size() * qvStdSpectrum::kNumSamples);
    for (size_t k = 0; k < m_Primaries.size(); ++k) {
        // The surface reflection is removed before the power is taken, in the reverse of the order
        // used in EvaluatePhysicalSpectrum. The correction reads its coefficients from this model,
        // so new coefficients reach the knots only through another Update.
        const qvStdSpectrum internal =
            qvRemoveSaundersonCorrection(*this, ApplySpectralCorrection(m_Primaries[k], m_Deltas[k]));
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) knots.push_back(std::pow(internal[j], e));
    }
    m_InvN.SetKnotValues(knots);
    ForgetReferenceSpectrum();
}

qvStdSpectrum qvSpectralNeugebauerForwardModel::EvaluatePhysicalSpectrum(const qvDeviceCoord& effective) {
    // The interpolator gets a bare pointer without a length, so the number of channels must be
    // checked here.
    if (effective.GetNumChannels() != m_InvN.GetGrid().GetNumChannels()) {
        throw qvArgumentOutOfRangeException("Incorrect number of channels", QV_HERE);
    }
    m_InvN.Interpolate(effective.Data(), m_WorkValues.Data());
    // Example with n = 2: internal reflectances 0.81 for paper and 0.25 for a solid have the knots
    // 0.9 and 0.5. Half coverage interpolates to 0.7, and squaring gives 0.49, darker than the
    // plain average of 0.53.
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) m_WorkValues[j] = std::pow(m_WorkValues[j], m_NFactor);
    return qvApplySaundersonCorrection(*this, m_WorkValues);
}

void qvSpectralNeugebauerForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // A failed lookup leaves 0 in both numbers. A missing id then fails the class test below,
    // while a missing version counts as version 0 and is accepted.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version > kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* invN = nullptr;
    const std::vector<double>* primaries = nullptr;
    const std::vector<double>* deltas = nullptr;
    double n = 0.0;
    if (dictionary.GetDictionary("base", base) != 0 || dictionary.GetDictionary("invN", invN) != 0 ||
        dictionary.GetDoubleList("neugPri", primaries) != 0 ||
        dictionary.GetDoubleList("neugPriDeltas", deltas) != 0 || dictionary.GetDouble("nfactor", n) != 0 ||
        base == nullptr || invN == nullptr || primaries == nullptr || deltas == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    // An n-factor that SetNFactor could not have stored is refused.
    if (!std::isfinite(n) || n < 0.5 || n > 50.0) throw qvFileFormatException("", QV_HERE);
    // The base comes first because it supplies the channel count on which the size checks below
    // depend.
    qvSpectralPhysicalForwardModel::Load(*base);
    const uint32_t c = GetNumChannels();
    if (c < 1 || c > kMaxChannels) throw qvFileFormatException("", QV_HERE);
    const size_t values = (size_t{1} << c) * qvStdSpectrum::kNumSamples;
    if (primaries->size() != values || deltas->size() != values) throw qvFileFormatException("", QV_HERE);
    // The stored grid is read into a local object, and this class's own members are assigned only
    // after the last check has passed.
    qvMDLinearInterpolator interpolator(c, qvStdSpectrum::kNumSamples);
    interpolator.Load(*invN);
    // The knots must be the c-channel grid of the primaries.
    const qvGridIndices& grid = interpolator.GetGrid();
    bool fits = grid.GetNumChannels() == c && interpolator.GetNumOutChannels() == qvStdSpectrum::kNumSamples &&
                interpolator.GetKnotValues().size() == values;
    // The total number of knots does not prove the shape: for two channels, a grid of 4 by 1 nodes
    // has as many as one of 2 by 2. Each channel must therefore have exactly two nodes.
    for (uint32_t i = 0; fits && i < c; ++i) fits = grid.GetChannelGridSpec(i).size() == 2;
    if (!fits) throw qvFileFormatException("", QV_HERE);
    m_NFactor = n;
    m_Primaries = qvSpectralNeugebauerSpectra(*primaries);
    m_Deltas = qvSpectralNeugebauerSpectra(*deltas);
    // The knots are taken as stored and Update is not run, so the loaded model interpolates the
    // same values as the saved one.
    m_InvN = interpolator;
    m_WorkValues = qvStdSpectrum();
    m_KeepReferenceSpectrum = true;
    ForgetReferenceSpectrum();
}

void qvSpectralNeugebauerForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary invN;
    // The base goes into a dictionary of its own, where its id and version cannot collide with the
    // ones written here. Any entry that cannot be added raises an exception with its status.
    qvSpectralPhysicalForwardModel::Save(base);
    m_InvN.Save(invN);
    qvSpectralNeugebauerCheck(dictionary.AddUInt32("id", kClassCode));
    qvSpectralNeugebauerCheck(dictionary.AddUInt32("version", kVersion));
    qvSpectralNeugebauerCheck(dictionary.AddDictionary("base", base));
    qvSpectralNeugebauerCheck(dictionary.AddDouble("nfactor", m_NFactor, true));
    qvSpectralNeugebauerCheck(dictionary.AddDictionary("invN", invN));
    qvSpectralNeugebauerCheck(dictionary.AddDoubleList("neugPri", qvSpectralNeugebauerFlatten(m_Primaries), true));
    qvSpectralNeugebauerCheck(
        dictionary.AddDoubleList("neugPriDeltas", qvSpectralNeugebauerFlatten(m_Deltas), true));
}
