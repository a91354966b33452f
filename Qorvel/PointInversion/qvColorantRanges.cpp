/*
 * Looks up one channel's minimum and maximum in the flat pair list, after a bounds check.
 */
#include "PointInversion/qvColorantRanges.h"

#include "Utilities/qvException.h"

qvColorantRanges::~qvColorantRanges() {}

void qvColorantRanges::GetRange(uint32_t channel, double& minimum, double& maximum) const {
    // Widened to 64 bits so that doubling a huge channel cannot wrap past the check.
    if (2 * uint64_t(channel) + 1 >= values.size())
        throw qvArgumentOutOfRangeException("Requested channel not in valid range", QV_HERE);
    maximum = values[2 * size_t(channel) + 1];
    minimum = values[2 * size_t(channel)];
}
