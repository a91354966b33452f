/*
 * Copies values between two device spaces by colorant, through channelIndex, which holds for each
 * output channel the input channel that feeds it or kUnfed. The constructor fills that list by
 * looking up colorants, or Load restores it from a dictionary. DeviceToDevice reads the list
 * forwards and fills the gaps from defaultCoords; InvertDiscontinuities reads it backwards and
 * drops the unfed channels. Two constructors are also registered with the factory during static
 * initialization.
 */
#include "CoordinateTransforms/qvSubCoordTransformation.h"

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

qvDeviceCoordTransformation* qvSubCoordTransformationFromDictionary(const qvDictionary& dictionary) {
    return new qvSubCoordTransformation(dictionary);
}

// The sub-space embedded into the full space, the other channels held at 0.
qvDeviceCoordTransformation* qvSubCoordTransformationEmbedding(const qvDeviceSpace& sub,
                                                               const qvDeviceSpace& full) {
    return new qvSubCoordTransformation(sub, full, qvDeviceCoord(full.GetNumChannels()));
}

// The comma expression runs both registrations and then yields true, so initializing this constant
// is what performs them.
const bool qvSubCoordTransformationRegistered =
    (qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
         qvSubCoordTransformation::kClassCode, &qvSubCoordTransformationFromDictionary),
     qvCoordinateTransformationFactory::RegisterEmbeddingConstructor(
         &qvSubCoordTransformationEmbedding),
     true);

}  // namespace

qvSubCoordTransformation::qvSubCoordTransformation(const qvDeviceSpace& input,
                                                   const qvDeviceSpace& output,
                                                   const qvDeviceCoord& defaults)
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace),
      defaultCoords(0) {
    // DeviceToDevice picks defaults by output channel, so a list of another length could not be
    // matched up. The check comes before the spaces and lists are set.
    if (defaults.GetNumChannels() != output.GetNumChannels()) {
        throw qvArgumentInvalidException(
            "Number of channels in default coordinates and  output space must match", QV_HERE);
    }
    inputDeviceSpace = input;
    outputDeviceSpace = output;
    defaultCoords = defaults;
    // Every output channel starts unfed and gets an index only if the input has its colorant. A
    // black-only input and a CMYK output give three kUnfed entries followed by 0. Input colorants
    // that the output lacks are simply not referenced.
    channelIndex.assign(output.GetNumChannels(), kUnfed);
    for (uint32_t j = 0; j < output.GetNumChannels(); ++j) {
        uint32_t index = 0;
        if (input.FindColorant(output.GetColorant(j), index)) channelIndex[j] = index;
    }
}

qvSubCoordTransformation::qvSubCoordTransformation(const qvDictionary& dictionary)
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace),
      defaultCoords(0) {
    qvSubCoordTransformation::Load(dictionary);
}

qvSubCoordTransformation::~qvSubCoordTransformation() = default;

qvCountedPointer<qvDeviceCoordTransformation> qvSubCoordTransformation::CloneReference() const {
    return qvCountedPointer<qvDeviceCoordTransformation>(new qvSubCoordTransformation(*this));
}

bool qvSubCoordTransformation::DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const {
    if (in.GetNumChannels() != inputDeviceSpace.GetNumChannels()) {
        throw qvArgumentInvalidException("Incorrect number of input channels", QV_HERE);
    }
    // The output is not resized: the caller must pass it with the output space's channel count.
    if (out.GetNumChannels() != outputDeviceSpace.GetNumChannels()) {
        throw qvArgumentInvalidException("Incorrect number of output channels", QV_HERE);
    }
    const uint32_t n = out.GetNumChannels();
    const uint32_t fed = in.GetNumChannels();
    const uint32_t defaults = defaultCoords.GetNumChannels();
    const size_t indexed = channelIndex.size();
    const uint32_t* index = channelIndex.data();
    const double* source = in.Data();
    const double* fallback = defaultCoords.Data();
    double* target = out.Data();
    for (uint32_t j = 0; j < n; ++j) {
        // Both lists are public members, so their lengths are checked again here: a missing or too
        // large index counts as unfed, and a missing default as 0. For black-only input 0.7 with
        // zero defaults the CMYK result is (0, 0, 0, 0.7).
        const uint32_t i = j < indexed ? index[j] : kUnfed;
        if (i != kUnfed && i < fed) {
            target[j] = source[i];
        } else {
            target[j] = j < defaults ? fallback[j] : 0.0;
        }
    }
    return true;
}

qvDeviceCoord qvSubCoordTransformation::InvertDiscontinuities(const qvDeviceCoord& d) const {
    if (d.GetNumChannels() != outputDeviceSpace.GetNumChannels()) {
        throw qvArgumentInvalidException("Incorrect number of input channels", QV_HERE);
    }
    qvDeviceCoord result(inputDeviceSpace.GetNumChannels());
    // The mapping runs in reverse: positions on output channels go to the inputs that feed them,
    // so CMYK positions (0.1, 0.2, 0.3, 0.7) give 0.7 for a black-only input. If two outputs share
    // an input, the later one wins.
    for (uint32_t j = 0; j < d.GetNumChannels() && j < channelIndex.size(); ++j) {
        const uint32_t i = channelIndex[j];
        if (i != kUnfed && i < result.GetNumChannels()) result[i] = d[j];
    }
    return result;
}

// Each output value depends on at most one input channel, or on none when it is a default.
bool qvSubCoordTransformation::IsPerChannel() const { return true; }

void qvSubCoordTransformation::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // A failed read counts as 0, which matches neither the class code nor the version, so it ends
    // in the exception below.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Invalid qvSubCoordTransformation dictionary version", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    const qvDictionary* defaults = nullptr;
    const std::vector<int32_t>* indices = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("defaultCoords", defaults) != 0 || defaults == nullptr ||
        dictionary.GetSInt32List("channelIndex", indices) != 0 || indices == nullptr) {
        throw qvFileFormatException("qvSubCoordTransformation dictionary malformed", QV_HERE);
    }
    // The base form comes first because the consistency check at the end compares both lists with
    // the device spaces.
    qvDeviceCoordTransformation::Load(*base);
    defaultCoords.Load(*defaults);
    channelIndex.clear();
    // The cast turns a stored -1 back into kUnfed. Other negative numbers become huge indices,
    // which the range check below refuses.
    for (int32_t v : *indices) channelIndex.push_back(static_cast<uint32_t>(v));
    // One default and one index per output channel, every index naming an
    // input channel: evaluation reads both lists by output channel.
    const uint32_t outputs = outputDeviceSpace.GetNumChannels();
    bool consistent = defaultCoords.GetNumChannels() == outputs && channelIndex.size() == outputs;
    for (uint32_t i : channelIndex) {
        if (i != kUnfed && i >= inputDeviceSpace.GetNumChannels()) consistent = false;
    }
    if (!consistent) {
        throw qvFileFormatException("qvSubCoordTransformation dictionary malformed", QV_HERE);
    }
}

void qvSubCoordTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary defaults;
    qvDeviceCoordTransformation::Save(base);
    defaultCoords.Save(defaults);
    std::vector<int32_t> indices;
    indices.reserve(channelIndex.size());
    // The dictionary list is signed, so kUnfed (0xFFFFFFFF) is stored as -1; Load relies on the
    // reverse cast.
    for (uint32_t i : channelIndex) indices.push_back(static_cast<int32_t>(i));
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("defaultCoords", defaults);
    if (status == 0) status = dictionary.AddSInt32List("channelIndex", indices);
    if (status != 0) throw qvException(status, QV_HERE);
}
