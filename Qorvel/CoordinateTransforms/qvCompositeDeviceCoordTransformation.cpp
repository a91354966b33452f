/*
 * Runs a device coordinate through a list of transformations, each fed with the output of the one
 * before, and tracks the input positions at which the chain as a whole jumps. AppendChild does the
 * building: it clones the element, updates the outer spaces and works out the positions again from
 * the chain's former state. DeviceToDevice writes the intermediate results into stage buffers that
 * belong to the object, so calls on one object must not overlap. SizeStages keeps those buffers in
 * step with the elements.
 */
#include "CoordinateTransforms/qvCompositeDeviceCoordTransformation.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "Interpolation/qvDetectDiscontinuity.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr const char* kCompositeSource = "Qorvel/CoordinateTransforms/qvCompositeDeviceCoordTransformation";

void CompositeCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

qvDeviceCoordTransformation* CompositeFromDictionary(const qvDictionary& dictionary) {
    return new qvCompositeDeviceCoordTransformation(dictionary);
}

// The cast is unchecked and relies on the factory calling this for the type it is registered under
// below.
qvDeviceCoordTransformation* CompositeSubChannel(const qvDeviceCoordTransformation& source,
                                                 const std::vector<bool>& mask) {
    return new qvCompositeDeviceCoordTransformation(
        static_cast<const qvCompositeDeviceCoordTransformation&>(source), mask);
}

// Both registrations run while this constant is initialised: one for loading from a dictionary,
// one for restricting a chain to some of its input channels.
const bool kCompositeRegistered =
    (qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
         qvCompositeDeviceCoordTransformation::kClassCode, &CompositeFromDictionary),
     qvCoordinateTransformationFactory::RegisterSubChannelConstructor(
         typeid(qvCompositeDeviceCoordTransformation), &CompositeSubChannel),
     true);

bool CompositeIsZero(const qvDeviceCoord& c) {
    for (uint32_t i = 0; i < c.GetNumChannels(); ++i)
        if (!(std::fabs(c[i]) <= DBL_EPSILON)) return false;
    return true;
}

double CompositeLength(const qvDeviceCoord& c) {
    double sum = 0.0;
    for (uint32_t i = 0; i < c.GetNumChannels(); ++i) sum += c[i] * c[i];
    return std::sqrt(sum);
}

std::string CompositeKey(size_t i) {
    char key[32];
    // Gives DCT0, DCT1 and so on, shared by Save and Load. A 64-bit index has at most 20 digits,
    // so prefix, digits and terminator fit in 32 characters.
    std::snprintf(key, sizeof key, "DCT%zu", i);
    return key;
}

}  // namespace

qvCompositeDeviceCoordTransformation::qvCompositeDeviceCoordTransformation(
    const std::vector<qvDeviceCoordTransformationPtr>& list)
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace),
      allInvertible(true) {
    // Only the ends are tested here, because their spaces are read next; AppendChild refuses an
    // empty entry in between.
    if (list.empty() || list.front().IsEmpty() || list.back().IsEmpty())
        throw qvArgumentInvalidException("A chain needs at least one transformation", QV_HERE);
    inputDeviceSpace = list.front()->inputDeviceSpace;
    outputDeviceSpace = list.back()->outputDeviceSpace;
    for (const auto& t : list) AppendChild(t);
}

// Copies the base state but no elements, which lets CloneReference append them one at a time.
qvCompositeDeviceCoordTransformation::qvCompositeDeviceCoordTransformation(
    const qvDeviceCoordTransformation& basePart)
    : qvDeviceCoordTransformation(basePart), allInvertible(true) {}

qvCompositeDeviceCoordTransformation::qvCompositeDeviceCoordTransformation(
    const qvCompositeDeviceCoordTransformation& other, const std::vector<bool>& mask)
    : qvDeviceCoordTransformation(qvDeviceSpace(other.inputDeviceSpace, mask),
                                  other.outputDeviceSpace),
      allInvertible(true) {
    DiscontinuityType = other.DiscontinuityType;
    XDiscontinuities = qvDeviceCoord();
    // The embedding from the reduced to the full input space comes first, so the copied elements
    // still receive the channel count they had in the other chain.
    AppendChild(qvCoordinateTransformationFactory::CreateEmbedding(inputDeviceSpace,
                                                                   other.inputDeviceSpace));
    for (const auto& t : other.elements) AppendChild(t);
}

qvCompositeDeviceCoordTransformation::qvCompositeDeviceCoordTransformation(
    const qvDictionary& dictionary)
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace),
      allInvertible(true) {
    Load(dictionary);
}

qvCompositeDeviceCoordTransformation::~qvCompositeDeviceCoordTransformation() = default;

// The elements are cloned again by AppendChild, so the new chain has its own entries. Its
// discontinuity state starts from the copied base and is updated with each append.
qvCountedPointer<qvDeviceCoordTransformation> qvCompositeDeviceCoordTransformation::CloneReference()
    const {
    const qvDeviceCoordTransformation& basePart = *this;
    qvCountedPointer<qvCompositeDeviceCoordTransformation> copy(
        new qvCompositeDeviceCoordTransformation(basePart));
    for (const auto& t : elements)
        if (!t.IsEmpty()) copy->AppendChild(t);
    return copy;
}

void qvCompositeDeviceCoordTransformation::SizeStages() const {
    stages.resize(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const uint32_t n = elements[i].IsEmpty() ? 0 : elements[i]->outputDeviceSpace.GetNumChannels();
        // A buffer is replaced only when its channel count differs, so repeated conversions on an
        // unchanged chain reuse the same ones. An empty element gets a buffer without channels.
        if (stages[i].GetNumChannels() != n) stages[i] = qvDeviceCoord(n);
    }
}

bool qvCompositeDeviceCoordTransformation::DeviceToDevice(const qvDeviceCoord& in,
                                                          qvDeviceCoord& out) const {
    // A chain without elements acts as the identity.
    if (elements.empty()) {
        out = in;
        return true;
    }
    bool result = true;
    try {
        SizeStages();
        const qvDeviceCoord* current = &in;
        for (size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].IsEmpty()) {
                result = false;
                break;
            }
            qvDeviceCoord& next = stages[i];
            // The buffer still holds the values of the previous call, and an element that fails
            // may leave its output unwritten. Clearing it keeps old values from reaching the next
            // element.
            for (uint32_t c = 0; c < next.GetNumChannels(); ++c) next[c] = 0.0;
            result = elements[i]->DeviceToDevice(*current, next);
            current = &next;
        }
        // The result is written only after the last stage, so in and out may be the same object,
        // and out keeps its value when an element throws.
        out = *current;
    } catch (...) {
        // An exception of any type from an element arrives as this one, so callers cannot tell the
        // cause from its type.
        throw qvNotImplementedException(
            "qvCompositeDeviceCoordTransformation::DeviceToDevice failed due to unexpected DCT "
            "element",
            QV_HERE);
    }
    return result;
}

qvDeviceCoord qvCompositeDeviceCoordTransformation::InvertDiscontinuities(
    const qvDeviceCoord& positions) const {
    // Only elements that work channel by channel count as invertible; AppendChild clears the flag
    // on the first one that does not.
    if (!allInvertible)
        throw qvNotImplementedException(
            "qvCompositeDeviceCoordTransformation::InvertDiscontinuities b with non-invertible DCT "
            "in list not implemented",
            QV_HERE);
    qvDeviceCoord result = positions;
    try {
        // Positions travel from the chain's output back to its input, so the last element is
        // inverted first. Testing before the decrement lets the unsigned index end at 0: three
        // elements are visited as 2, 1, 0.
        for (size_t i = elements.size(); i-- > 0;)
            if (!elements[i].IsEmpty()) result = elements[i]->InvertDiscontinuities(result);
    } catch (...) {
        throw qvNotImplementedException(
            "qvCompositeDeviceCoordTransformation::InvertDiscontinuities a with non-invertible DCT "
            "in list not implemented",
            QV_HERE);
    }
    return result;
}

// Adds a clone of the element and then settles where the extended chain jumps. Which of the four
// ways below is used depends on whether the old chain and the new element work per channel, and on
// whether the chain had positions before.
void qvCompositeDeviceCoordTransformation::AppendChild(
    const qvDeviceCoordTransformationPtr& transformation) {
    if (transformation.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    const qvDeviceCoordTransformationPtr clone = transformation->CloneReference();
    // The element has to be in the list before the positions are worked out, because
    // InvertDiscontinuities and DeviceToDevice below run over the chain including it.
    elements.push_back(clone);
    inputDeviceSpace = elements.front()->inputDeviceSpace;
    outputDeviceSpace = elements.back()->outputDeviceSpace;
    const bool invertible = clone->IsPerChannel();

    // The element's positions carried through it; an element without
    // positions is handed zeros of its input size, never an empty coordinate.
    qvDeviceCoord mapped(clone->outputDeviceSpace.GetNumChannels());
    const uint32_t elementInputs = clone->inputDeviceSpace.GetNumChannels();
    clone->DeviceToDevice(clone->XDiscontinuities.GetNumChannels() == elementInputs
                              ? clone->XDiscontinuities
                              : qvDeviceCoord(elementInputs),
                          mapped);

    qvDeviceCoord candidate;
    bool test = true;
    if (allInvertible && invertible) {
        // The inversion starts at the chain's output, which is why the element's positions were
        // first carried through it. allInvertible still describes the earlier elements here, so
        // the new one is tested beside it.
        candidate = InvertDiscontinuities(mapped);
    } else if (DiscontinuityType == 0) {
        // The chain had no jump so far, so the element's own positions are taken as they stand.
        // Zeros stand for none and are turned into type 0 below.
        candidate = clone->DiscontinuityType == 1
                        ? clone->XDiscontinuities
                        : qvDeviceCoord(inputDeviceSpace.GetNumChannels());
    } else if (invertible) {
        candidate = clone->InvertDiscontinuities(XDiscontinuities);
    } else {
        qvLogger::Log(2, "qvCompositeDeviceCoordTransformation::AppendChild Brute Force eval is "
                         "unexpected");
        const uint32_t n = inputDeviceSpace.GetNumChannels();
        std::vector<double> samples, ratios(4081, 0.0);
        // 4081 knots over 0 to 1 are 1/4080 apart, which bounds how finely a jump can be located.
        qvMakeEquallySpacedKnots(samples, 4081, 0.0, 1.0);
        candidate = qvDeviceCoord(n);
        qvDeviceCoord probe(n), result(outputDeviceSpace.GetNumChannels());
        // Each input channel is swept alone with the others at 0, so the search finds jumps along
        // the axes and not those that depend on a mix of channels.
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t c = 0; c < n; ++c) probe[c] = 0.0;
            probe[i] = 1.0;
            DeviceToDevice(probe, result);
            // The output length at the full channel value serves as the scale, so the curve handed
            // to the detector is relative to its end point.
            const double r = CompositeLength(result);
            for (size_t k = 0; k < samples.size(); ++k) {
                probe[i] = samples[k];
                DeviceToDevice(probe, result);
                ratios[k] = CompositeLength(result) / r;
            }
            int32_t index = 0;
            double x = 0.0, y = 0.0, start = 0.0;
            // A channel in which no jump is found keeps its initial 0.
            if (qvDetectDiscontinuity(samples, ratios, index, x, y, start, 0) != 0) candidate[i] = x;
        }
        // After a sweep the zero test is bypassed, so the chain is marked as type 1 even if no
        // channel showed a jump.
        test = false;
    }
    // All zeros mean no discontinuity. The type and the positions change together: type 0 goes
    // with an empty coordinate, type 1 with the candidate.
    if (test && CompositeIsZero(candidate)) {
        DiscontinuityType = 0;
        XDiscontinuities = qvDeviceCoord();
    } else {
        DiscontinuityType = 1;
        XDiscontinuities = candidate;
    }
    // Updated only now because the choice above needed the old value. Once false it stays false
    // for later appends.
    allInvertible = allInvertible && invertible;
    SizeStages();
}

void qvCompositeDeviceCoordTransformation::RemoveChild(const qvDeviceCoordTransformationPtr&) {
    throw qvNotImplementedException(
        "qvCompositeDeviceCoordTransformation::RemoveChild not implemented", QV_HERE);
}

void qvCompositeDeviceCoordTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDeviceCoordTransformation::Save(base);
    // The base and all elements are saved into local dictionaries first, so an empty element or a
    // failing Save throws before the target receives any entry.
    std::vector<qvDictionary> nested(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].IsEmpty()) throw qvNullPointerException(QV_HERE);
        elements[i]->Save(nested[i]);
    }
    CompositeCheck(dictionary.AddUInt32("id", kClassCode));
    CompositeCheck(dictionary.AddUInt32("version", kVersion));
    CompositeCheck(dictionary.AddDictionary("base", base));
    CompositeCheck(dictionary.AddUInt32("numDCTinVector", static_cast<uint32_t>(elements.size())));
    for (size_t i = 0; i < elements.size(); ++i)
        CompositeCheck(dictionary.AddDictionary(CompositeKey(i), nested[i]));
}

void qvCompositeDeviceCoordTransformation::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    // A missing entry and a wrong value are reported with different messages, unlike in the other
    // transformations.
    if (dictionary.GetUInt32("id", id) != 0 || dictionary.GetUInt32("version", version) != 0)
        throw qvFileFormatException(std::string("Missing File id or version") + kCompositeSource,
                                    QV_HERE);
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException(std::string("Incorrect File id or version") + kCompositeSource,
                                    QV_HERE);
    const qvDictionary* base = nullptr;
    int32_t status = dictionary.GetDictionary("base", base);
    if (status != 0) throw qvException(status, QV_HERE);
    uint32_t count = 0;
    status = dictionary.GetUInt32("numDCTinVector", count);
    if (status != 0) throw qvException(status, QV_HERE);
    qvDeviceCoordTransformation::Load(*base);
    for (uint32_t i = 0; i < count; ++i) {
        const qvDictionary* nested = nullptr;
        status = dictionary.GetDictionary(CompositeKey(i), nested);
        if (status != 0) throw qvException(status, QV_HERE);
        // Elements go in as the factory made them, without the cloning and the search for
        // positions that AppendChild performs.
        elements.push_back(qvCoordinateTransformationFactory::CreateFromDictionary(*nested));
    }
    // A chain whose elements do not connect would hand one element's output
    // to the next with the wrong channel count.
    for (size_t i = 1; i < elements.size(); ++i)
        if (elements[i - 1]->outputDeviceSpace.GetNumChannels() !=
            elements[i]->inputDeviceSpace.GetNumChannels())
            throw qvFileFormatException("qvCompositeDeviceCoordTransformation dictionary malformed",
                                        QV_HERE);
    // Done after the connection check, so buffers are sized only for a chain whose neighbouring
    // channel counts agree.
    SizeStages();
}
