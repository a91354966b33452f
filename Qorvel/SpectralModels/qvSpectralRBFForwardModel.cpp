/*
 * Fits and evaluates a radial basis interpolator on linearised reflectance spectra. Initialize
 * turns the measured spectra into the interpolation domain, fits, and then evaluates its own fit
 * to find the white. EvaluateSpectrum goes the opposite way back to reflectance, and the Lab and
 * XYZ calls convert its result. Fit and evaluation share m_NFactor and m_SaundCoeff, so an
 * interpolator is valid only with the values it was fitted with; Save and Load therefore keep them
 * together.
 */
#include "SpectralModels/qvSpectralRBFForwardModel.h"

#include <cmath>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvSpectralRBFForwardModel);

namespace {

constexpr uint32_t qvSpectralRBFSamples = qvStdSpectrum::kNumSamples;
// The interpolator's ridge term and radius.
constexpr double qvSpectralRBFRidge = 1e-5;
constexpr double qvSpectralRBFScale = 1e-6;

// The dictionary calls return 0 for success; Save raises whatever else they return, whereas Load
// turns failed lookups into file format errors.
void qvSpectralRBFCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void qvSpectralRBFNotReady() {
    throw qvNotSupportedException("Object incorrectly initialized", QV_HERE);
}

}  // namespace

qvSpectralRBFForwardModel::qvSpectralRBFForwardModel(const qvDeviceSpace& space, const double& nFactor)
    : qvForwardModel(space, qvConnectSpace::LabSpace), m_NFactor(nFactor) {
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
    if (!(nFactor >= kMinNFactor && nFactor <= kMaxNFactor)) {
        throw qvArgumentOutOfRangeException("Specified N Factor is out of range", QV_HERE);
    }
    m_RBF = qvCountedPointer<qvMDRadialBasisFunction>(new qvMDRadialBasisFunction());
    m_SaundCoeff = {0.0, 0.04, 0.6};
    const uint32_t channels = GetNumChannels();
    m_WhiteDeviceCoord = qvDeviceCoord(channels);
    const double white = space == qvDeviceSpace::RGBSpace ? 1.0 : 0.0;
    for (uint32_t c = 0; c < channels; ++c) m_WhiteDeviceCoord[c] = white;
}

// qvForwardModel is a virtual base, so the most derived class has to pass the source on to it
// itself. The interpolator is copied as an object rather than shared, so fitting a clone again
// leaves its source alone.
qvSpectralRBFForwardModel::qvSpectralRBFForwardModel(const qvSpectralRBFForwardModel& other)
    : qvForwardModel(other),
      qvSpectralForwardModel(other),
      m_NFactor(other.m_NFactor),
      m_WhiteDeviceCoord(other.m_WhiteDeviceCoord),
      m_SaundCoeff(other.m_SaundCoeff) {
    if (other.m_RBF.IsEmpty()) throw qvNullPointerException(QV_HERE);
    m_RBF = qvCountedPointer<qvMDRadialBasisFunction>(new qvMDRadialBasisFunction(*other.m_RBF));
}

qvSpectralRBFForwardModel::qvSpectralRBFForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace), m_SaundCoeff(3, 0.0) {
    Load(dictionary);
}

qvSpectralRBFForwardModel::~qvSpectralRBFForwardModel() = default;

qvCountedPointer<qvForwardModel> qvSpectralRBFForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvSpectralRBFForwardModel(*this));
}

const qvMDRadialBasisFunction& qvSpectralRBFForwardModel::Interpolator() const {
    if (m_RBF.IsEmpty()) qvSpectralRBFNotReady();
    return *m_RBF;
}

// Solves r = S * i / (1 - k2 * i) for the internal value i, with r the reflectance less k0 and S =
// (1 - k1) * (1 - k2). With the constructor's coefficients S is 0.96 * 0.4 = 0.384, and a measured
// 0.5 gives 0.5 / (0.384 + 0.3), about 0.731.
qvStdSpectrum qvSpectralRBFForwardModel::RemoveSaunderson(const std::vector<double>& k,
                                                          const qvStdSpectrum& measured) {
    const double surface = (1.0 - k[1]) * (1.0 - k[2]);
    qvStdSpectrum internal;
    for (uint32_t j = 0; j < qvSpectralRBFSamples; ++j) {
        const double r = measured[j] - k[0];
        internal[j] = r / (surface + k[2] * r);
    }
    return internal;
}

// Inverts RemoveSaunderson for the same coefficients: 0.731 returns 0.281 / 0.561, about 0.5. The
// denominator must stay above 0, which for k2 = 0.6 means internal values below about 1.67.
qvStdSpectrum qvSpectralRBFForwardModel::ApplySaunderson(const std::vector<double>& k,
                                                         const qvStdSpectrum& internal) {
    const double surface = (1.0 - k[1]) * (1.0 - k[2]);
    qvStdSpectrum measured;
    for (uint32_t j = 0; j < qvSpectralRBFSamples; ++j) {
        measured[j] = k[0] + surface * internal[j] / (1.0 - k[2] * internal[j]);
    }
    return measured;
}

void qvSpectralRBFForwardModel::Initialize(const std::vector<qvDeviceCoord>& coords,
                                           const std::vector<qvStdSpectrum>& spectra) {
    const uint32_t channels = GetNumChannels();
    if (coords.empty() || coords.size() != spectra.size() || coords.front().GetNumChannels() != channels) {
        throw qvArgumentInvalidException("Inconsistent initialization data specified", QV_HERE);
    }
    if (m_RBF.IsEmpty()) qvSpectralRBFNotReady();
    m_RBF->SetLambda(qvSpectralRBFRidge);
    m_RBF->SetBasisFunction(qvMDRadialBasisFunction::kCubic, qvSpectralRBFScale);
    std::vector<std::vector<double>> inputs;
    std::vector<std::vector<double>> outputs;
    inputs.reserve(coords.size());
    outputs.reserve(spectra.size());
    // With n = 2 the samples are fitted as square roots: an internal 0.25 goes in as 0.5, and
    // EvaluateSpectrum squares it again.
    const double e = 1.0 / m_NFactor;
    for (size_t i = 0; i < coords.size(); ++i) {
        inputs.push_back(coords[i].GetCoords());
        const qvStdSpectrum internal = RemoveSaunderson(m_SaundCoeff, spectra[i]);
        std::vector<double> row(qvSpectralRBFSamples);
        for (uint32_t j = 0; j < qvSpectralRBFSamples; ++j) row[j] = std::pow(internal[j], e);
        outputs.push_back(std::move(row));
    }
    m_RBF->Fit(inputs, outputs);

    // The white is decided by the fitted model, not by the device space: all ones is full ink in
    // an ink space but white in RGB. This must follow the fit, since EvaluateXYZ reads the
    // interpolator.
    qvDeviceCoord zeros(channels);
    qvDeviceCoord ones(channels);
    for (uint32_t c = 0; c < channels; ++c) ones[c] = 1.0;
    qvXYZ dark;
    qvXYZ bright;
    EvaluateXYZ(zeros, dark);
    EvaluateXYZ(ones, bright);
    // The all-ones value wins a tie.
    if (dark.y > bright.y) {
        m_WhiteDeviceCoord = zeros;
        m_MediaWhite = dark;
    } else {
        m_WhiteDeviceCoord = ones;
        m_MediaWhite = bright;
    }
}

bool qvSpectralRBFForwardModel::EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) {
    const qvMDRadialBasisFunction& rbf = Interpolator();
    // The interpolator's output goes straight into a spectrum on the stack: no
    // buffer of the model is written.
    qvStdSpectrum internal;
    // An interpolator of another output count is refused there.
    rbf.Evaluate(device.Data(), device.GetNumChannels(), internal.Data(), qvSpectralRBFSamples);
    // Undoes the steps of Initialize in reverse order, the power first and the surface correction
    // second; swapped, the measured patches would not be reproduced.
    for (uint32_t j = 0; j < qvSpectralRBFSamples; ++j) internal[j] = std::pow(internal[j], m_NFactor);
    spectrum = ApplySaunderson(m_SaundCoeff, internal);
    return true;
}

bool qvSpectralRBFForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    qvStdSpectrum spectrum;
    const bool ok = EvaluateSpectrum(device, spectrum);
    lab = m_SpectralConvert.ConvertToLab(spectrum);
    return ok;
}

bool qvSpectralRBFForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    qvStdSpectrum spectrum;
    const bool ok = EvaluateSpectrum(device, spectrum);
    xyz = m_SpectralConvert.ConvertToXYZ(spectrum);
    return ok;
}

void qvSpectralRBFForwardModel::Save(qvDictionary& dictionary) const {
    // Fetched first, so a model without an interpolator throws before the caller's dictionary has
    // received an entry.
    const qvMDRadialBasisFunction& rbf = Interpolator();
    qvDictionary base;
    qvDictionary white;
    qvDictionary nested;
    qvSpectralForwardModel::Save(base);
    m_WhiteDeviceCoord.Save(white);
    rbf.Save(nested);
    qvSpectralRBFCheck(dictionary.AddUInt32("id", kClassCode));
    qvSpectralRBFCheck(dictionary.AddUInt32("version", kVersion));
    qvSpectralRBFCheck(dictionary.AddDictionary("base", base));
    qvSpectralRBFCheck(dictionary.AddDictionary("whiteDeviceCoord", white));
    qvSpectralRBFCheck(dictionary.AddDictionary("rbf", nested));
    qvSpectralRBFCheck(dictionary.AddDouble("nfactor", m_NFactor, true));
    qvSpectralRBFCheck(dictionary.AddDoubleList("saundCoeff", m_SaundCoeff, true));
}

void qvSpectralRBFForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // A missing id becomes 0 and fails the class test, but a missing version counts as 0 and is
    // accepted.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version > kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* white = nullptr;
    const qvDictionary* nested = nullptr;
    const std::vector<double>* coefficients = nullptr;
    double n = 0.0;
    // These entries are looked up before a member is written, so a file lacking one of them leaves
    // the model as it was.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("whiteDeviceCoord", white) != 0 || white == nullptr ||
        dictionary.GetDictionary("rbf", nested) != 0 || nested == nullptr ||
        dictionary.GetDouble("nfactor", n) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Evaluation raises to n and the linearisation to 1/n: a file's n is held
    // to the constructor's range.
    if (!(n >= kMinNFactor && n <= kMaxNFactor)) {
        throw qvFileFormatException("Specified N Factor is out of range", QV_HERE);
    }
    m_NFactor = n;
    if (dictionary.GetDoubleList("saundCoeff", coefficients) != 0 || coefficients == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    qvSpectralForwardModel::Load(*base);
    // Loaded into a new object and put in place after success: if reading throws, m_RBF still
    // holds its former interpolator.
    qvCountedPointer<qvMDRadialBasisFunction> rbf(new qvMDRadialBasisFunction());
    rbf->Load(*nested);
    m_RBF = rbf;
    // The Saunderson functions index three coefficients without a check, so another count is
    // refused before it is stored.
    if (coefficients->size() != 3) throw qvNotSupportedException("Incorrect size", QV_HERE);
    m_SaundCoeff = *coefficients;
    m_WhiteDeviceCoord.Load(*white);
}
