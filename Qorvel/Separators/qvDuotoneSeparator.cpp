/*
 * Inverts a two-channel model by handing the target to a bounded search that the constructor sets
 * up once. The same bounds object limits the search channel by channel and serves CheckSeparation,
 * which works on device values alone and runs no search.
 */
#include "Separators/qvDuotoneSeparator.h"

#include "ColorSpaces/qvDistanceMeasure.h"
#include "Utilities/qvException.h"

qvDuotoneSeparator::qvDuotoneSeparator(const qvCountedPointer<qvForwardModel>& model,
                                       const qvCountedPointer<qvPolytopeBounds>& givenBounds)
    : qvSeparator(qvDeviceSpace::GenericSpaces[1]) {
    qvSeparator::SetForwardModel(model);
    search = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(model, false));
    bounds = givenBounds.IsEmpty() ? qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(2u)) : givenBounds;
    // Must come before the loop that reads entries 0 and 1; bounds for more channels pass, and the
    // further entries are not read.
    if (bounds->minimum.size() < 2 || bounds->maximum.size() < 2)
        throw qvArgumentInvalidException("Device bounds must cover two channels", QV_HERE);
    qvParameterVector parameters(2);
    for (uint32_t k = 0; k < 2; ++k)
        parameters.SetParameter(k, 0.5, qvParameterBounded, bounds->minimum[k], bounds->maximum[k]);
    search->SetParameterVector(parameters);
    search->SetDistanceMeasure(qvCountedPointer<qvDistanceMeasure>());
}

qvDuotoneSeparator::~qvDuotoneSeparator() = default;

double qvDuotoneSeparator::Separate(const qvLabTriple& target, qvDeviceCoord& device) {
    // device may be passed twice here because the other overload ignores its first argument.
    return Separate(device, target, device);
}

double qvDuotoneSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& target, qvDeviceCoord& device) {
    return search->Separate(target, device);
}

bool qvDuotoneSeparator::CheckSeparation(const qvLabTriple&, const qvDeviceCoord&, qvDeviceCoord& device) {
    if (device.GetNumChannels() < 2)
        throw qvMemoryAccessException("Too few channels in device coordinates.", QV_HERE);
    const double c0 = device[0], c1 = device[1];
    const qvPolytopeBounds& b = *bounds;
    // With a sum limit of 1.2, the values 0.7 and 0.6 fail here although each may be within its
    // own range.
    if (c0 + c1 > b.sumLimit) return false;
    if (c0 < b.minimum[0] || c0 > b.maximum[0]) return false;
    if (c1 < b.minimum[1] || c1 > b.maximum[1]) return false;
    return true;
}
