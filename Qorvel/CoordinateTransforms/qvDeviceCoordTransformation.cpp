/*
 * Holds the state shared by device-to-device transformations: an input space, an output space, and
 * a discontinuity type with its positions. Load and Save carry that state through a dictionary,
 * with id and version checked before anything is restored. The constructor that takes flags
 * narrows the input side alone. Cloning throws here, so a concrete class that is to be copied
 * through the base must override it.
 */
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

void CheckDeviceCoordTransformation(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

void ThrowMalformedTransformation() {
    throw qvFileFormatException("qvDeviceCoordTransformation dictionary malformed", QV_HERE);
}

}  // namespace

qvDeviceCoordTransformation::qvDeviceCoordTransformation(const qvDeviceSpace& input,
                                                         const qvDeviceSpace& output)
    : inputDeviceSpace(input), outputDeviceSpace(output), DiscontinuityType(0),
      XDiscontinuities(0) {}

qvDeviceCoordTransformation::qvDeviceCoordTransformation(const qvDeviceCoordTransformation& source,
                                                         const std::vector<bool>& keep)
    : inputDeviceSpace(source.inputDeviceSpace, keep),
      outputDeviceSpace(source.outputDeviceSpace),
      DiscontinuityType(source.DiscontinuityType),
      XDiscontinuities(0) {
    // Runs after the initializer list has narrowed the input space. At least two channels must
    // remain: flags {1,0,0,0} on a four-channel source leave one and throw.
    if (inputDeviceSpace.GetNumChannels() < 2 ||
        keep.size() != source.inputDeviceSpace.GetNumChannels()) {
        throw qvArgumentInvalidException("Incorrect specification of channels to keep", QV_HERE);
    }
    // Positions are carried over only when the source has one per channel. With flags {1,0,1,1},
    // positions {a,b,c,d} become {a,c,d}; j advances on kept channels alone.
    if (source.XDiscontinuities.GetNumChannels() == keep.size()) {
        XDiscontinuities = qvDeviceCoord(inputDeviceSpace.GetNumChannels());
        uint32_t j = 0;
        for (uint32_t i = 0; i < keep.size(); ++i) {
            if (keep[i]) XDiscontinuities[j++] = source.XDiscontinuities[i];
        }
    }
}

qvDeviceCoordTransformation::~qvDeviceCoordTransformation() = default;

qvCountedPointer<qvDeviceCoordTransformation> qvDeviceCoordTransformation::CloneReference() const {
    throw qvNotImplementedException("CloneReference() not implemented", QV_HERE);
}

bool qvDeviceCoordTransformation::IsPerChannel() const { return false; }

void qvDeviceCoordTransformation::Load(const qvDictionary& dictionary) {
    // Both start at 0, which matches neither constant, so a key that sets nothing fails the check
    // below.
    uint32_t id = 0;
    uint32_t version = 0;
    dictionary.GetUInt32("id", id);
    dictionary.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Invalid qvDeviceCoordTransformation dictionary version",
                                    QV_HERE);
    }
    const qvDictionary* input = nullptr;
    const qvDictionary* output = nullptr;
    if (dictionary.GetDictionary("inputDeviceSpace", input) != 0 ||
        dictionary.GetDictionary("outputDeviceSpace", output) != 0) {
        ThrowMalformedTransformation();
    }
    inputDeviceSpace.Load(*input);
    outputDeviceSpace.Load(*output);

    uint32_t type = 0;
    if (dictionary.GetUInt32OrDefault("DiscontinuityType", type, 0) != 0) ThrowMalformedTransformation();
    DiscontinuityType = type;
    // Cleared before reading, so loading into a used object cannot keep its earlier positions.
    XDiscontinuities = qvDeviceCoord(0);

    const qvDictionary* positions = nullptr;
    if (dictionary.GetDictionary("XDiscontinuities", positions) == 0) {
        // Save writes a positions dictionary even for type 0; here it is ignored.
        if (DiscontinuityType != 0) {
            qvDeviceCoord restored;
            // Read into a local, so a wrong channel count throws before the member is replaced.
            restored.Load(*positions);
            // Planar positions are read one per input channel.
            if (DiscontinuityType == 1 &&
                restored.GetNumChannels() != inputDeviceSpace.GetNumChannels()) {
                ThrowMalformedTransformation();
            }
            XDiscontinuities = restored;
        }
    } else if (DiscontinuityType == 1) {
        // Type 1 cannot do without positions; type 2 is accepted without them.
        throw qvFileFormatException("", QV_HERE);
    }
}

void qvDeviceCoordTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary input;
    qvDictionary output;
    qvDictionary positions;
    // The nested dictionaries are filled before they are added to the outer one. A failed add
    // throws at once, leaving the entries already added.
    inputDeviceSpace.Save(input);
    outputDeviceSpace.Save(output);
    XDiscontinuities.Save(positions);
    CheckDeviceCoordTransformation(dictionary.AddUInt32("id", kClassCode));
    CheckDeviceCoordTransformation(dictionary.AddUInt32("version", kVersion));
    CheckDeviceCoordTransformation(dictionary.AddDictionary("inputDeviceSpace", input));
    CheckDeviceCoordTransformation(dictionary.AddDictionary("outputDeviceSpace", output));
    CheckDeviceCoordTransformation(dictionary.AddUInt32("DiscontinuityType", DiscontinuityType));
    CheckDeviceCoordTransformation(dictionary.AddDictionary("XDiscontinuities", positions));
}
