// The smallest and largest value each device channel takes on a solution
// manifold: channel i's minimum at index 2i, its maximum at 2i + 1.
#pragma once

#include <cstdint>
#include <vector>

class qvColorantRanges {
public:
    qvColorantRanges() = default;
    qvColorantRanges(const qvColorantRanges&) = default;
    qvColorantRanges& operator=(const qvColorantRanges&) = default;
    virtual ~qvColorantRanges();

    // Raises qvArgumentOutOfRangeException "Requested channel not in valid
    // range" for a channel beyond the stored pairs; the outputs stay.
    void GetRange(uint32_t channel, double& minimum, double& maximum) const;
    uint32_t GetNumChannels() const { return uint32_t(values.size() / 2); }

    std::vector<double> values;
};
