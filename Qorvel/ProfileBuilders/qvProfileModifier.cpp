#include "ProfileBuilders/qvProfileModifier.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfileHeader.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kA2B0 = qvICCSignature("A2B0");

typedef qvCountedPointer<const qvICCCurveFunctionTag> ModifierCurve;

// A 'curv' curve's point count; kModifierParametric for a 'para' curve.
constexpr uint32_t kModifierParametric = UINT32_MAX;

uint32_t ModifierPoints(const ModifierCurve& curve) {
    const qvCountedPointer<const qvICCCurveTag> table = qvCountedPointerCast<const qvICCCurveTag>(curve);
    return table.IsEmpty() ? kModifierParametric : table->GetPointCount();
}

// Channels of a colour-space signature in the operation's list, else 0.
struct ModifierSpace {
    uint32_t signature;
    uint32_t channels;
};

uint32_t ModifierChannels(uint32_t signature, const ModifierSpace* spaces, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (spaces[i].signature == signature) return spaces[i].channels;
    throw qvICCUnsupportedProfileException(QV_HERE);
}

constexpr ModifierSpace kAddDestinations[] = {
    {qvICCSignature("CMYK"), 4}, {qvICCSignature("5CLR"), 5}, {qvICCSignature("6CLR"), 6}};
constexpr ModifierSpace kAddSources[] = {
    {qvICCSignature("GRAY"), 1}, {qvICCSignature("1CLR"), 1}, {qvICCSignature("CMY "), 3}, {qvICCSignature("CMYK"), 4}};
constexpr ModifierSpace kWhiteSpaces[] = {
    {qvICCSignature("GRAY"), 1}, {qvICCSignature("1CLR"), 1}, {qvICCSignature("2CLR"), 2},
    {qvICCSignature("CMY "), 3}, {qvICCSignature("3CLR"), 3}, {qvICCSignature("CMYK"), 4},
    {qvICCSignature("4CLR"), 4}, {qvICCSignature("5CLR"), 5}, {qvICCSignature("6CLR"), 6},
    {qvICCSignature("7CLR"), 7}, {qvICCSignature("8CLR"), 8}};

// The source's 'A2B0' as the operations read it.
struct ModifierTable {
    bool lut16 = false;
    qvCountedPointer<const qvICCLookupTableTag> tag;
    std::vector<ModifierCurve> inputs;
    std::vector<ModifierCurve> outputs;
    qvICCConstLookupTablePtr grid;
    uint32_t g = 0;      // grid points per dimension
    uint64_t nodes = 0;  // g to the power of the inputs
};

// A curve of the table: a 'curv' curve, or in an 'mAB ' a 'para' curve (as
// LittleCMS writes identities), which is carried over as it is and sampled
// where it must be inverted. A 'para' curve the engine cannot evaluate (an
// unknown function type, too few parameters) is refused, as is any other
// kind of curve.
ModifierCurve ModifierCurveOf(const qvICCConstCurveFunctionTagPtr& curve, bool lut16) {
    if (curve.IsEmpty()) throw qvICCUnsupportedProfileException(QV_HERE);
    if (!qvCountedPointerCast<const qvICCCurveTag>(curve).IsEmpty()) return curve;
    const qvCountedPointer<const qvICCParametricCurveTag> parametric =
        qvCountedPointerCast<const qvICCParametricCurveTag>(curve);
    if (lut16 || parametric.IsEmpty()) throw qvICCUnsupportedProfileException(QV_HERE);
    try {
        parametric->CheckParameterCount();
    } catch (const qvNotSupportedException&) {
        throw qvICCUnsupportedProfileException(QV_HERE);
    }
    return curve;
}

// Reads the tag's kind, curves and grid for m inputs and n outputs. An 'mAB '
// with M curves or a matrix is refused. With samePointCounts, the 'curv'
// curves of an 'mAB ' side must have equal point counts ('para' curves have
// none to compare).
// The white removal takes the tag as a lookup table before it looks at its
// type (castFirst); the colorant addition looks at the type alone.
ModifierTable ModifierRead(const qvICCProfile& source, uint32_t m, uint32_t n, bool castFirst,
                           bool samePointCounts) {
    ModifierTable t;
    const qvICCConstTagPtr tag = source.GetTag(kA2B0);
    t.tag = qvCountedPointerCast<const qvICCLookupTableTag>(tag);
    if (castFirst && t.tag.IsEmpty())
        throw qvDynamicCastException("Failed GetTag for qvICCLookupTableTag", QV_HERE);
    const uint32_t type = tag->GetTypeSignature();
    if (type != qvICCLut16Tag::kTypeSignature && type != qvICCLutAtoBTag::kTypeSignature)
        throw qvICCUnsupportedProfileException(QV_HERE);
    if (t.tag.IsEmpty()) throw qvDynamicCastException("Failed GetTag for qvICCLookupTableTag", QV_HERE);
    if (type == qvICCLut16Tag::kTypeSignature) {
        if (qvCountedPointerCast<const qvICCLut16Tag>(t.tag).IsEmpty())
            throw qvDynamicCastException("Failed cast for qvICCLut16Tag", QV_HERE);
        t.lut16 = true;
        // Its matrix would not come over to the new table.
        if (castFirst && !t.tag->GetMatrix().IsIdentity()) throw qvICCUnsupportedProfileException(QV_HERE);
    } else if (type == qvICCLutAtoBTag::kTypeSignature) {
        if (qvCountedPointerCast<const qvICCLutAtoBTag>(t.tag).IsEmpty())
            throw qvDynamicCastException("Failed cast for qvICCLutAtoBTag", QV_HERE);
        if (t.tag->HasMatrix() || t.tag->HasMCurves()) throw qvICCUnsupportedProfileException(QV_HERE);
    }

    // The point count of a side's first 'curv' curve, which the others must have.
    const auto samePoints = [&](const std::vector<ModifierCurve>& side) {
        if (!samePointCounts || t.lut16) return;
        uint32_t first = kModifierParametric;
        for (const ModifierCurve& c : side) {
            const uint32_t points = ModifierPoints(c);
            if (points == kModifierParametric) continue;
            if (first == kModifierParametric) first = points;
            if (points != first) throw qvICCUnsupportedProfileException(QV_HERE);
        }
    };
    for (uint32_t i = 0; i < m; ++i) t.inputs.push_back(ModifierCurveOf(t.tag->GetInputCurve(static_cast<uint8_t>(i)), t.lut16));
    samePoints(t.inputs);
    for (uint32_t j = 0; j < n; ++j)
        t.outputs.push_back(ModifierCurveOf(t.tag->GetOutputCurve(static_cast<uint8_t>(j)), t.lut16));
    samePoints(t.outputs);

    // The grid must have m dimensions of the same point count g (at least 2)
    // and n values per node.
    t.grid = t.tag->GetCLUT();
    if (t.grid.IsEmpty()) throw qvICCTagDataException(QV_HERE);
    const std::vector<uint32_t>& sizes = t.grid->GetGridIndices().GetGridSizes();
    if (sizes.size() != m || t.grid->GetNumOutputs() != n) throw qvICCTagDataException(QV_HERE);
    t.g = sizes[0];
    for (uint32_t s : sizes)
        if (s != t.g) throw qvICCTagDataException(QV_HERE);
    if (t.g < 2 || t.g > 255) throw qvICCTagDataException(QV_HERE);
    t.nodes = 1;
    for (uint32_t i = 0; i < m; ++i) t.nodes *= t.g;
    if (t.nodes * n != t.grid->GetValueCount()) throw qvICCTagDataException(QV_HERE);
    return t;
}

// A new profile with a copy of the source header and clones of every tag
// but 'A2B0', which rebuild makes, each at its place in the source's order.
template <class Rebuild>
qvICCProfilePtr ModifierCopy(const qvICCProfile& source, Rebuild rebuild) {
    qvICCProfilePtr result = qvICCProfile::Create();
    result->SetHeader(*source.GetHeader().Clone());
    std::vector<uint32_t> signatures;
    source.GetTagSignatures(signatures);
    for (uint32_t signature : signatures) {
        if (signature == kA2B0) {
            result->SetTag(kA2B0, rebuild());
        } else {
            result->SetTag(signature, source.GetTag(signature)->Clone());
        }
    }
    return result;
}

qvICCCurveFunctionTagPtr ModifierClone(const ModifierCurve& curve) {
    return qvCountedPointerCast<qvICCCurveFunctionTag>(curve->Clone());
}

// A new table tag of the source's kind with clones of its input curves and
// of its first n output curves.
qvICCLookupTableTagPtr ModifierNewTag(const ModifierTable& t, uint32_t m, uint32_t outputs, uint32_t n) {
    qvICCLookupTableTagPtr tag;
    if (t.lut16) {
        tag = qvICCLut16Tag::Create(static_cast<uint8_t>(m), static_cast<uint8_t>(outputs), static_cast<uint8_t>(t.g),
                                    static_cast<uint16_t>(ModifierPoints(t.inputs[0])),
                                    static_cast<uint16_t>(ModifierPoints(t.outputs[0])));
    } else {
        tag = qvICCLutAtoBTag::Create(static_cast<uint8_t>(m), static_cast<uint8_t>(outputs));
    }
    for (uint32_t i = 0; i < m; ++i) tag->SetInputCurve(i, ModifierClone(t.inputs[i]));
    for (uint32_t j = 0; j < n; ++j) tag->SetOutputCurve(j, ModifierClone(t.outputs[j]));
    return tag;
}

// The inverse of an output curve, sampled at its own points (4081 for a
// gamma value or a 'para' curve): the curve position whose value is y, linear
// between samples and held at 0 and 1 outside them. Identity curves need no
// samples.
class ModifierInverse {
public:
    explicit ModifierInverse(const qvICCCurveFunctionTag& curve) {
        if (curve.IsIdentity()) return;
        const auto* table = dynamic_cast<const qvICCCurveTag*>(&curve);
        const uint32_t count = table == nullptr || table->IsGamma() ? 4081u : table->GetPointCount();
        x_.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            x_[k] = curve.Evaluate(double(k) / double(count - 1));
            if (k > 0 && x_[k] < x_[k - 1])
                throw qvArgumentInvalidException("X knot values are not monotonically increasing", QV_HERE);
        }
    }
    double operator()(double y) const {
        if (x_.empty()) return y;
        if (!(y > x_.front())) return 0.0;
        if (y >= x_.back()) return 1.0;
        // The last sample at or below y; its successor lies above y.
        size_t lo = 0, hi = x_.size() - 1;
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (x_[mid] <= y) lo = mid;
            else hi = mid;
        }
        const double step = 1.0 / double(x_.size() - 1);
        return (double(lo) + (y - x_[lo]) / (x_[hi] - x_[lo])) * step;
    }

private:
    std::vector<double> x_;
};

uint16_t ModifierCode(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 65535;
    return static_cast<uint16_t>(v * 65535.0 + 0.5);
}

}  // namespace

qvICCProfilePtr qvProfileModifier::AddColorant(const qvICCProfilePtr& profile, double amount) {
    const qvICCProfile& source = *profile;
    const qvICCProfileHeader& header = source.GetHeader();
    const uint32_t n = ModifierChannels(header.GetPCS(), kAddDestinations, std::size(kAddDestinations));
    const uint32_t m = ModifierChannels(header.GetColorSpace(), kAddSources, std::size(kAddSources));
    if (!source.HasTag(kA2B0)) return ModifierCopy(source, [] { return qvICCTagPtr(); });

    const ModifierTable t = ModifierRead(source, m, n, false, true);
    qvICCProfilePtr result = ModifierCopy(source, [&]() -> qvICCTagPtr {
        qvICCLookupTableTagPtr tag = ModifierNewTag(t, m, n + 1, n);
        // The new channel's output curve: the identity with the others' point
        // count; gamma 1.0 where they are single gamma values; a 'para'
        // gamma 1.0 where the first is a 'para' curve.
        const uint32_t P = ModifierPoints(t.outputs[0]);
        qvICCCurveFunctionTagPtr curve;
        if (P == kModifierParametric) {
            curve = qvICCParametricCurveTag::Create(0, {1.0});
        } else if (P == 1) {
            curve = qvICCCurveTag::Create(1.0);
        } else {
            std::vector<double> points(P);
            for (uint32_t k = 0; k < P; ++k) points[k] = double(k) / double(P - 1);
            curve = qvICCCurveTag::Create(points);
        }
        tag->SetOutputCurve(n, curve);
        if (t.lut16) tag->SetMatrix(t.tag->GetMatrix());

        const qvICCLookupTablePtr grid =
            qvICCLookupTable::Create(static_cast<uint8_t>(m), static_cast<uint8_t>(n + 1), static_cast<uint8_t>(t.g), 2);
        const std::vector<uint32_t> first(m, 0);
        const uint16_t* from = t.grid->GetGridPointData16(first);
        uint16_t* to = grid->GetGridPointData16(first);
        const uint16_t A = static_cast<uint16_t>(amount * 65535.0 + 0.5);
        for (uint64_t u = 0; u < t.nodes; ++u) {
            for (uint32_t j = 0; j < n; ++j) *to++ = *from++;
            *to++ = m == 1 ? static_cast<uint16_t>(double(u % t.g) / double(t.g - 1) * (amount * 65535.0) + 0.5) : A;
        }
        tag->SetCLUT(grid);
        return tag;
    });
    const qvICCProfileHeaderPtr advanced = result->GetHeader().Clone();
    advanced->SetPCS(n == 4 ? qvICCSignature("5CLR") : n == 5 ? qvICCSignature("6CLR") : qvICCSignature("7CLR"));
    result->SetHeader(*advanced);
    return result;
}

qvICCProfilePtr qvProfileModifier::RemoveWhite(const qvICCProfilePtr& profile) {
    const qvICCProfile& source = *profile;
    const qvICCProfileHeader& header = source.GetHeader();
    const uint32_t n = ModifierChannels(header.GetPCS(), kWhiteSpaces, std::size(kWhiteSpaces));
    const uint32_t m = ModifierChannels(header.GetColorSpace(), kWhiteSpaces, std::size(kWhiteSpaces));
    if (!source.HasTag(kA2B0)) return ModifierCopy(source, [] { return qvICCTagPtr(); });

    const ModifierTable t = ModifierRead(source, m, n, true, false);
    // The all-zero input must reach the grid's first node.
    for (const ModifierCurve& c : t.inputs)
        if (c->Evaluate(0.0) != 0.0) throw qvICCUnsupportedProfileException(QV_HERE);
    std::vector<ModifierInverse> inverses;
    for (const ModifierCurve& c : t.outputs) inverses.emplace_back(*c);

    return ModifierCopy(source, [&]() -> qvICCTagPtr {
        qvICCLookupTableTagPtr tag = ModifierNewTag(t, m, n, n);
        const std::vector<uint32_t> first(m, 0);
        const uint16_t* from = t.grid->GetGridPointData16(first);
        std::vector<double> white(n);
        for (uint32_t j = 0; j < n; ++j) white[j] = t.outputs[j]->Evaluate(from[j] / 65535.0);

        const qvICCLookupTablePtr grid =
            qvICCLookupTable::Create(static_cast<uint8_t>(m), static_cast<uint8_t>(n), static_cast<uint8_t>(t.g), 2);
        uint16_t* to = grid->GetGridPointData16(first);
        for (uint64_t u = 0; u < t.nodes; ++u) {
            for (uint32_t j = 0; j < n; ++j, ++from, ++to) {
                const double w = white[j];
                if (w == 0.0) {
                    *to = *from;
                    continue;
                }
                const double v = t.outputs[j]->Evaluate(*from / 65535.0);
                *to = v <= w ? 0 : ModifierCode(inverses[j](1.0 - (1.0 - v) / (1.0 - w)));
            }
        }
        tag->SetCLUT(grid);
        return tag;
    });
}
