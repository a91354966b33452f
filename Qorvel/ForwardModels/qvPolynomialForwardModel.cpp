#include "ForwardModels/qvPolynomialForwardModel.h"

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvPolynomialForwardModel);

namespace {

void qvPolynomialForwardModelCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void qvPolynomialForwardModelMalformed() { throw qvFileFormatException("", QV_HERE); }

// Fills `count` polynomials of `channels` variables from the flat lists,
// checking every count against the data present.
void qvPolynomialForwardModelUnpack(uint32_t count, uint32_t channels,
                                    const std::vector<uint32_t>& terms,
                                    const std::vector<uint32_t>& exponents,
                                    const std::vector<double>& coefficients,
                                    std::vector<qvPolynomial>& out) {
    if (terms.size() != count) qvPolynomialForwardModelMalformed();
    const uint64_t t = count == 0 ? 0 : terms[0];
    if (t == 0) qvPolynomialForwardModelMalformed();
    for (uint32_t n : terms) {
        if (n != t) qvPolynomialForwardModelMalformed();
    }
    if (coefficients.size() != count * t || exponents.size() != count * t * channels) {
        qvPolynomialForwardModelMalformed();
    }
    for (uint32_t e : exponents) {
        if (e > qvPolynomial::kMaxExponent) qvPolynomialForwardModelMalformed();
    }
    std::vector<qvPolynomial> polynomials(count);
    std::vector<qvPolynomial::Tuple> tuples(t, qvPolynomial::Tuple(channels));
    std::vector<double> c(t);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint64_t k = 0; k < t; ++k) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                tuples[k][ch] = exponents[(i * t + k) * channels + ch];
            }
            c[k] = coefficients[i * t + k];
        }
        polynomials[i].SetTerms(tuples, c);
    }
    out = std::move(polynomials);
}

void qvPolynomialForwardModelPack(const std::vector<qvPolynomial>& polynomials,
                                  std::vector<uint32_t>& terms, std::vector<uint32_t>& exponents,
                                  std::vector<double>& coefficients) {
    for (const qvPolynomial& p : polynomials) {
        terms.push_back(static_cast<uint32_t>(p.GetCoefficients().size()));
        for (size_t k = 0; k < p.GetCoefficients().size(); ++k) {
            const qvPolynomial::Tuple& tuple = p.GetExponents()[k];
            exponents.insert(exponents.end(), tuple.begin(), tuple.end());
            coefficients.push_back(p.GetCoefficients()[k]);
        }
    }
}

}  // namespace

qvPolynomialForwardModel::qvPolynomialForwardModel(const qvDeviceSpace& device)
    : qvForwardModel(device, qvConnectSpace::LabSpace), m_ExpansionFactor(0.0) {}

qvPolynomialForwardModel::qvPolynomialForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace),
      m_ExpansionFactor(0.0) {
    Load(dictionary);
}

qvPolynomialForwardModel::qvPolynomialForwardModel(const qvPolynomialForwardModel& other)
    : qvForwardModel(other),
      m_ExpansionFactor(other.m_ExpansionFactor),
      m_DCsPolynomials(other.m_DCsPolynomials),
      m_LabPolynomials(other.m_LabPolynomials),
      m_Corrected(other.m_Corrected.size()) {}

qvPolynomialForwardModel::~qvPolynomialForwardModel() = default;

qvCountedPointer<qvForwardModel> qvPolynomialForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvPolynomialForwardModel(*this));
}

void qvPolynomialForwardModel::SetDCsPolynomials(const std::vector<qvPolynomial>& polynomials) {
    m_DCsPolynomials = polynomials;
    m_Corrected.assign(polynomials.size(), 0.0);
}

void qvPolynomialForwardModel::SetLabPolynomials(const std::vector<qvPolynomial>& polynomials) {
    m_LabPolynomials = polynomials;
}

bool qvPolynomialForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    const uint32_t n = GetNumChannels();
    if (device.GetNumChannels() != n || m_LabPolynomials.size() < 3) {
        lab = qvLabTriple();
        return false;
    }
    const std::vector<double>& x = device.GetCoords();
    if (m_DCsPolynomials.size() == n) {
        for (uint32_t c = 0; c < n; ++c) m_Corrected[c] = m_DCsPolynomials[c].Evaluate(x);
        lab.L = m_LabPolynomials[0].Evaluate(m_Corrected);
        lab.a = m_LabPolynomials[1].Evaluate(m_Corrected);
        lab.b = m_LabPolynomials[2].Evaluate(m_Corrected);
        return true;
    }
    lab.L = m_LabPolynomials[0].Evaluate(x);
    lab.a = m_LabPolynomials[1].Evaluate(x);
    lab.b = m_LabPolynomials[2].Evaluate(x);
    const double d = (m_ExpansionFactor * 0.1) * (n >= 4 ? x[3] : 0.0) + 1.0;
    lab.a = lab.a / d;
    lab.b = lab.b / d;
    return true;
}

void qvPolynomialForwardModel::SetMediaWhiteFromModel() {
    const uint32_t n = GetNumChannels();
    qvDeviceCoord paper(n);
    qvDeviceCoord full(n);
    for (uint32_t c = 0; c < n; ++c) full[c] = 1.0;
    qvXYZ paperXYZ;
    qvXYZ fullXYZ;
    EvaluateXYZ(paper, paperXYZ);
    EvaluateXYZ(full, fullXYZ);
    m_MediaWhite = paperXYZ.y > fullXYZ.y ? paperXYZ : fullXYZ;
}

void qvPolynomialForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvForwardModel::Save(base);
    const bool usesDCs = m_DCsPolynomials.size() == GetNumChannels();
    std::vector<uint32_t> labTerms, labExponents, dcTerms, dcExponents;
    std::vector<double> labCoefficients, dcCoefficients;
    qvPolynomialForwardModelPack(m_LabPolynomials, labTerms, labExponents, labCoefficients);
    if (usesDCs) qvPolynomialForwardModelPack(m_DCsPolynomials, dcTerms, dcExponents, dcCoefficients);
    qvPolynomialForwardModelCheck(dictionary.AddUInt32("id", kClassCode));
    qvPolynomialForwardModelCheck(dictionary.AddUInt32("version", kVersion));
    qvPolynomialForwardModelCheck(dictionary.AddDictionary("base", base));
    qvPolynomialForwardModelCheck(dictionary.AddUInt32("NumChannels", GetNumChannels()));
    qvPolynomialForwardModelCheck(
        dictionary.AddUInt32("NumLabs", static_cast<uint32_t>(m_LabPolynomials.size())));
    qvPolynomialForwardModelCheck(dictionary.AddDouble("ExpansionFactor", m_ExpansionFactor, true));
    qvPolynomialForwardModelCheck(dictionary.AddUInt16("UsesDCsPolynomials", usesDCs ? 1 : 0));
    qvPolynomialForwardModelCheck(dictionary.AddUInt32List("NroTuplesLabPolynomial", labTerms));
    qvPolynomialForwardModelCheck(dictionary.AddUInt32List("NroTuplesDCsPolynomial", dcTerms));
    qvPolynomialForwardModelCheck(dictionary.AddUInt32List("LabPolynomialExponents", labExponents));
    qvPolynomialForwardModelCheck(dictionary.AddUInt32List("DCsPolynomialExponents", dcExponents));
    qvPolynomialForwardModelCheck(
        dictionary.AddDoubleList("LabPolynomialCoefficients", labCoefficients, true));
    qvPolynomialForwardModelCheck(
        dictionary.AddDoubleList("DCsPolynomialCoefficients", dcCoefficients, true));
}

void qvPolynomialForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) qvPolynomialForwardModelMalformed();
    const qvDictionary* base = nullptr;
    uint32_t channels = 0;
    uint32_t labs = 0;
    double expansion = 0.0;
    uint16_t usesDCs = 0;
    const std::vector<uint32_t>* labTerms = nullptr;
    const std::vector<uint32_t>* dcTerms = nullptr;
    const std::vector<uint32_t>* labExponents = nullptr;
    const std::vector<uint32_t>* dcExponents = nullptr;
    const std::vector<double>* labCoefficients = nullptr;
    const std::vector<double>* dcCoefficients = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetUInt32("NumChannels", channels) != 0 ||
        dictionary.GetUInt32("NumLabs", labs) != 0 ||
        dictionary.GetDouble("ExpansionFactor", expansion) != 0 ||
        dictionary.GetUInt16("UsesDCsPolynomials", usesDCs) != 0 ||
        dictionary.GetUInt32List("NroTuplesLabPolynomial", labTerms) != 0 ||
        dictionary.GetUInt32List("NroTuplesDCsPolynomial", dcTerms) != 0 ||
        dictionary.GetUInt32List("LabPolynomialExponents", labExponents) != 0 ||
        dictionary.GetUInt32List("DCsPolynomialExponents", dcExponents) != 0 ||
        dictionary.GetDoubleList("LabPolynomialCoefficients", labCoefficients) != 0 ||
        dictionary.GetDoubleList("DCsPolynomialCoefficients", dcCoefficients) != 0 ||
        labTerms == nullptr || dcTerms == nullptr || labExponents == nullptr ||
        dcExponents == nullptr || labCoefficients == nullptr || dcCoefficients == nullptr) {
        qvPolynomialForwardModelMalformed();
    }
    qvForwardModel::Load(*base);
    if (labs != 3 || channels == 0 || channels != GetNumChannels()) {
        qvPolynomialForwardModelMalformed();
    }
    std::vector<qvPolynomial> labPolynomials;
    qvPolynomialForwardModelUnpack(labs, channels, *labTerms, *labExponents, *labCoefficients,
                                   labPolynomials);
    std::vector<qvPolynomial> dcPolynomials;
    if (usesDCs != 0) {
        qvPolynomialForwardModelUnpack(channels, channels, *dcTerms, *dcExponents,
                                       *dcCoefficients, dcPolynomials);
    }
    m_ExpansionFactor = expansion;
    m_LabPolynomials = std::move(labPolynomials);
    if (usesDCs != 0) {
        m_DCsPolynomials = std::move(dcPolynomials);
        m_Corrected.assign(channels, 0.0);
    }
}
