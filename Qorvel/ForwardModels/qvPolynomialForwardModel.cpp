/*
 * Computes Lab from device values with three polynomials, which read either the device values
 * themselves or values first corrected by one polynomial per channel. PrepareEvaluation compiles
 * each set whose polynomials share their exponent tuples into a short list of multiplications, and
 * must run again whenever a set changes. Evaluate uses the compiled form where it is valid and
 * otherwise evaluates the polynomials one by one. Both ways write to buffers held in the model, so
 * one object must not be evaluated by two threads at once. Save and Load pass both sets through
 * flat lists.
 */
#include "ForwardModels/qvPolynomialForwardModel.h"

#include <algorithm>
#include <functional>
#include <map>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvPolynomialForwardModel);

namespace {

// Turns a dictionary status into an exception, so that Save stops at the first entry that cannot
// be added.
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
    // Held in 64 bits so that the products of counts below are formed in 64 bits too.
    const uint64_t t = count == 0 ? 0 : terms[0];
    if (t == 0) qvPolynomialForwardModelMalformed();
    // The lists are indexed with a fixed stride of t terms, which requires the same number of
    // terms in each polynomial.
    for (uint32_t n : terms) {
        if (n != t) qvPolynomialForwardModelMalformed();
    }
    if (coefficients.size() != count * t || exponents.size() != count * t * channels) {
        qvPolynomialForwardModelMalformed();
    }
    // Checked here so that a bad file raises the file format exception; SetTerms would raise an
    // argument exception instead.
    for (uint32_t e : exponents) {
        if (e > qvPolynomial::kMaxExponent) qvPolynomialForwardModelMalformed();
    }
    std::vector<qvPolynomial> polynomials(count);
    std::vector<qvPolynomial::Tuple> tuples(t, qvPolynomial::Tuple(channels));
    std::vector<double> c(t);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint64_t k = 0; k < t; ++k) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                // The exponents are ordered by polynomial, then term, then channel. With 10 terms
                // and 4 channels, polynomial 1, term 2, channel 3 is entry (10 + 2) * 4 + 3 = 51.
                tuples[k][ch] = exponents[(i * t + k) * channels + ch];
            }
            c[k] = coefficients[i * t + k];
        }
        polynomials[i].SetTerms(tuples, c);
    }
    // The output is replaced only after all checks have passed.
    out = std::move(polynomials);
}

// The reverse of Unpack, appending to the lists in the same order. Tuples without a coefficient
// are left out, as they add nothing to the value.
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

// Compiles polynomials that have the same tuples in the same order. Each monomial is then formed
// once, as one product of a smaller monomial and a power, and shared by all the sums.
void qvPolynomialForwardModel::SharedTerms::Prepare(const std::vector<qvPolynomial>& polynomials) {
    // Set back to true only at the very end, so each early return leaves the set marked as
    // unusable and the model falls back to the separate polynomials.
    valid = false;
    if (polynomials.empty()) return;
    const std::vector<qvPolynomial::Tuple>& tuples = polynomials[0].GetExponents();
    const size_t t = polynomials[0].GetCoefficients().size();
    // Tuples beyond the coefficient count may exist and are not looked at.
    if (t == 0 || tuples.size() < t) return;
    variables = static_cast<uint32_t>(tuples[0].size());
    if (variables == 0) return;
    for (const qvPolynomial& p : polynomials) {
        if (p.GetCoefficients().size() != t || p.GetExponents().size() < t) return;
        for (size_t k = 0; k < t; ++k) {
            if (p.GetExponents()[k] != tuples[k]) return;
        }
    }
    terms = static_cast<uint32_t>(t);
    highest.assign(variables, 0);
    for (size_t k = 0; k < t; ++k) {
        if (tuples[k].size() != variables) return;
        for (uint32_t v = 0; v < variables; ++v) highest[v] = std::max(highest[v], tuples[k][v]);
    }
    // All power tables lie in one array, one after another. Highest exponents 2 and 3 give the
    // offsets 0 and 3 and a total of 7, and the square of the second variable is entry 5.
    offsets.assign(variables, 0);
    uint32_t total = 0;
    for (uint32_t v = 0; v < variables; ++v) {
        offsets[v] = total;
        total += highest[v] + 1;
    }
    // Each tuple's monomial slot, its parent found by clearing its last
    // non-zero exponent; tuples of fewer non-zero exponents are formed first.
    std::map<qvPolynomial::Tuple, uint32_t> slots;
    std::vector<std::pair<uint32_t, Step>> ordered;  // (non-zero exponents, step)
    // Slot 0 holds the constant 1, slots 1 to terms hold the terms in coefficient order, and
    // helper monomials that are not terms themselves follow after them.
    uint32_t next = 1 + terms;
    // Adds the step for one tuple, with the steps of its parents before it. A non-zero slot is the
    // fixed place of a term; slot 0 asks for an existing monomial or a new helper slot. For x^2 y
    // z the chain runs to x^2 y, then x^2, then the constant.
    std::function<uint32_t(const qvPolynomial::Tuple&, uint32_t)> form =
        [&](const qvPolynomial::Tuple& tuple, uint32_t slot) -> uint32_t {
        // The value variables means that no exponent is non-zero, which is the constant term.
        uint32_t last = variables, nonZero = 0;
        for (uint32_t v = 0; v < variables; ++v) {
            if (tuple[v] != 0) {
                last = v;
                ++nonZero;
            }
        }
        if (slot == 0) {
            const auto found = slots.find(tuple);
            if (found != slots.end()) return found->second;
            slot = next++;
        }
        // emplace keeps an entry that already exists. A tuple listed twice, or one made earlier as
        // a helper, still gets its own slot and step, while parent lookups go on finding the first
        // slot.
        slots.emplace(tuple, slot);
        Step step{slot, 0, offsets[0]};  // the constant: 1 x 1
        if (last < variables) {
            qvPolynomial::Tuple parent = tuple;
            parent[last] = 0;
            // With a single non-zero exponent the parent is the constant in slot 0, which ends the
            // recursion.
            step.parent = nonZero == 1 ? 0 : form(parent, 0);
            // Clearing the last variable first means the factors are multiplied from the first
            // variable to the last, the order in which qvPolynomial::Evaluate multiplies them.
            step.factor = offsets[last] + tuple[last];
        }
        ordered.push_back({nonZero, step});
        return slot;
    };
    for (size_t k = 0; k < t; ++k) form(tuples[k], static_cast<uint32_t>(1 + k));
    // A parent has exactly one non-zero exponent fewer than its child, so this order computes each
    // parent before it is read.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    steps.clear();
    for (const auto& o : ordered) steps.push_back(o.second);
    // The coefficients are laid end to end, so those of polynomial i start at i * terms.
    coefficients.clear();
    for (const qvPolynomial& p : polynomials) {
        coefficients.insert(coefficients.end(), p.GetCoefficients().begin(), p.GetCoefficients().end());
    }
    // Sized here, so that evaluation has nothing to allocate.
    powers.assign(total, 0.0);
    monomials.assign(next, 0.0);
    // Targets start at slot 1, so no step overwrites this constant.
    monomials[0] = 1.0;
    valid = true;
}

namespace {

// Three polynomials (the Lab case) in one pass over the terms.
void qvPolynomialForwardModelThree(const double* monomials, uint32_t terms, const double* c, double* out) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    const double* c1 = c + terms;
    const double* c2 = c1 + terms;
    for (uint32_t k = 0; k < terms; ++k) {
        const double m = monomials[k];
        s0 = s0 + m * c[k];
        s1 = s1 + m * c1[k];
        s2 = s2 + m * c2[k];
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
}

}  // namespace

// Requires a successful Prepare, at least variables values in x, and a count no larger than the
// number of prepared polynomials; none of this is checked. All of x is read into the power tables
// before out is written.
void qvPolynomialForwardModel::SharedTerms::Evaluate(const double* x, double* out, size_t count) {
    for (uint32_t v = 0; v < variables; ++v) {
        double* table = powers.data() + offsets[v];
        table[0] = 1.0;
        for (uint32_t e = 1; e <= highest[v]; ++e) table[e] = x[v] * table[e - 1];
    }
    double* mono = monomials.data();
    const double* p = powers.data();
    // The steps must run in their stored order, since a step may read the target of an earlier
    // one.
    for (const Step& step : steps) mono[step.target] = mono[step.parent] * p[step.factor];
    // Skips the constant in slot 0, so that index k matches coefficient k.
    const double* termMonomials = mono + 1;
    if (count == 3) {
        qvPolynomialForwardModelThree(termMonomials, terms, coefficients.data(), out);
        return;
    }
    // Four sums at a time (the device-value polynomials of CMYK).
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double* c0 = coefficients.data() + i * terms;
        const double* c1 = c0 + terms;
        const double* c2 = c1 + terms;
        const double* c3 = c2 + terms;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (uint32_t k = 0; k < terms; ++k) {
            const double m = termMonomials[k];
            s0 = s0 + m * c0[k];
            s1 = s1 + m * c1[k];
            s2 = s2 + m * c2[k];
            s3 = s3 + m * c3[k];
        }
        out[i] = s0;
        out[i + 1] = s1;
        out[i + 2] = s2;
        out[i + 3] = s3;
    }
    // Takes what the blocks of four leave over: a count of 6 gives one block and two single sums.
    // All branches add the terms in the same order.
    for (; i < count; ++i) {
        const double* c = coefficients.data() + i * terms;
        double sum = 0.0;
        for (uint32_t k = 0; k < terms; ++k) sum = sum + termMonomials[k] * c[k];
        out[i] = sum;
    }
}

void qvPolynomialForwardModel::PrepareEvaluation() {
    m_LabTerms.Prepare(m_LabPolynomials);
    // Evaluate passes one value per channel, so a set over another number of variables must not
    // take the compiled way.
    if (m_LabTerms.variables != GetNumChannels()) m_LabTerms.valid = false;
    m_DCsTerms.Prepare(m_DCsPolynomials);
    if (m_DCsTerms.variables != GetNumChannels()) m_DCsTerms.valid = false;
}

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
      m_Corrected(other.m_Corrected.size()) {
    // The compiled terms are built from the copied polynomials.
    PrepareEvaluation();
}

qvPolynomialForwardModel::~qvPolynomialForwardModel() = default;

qvCountedPointer<qvForwardModel> qvPolynomialForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvPolynomialForwardModel(*this));
}

void qvPolynomialForwardModel::SetDCsPolynomials(const std::vector<qvPolynomial>& polynomials) {
    m_DCsPolynomials = polynomials;
    // Sized here because both ways through Evaluate write into it by index.
    m_Corrected.assign(polynomials.size(), 0.0);
    PrepareEvaluation();
}

void qvPolynomialForwardModel::SetLabPolynomials(const std::vector<qvPolynomial>& polynomials) {
    m_LabPolynomials = polynomials;
    PrepareEvaluation();
}

// Needs a coordinate of the model's own channel count and three Lab polynomials; otherwise the
// result is false and a default colour.
bool qvPolynomialForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    const uint32_t n = GetNumChannels();
    if (device.GetNumChannels() != n || m_LabPolynomials.size() < 3) {
        lab = qvLabTriple();
        return false;
    }
    const std::vector<double>& x = device.GetCoords();
    // The compiled way needs the Lab set compiled and, if the correcting set is in use, that one
    // too. A correcting set counts as in use when it has exactly one polynomial per channel.
    if (m_LabTerms.valid && m_LabPolynomials.size() == 3 &&
        (m_DCsPolynomials.size() != n || m_DCsTerms.valid)) {
        double values[3];
        if (m_DCsPolynomials.size() == n) {
            // The corrected values take the place of the device values, and the expansion factor
            // plays no part on this branch.
            m_DCsTerms.Evaluate(x.data(), m_Corrected.data(), n);
            m_LabTerms.Evaluate(m_Corrected.data(), values, 3);
            lab = {values[0], values[1], values[2]};
            return true;
        }
        m_LabTerms.Evaluate(x.data(), values, 3);
        lab.L = values[0];
        // The fourth channel reduces a* and b*. With factor 2 and a fourth channel of 0.5, d is
        // 1.1 and an a* of 11 becomes 10. Below four channels d is 1.
        const double d = (m_ExpansionFactor * 0.1) * (n >= 4 ? x[3] : 0.0) + 1.0;
        // Dividing by exactly 1 changes nothing: skip it.
        lab.a = d == 1.0 ? values[1] : values[1] / d;
        lab.b = d == 1.0 ? values[2] : values[2] / d;
        return true;
    }
    // The general way, for polynomials whose tuples differ, with the same choice between corrected
    // and plain device values.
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

// Compares no colorant with full colorant and keeps the one of higher Y, which suits subtractive
// and additive devices alike. It reads the present polynomials, so it belongs after they are set;
// the setters here do not call it.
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
    // The same test as in Evaluate, so a correcting set that takes no part in evaluation is not
    // stored. Its lists are then written empty, because Load expects all the keys to be present.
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
    // A missing number counts as 0, which matches neither constant, and so ends as a malformed
    // dictionary.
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
    // The base comes first, because the channel count compared below is the one it restores.
    qvForwardModel::Load(*base);
    if (labs != 3 || channels == 0 || channels != GetNumChannels()) {
        qvPolynomialForwardModelMalformed();
    }
    // The lists are unpacked into local sets, so a malformed list leaves the polynomials held by
    // the model untouched.
    std::vector<qvPolynomial> labPolynomials;
    qvPolynomialForwardModelUnpack(labs, channels, *labTerms, *labExponents, *labCoefficients,
                                   labPolynomials);
    std::vector<qvPolynomial> dcPolynomials;
    if (usesDCs != 0) {
        // One correcting polynomial per channel, each over all channels, so channels serves as
        // both counts.
        qvPolynomialForwardModelUnpack(channels, channels, *dcTerms, *dcExponents,
                                       *dcCoefficients, dcPolynomials);
    }
    m_ExpansionFactor = expansion;
    m_LabPolynomials = std::move(labPolynomials);
    if (usesDCs != 0) {
        m_DCsPolynomials = std::move(dcPolynomials);
        m_Corrected.assign(channels, 0.0);
    }
    // Must come after the polynomials are in place, or Evaluate would go on using terms compiled
    // from the former ones.
    PrepareEvaluation();
}
