/*
 * Sets the last output channel, black, to the ink that the input leaves below TACLimit, with
 * BlackLimit as its ceiling. DeviceToDevice builds the result in workValues, which Load sizes to
 * the output space, so an object has to be loaded before it can evaluate. Because calls share that
 * buffer, two threads must not evaluate the same object at once. A constructor from a dictionary
 * is registered with the factory during static initialization.
 */
#include "CoordinateTransforms/qvTACSurfaceTransformation.h"

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

qvDeviceCoordTransformation* TACSurfaceFromDictionary(const qvDictionary& dictionary) {
    return new qvTACSurfaceTransformation(dictionary);
}

// The comma expression performs the registration and then yields true, so the constant exists for
// the side effect of its initialization.
const bool kTACSurfaceRegistered =
    (qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
         qvTACSurfaceTransformation::kClassCode, &TACSurfaceFromDictionary),
     true);

double TACSurfaceClamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

qvTACSurfaceTransformation::qvTACSurfaceTransformation(const qvDictionary& dictionary)
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace) {
    (void)kTACSurfaceRegistered;
    qvTACSurfaceTransformation::Load(dictionary);
}

qvTACSurfaceTransformation::~qvTACSurfaceTransformation() = default;

qvCountedPointer<qvDeviceCoordTransformation> qvTACSurfaceTransformation::CloneReference() const {
    return qvCountedPointer<qvDeviceCoordTransformation>(new qvTACSurfaceTransformation(*this));
}

bool qvTACSurfaceTransformation::DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const {
    const uint32_t nIn = in.GetNumChannels();
    const uint32_t nOut = outputDeviceSpace.GetNumChannels();
    // An output space without channels is refused before nOut - 1 could wrap around. The size test
    // also catches a scratch buffer that does not fit the present output space. Narrower input is
    // accepted.
    if (nOut == 0 || nIn > nOut || workValues.size() != nOut)
        throw qvArgumentInvalidException(
            "qvTACSurfaceTransformation input wider than its output space", QV_HERE);
    if (out.GetNumChannels() != nOut) out = qvDeviceCoord(nOut);

    double sum = 0.0;
    // With input as wide as the output, the input's own black counts in this sum, although its
    // slot is overwritten below.
    for (uint32_t i = 0; i < nIn; ++i) sum += in[i];
    const double remainder = TACLimit - sum;
    const uint32_t black = nOut - 1;
    // Channels the input does not give start at 0, never at an earlier call's values.
    for (uint32_t i = 0; i < nOut; ++i) workValues[i] = i < nIn ? in[i] : 0.0;
    // With TACLimit 3 and input (0.9, 0.8, 0.7) the remainder is 0.6, and black 0.6 brings the
    // total to 3. If the input already exceeds the limit, the remainder is negative and black
    // becomes 0; the other channels are not reduced.
    workValues[black] = TACSurfaceClamp01(remainder);
    if (remainder > BlackLimit) {
        // The largest value, the first on ties, but black when black ties it.
        uint32_t largest = 0;
        for (uint32_t i = 1; i < nOut; ++i)
            if (workValues[i] > workValues[largest]) largest = i;
        // Choosing black on a tie leaves the other channels untouched, since the value computed
        // for its slot is replaced by BlackLimit right after.
        if (workValues[black] == workValues[largest]) largest = black;
        workValues[largest] = TACSurfaceClamp01(BlackLimit + workValues[largest] - remainder);
        workValues[black] = BlackLimit;
    }
    // The result is copied out only at the end, so the steps above work on the scratch values
    // alone.
    for (uint32_t i = 0; i < nOut; ++i) out[i] = workValues[i];
    return true;
}

qvDeviceCoord qvTACSurfaceTransformation::InvertDiscontinuities(const qvDeviceCoord&) const {
    throw qvInvalidOperationException(
        "Attempt to InvertDiscontinuities on a TAC Surface Transformation", QV_HERE);
}

void qvTACSurfaceTransformation::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvTACSurfaceTransformation dictionary version",
                                    QV_HERE);
    const qvDictionary* base = nullptr;
    double tac = 0.0;
    double blackLimit = 0.0;
    // Both limits are read into locals, so a missing entry raises the exception before any member
    // has changed.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDouble("TACLimit", tac) != 0 ||
        dictionary.GetDouble("BlackLimit", blackLimit) != 0)
        throw qvFileFormatException("qvTACSurfaceTransformation dictionary malformed", QV_HERE);
    qvDeviceCoordTransformation::Load(*base);
    TACLimit = tac;
    BlackLimit = blackLimit;
    // The buffer can be sized only after the base form is loaded, because its length is the output
    // space's channel count, which DeviceToDevice checks on each call.
    workValues.assign(outputDeviceSpace.GetNumChannels(), 0.0);
}

void qvTACSurfaceTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDeviceCoordTransformation::Save(base);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDouble("TACLimit", TACLimit, false);
    if (status == 0) status = dictionary.AddDouble("BlackLimit", BlackLimit, false);
    if (status != 0) throw qvException(status, QV_HERE);
}
