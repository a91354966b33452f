// One point in a device space: a device value per channel.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class qvDictionary;

class qvDeviceCoord {
public:
    qvDeviceCoord() = default;
    explicit qvDeviceCoord(uint32_t numChannels);
    qvDeviceCoord(const qvDeviceCoord& other) = default;
    qvDeviceCoord& operator=(const qvDeviceCoord& other) = default;
    // Moving hands the values over with their storage; the coordinate moved
    // from is left without channels. A coordinate assigned to keeps its own
    // storage when it has room, as a copy would, so that emptying it with a
    // temporary and filling it again allocates nothing.
    qvDeviceCoord(qvDeviceCoord&& other) noexcept : numChannels(other.numChannels), coords(std::move(other.coords)) {
        other.numChannels = 0;
        other.coords.clear();
    }
    qvDeviceCoord& operator=(qvDeviceCoord&& other) noexcept {
        if (this == &other) return *this;
        numChannels = other.numChannels;
        if (coords.capacity() >= other.coords.size()) {
            coords.assign(other.coords.begin(), other.coords.end());
        } else {
            coords = std::move(other.coords);
            other.numChannels = 0;
            other.coords.clear();
        }
        return *this;
    }

    uint32_t GetNumChannels() const { return numChannels; }
    double operator[](uint32_t i) const { return coords[i]; }
    double& operator[](uint32_t i) { return coords[i]; }
    // The first value, or null without channels.
    const double* Data() const { return coords.empty() ? nullptr : coords.data(); }
    double* Data() { return coords.empty() ? nullptr : coords.data(); }
    const std::vector<double>& GetCoords() const { return coords; }

    // Squared Euclidean distance over a's channels.
    static double SquaredDistance(const qvDeviceCoord& a, const qvDeviceCoord& b);

    // The text key: each value scaled by the digit count's scale, rounded up
    // from one half and printed with that many digits, without separators.
    std::string& ToString(std::string& out, int32_t digits) const;

    // Reads "coords" and "numChannels"; a count that differs from the list is
    // refused as malformed and the coordinate keeps its values.
    void Load(const qvDictionary& dictionary);
    void Save(qvDictionary& dictionary) const;

private:
    uint32_t numChannels = 0;
    std::vector<double> coords;
};

// Within 2^-52 in every channel; different channel counts are never equal.
bool operator==(const qvDeviceCoord& a, const qvDeviceCoord& b);
bool operator!=(const qvDeviceCoord& a, const qvDeviceCoord& b);
qvDeviceCoord operator+(const qvDeviceCoord& a, const qvDeviceCoord& b);
qvDeviceCoord operator-(const qvDeviceCoord& a, const qvDeviceCoord& b);
qvDeviceCoord operator*(const qvDeviceCoord& a, double s);
qvDeviceCoord operator*(double s, const qvDeviceCoord& a);
qvDeviceCoord operator/(const qvDeviceCoord& a, double s);

// The saved discontinuity type ("SavedDiscontinuityType", 0 when absent) and
// positions ("SavedXDiscontinuities"; channels zeros when absent) of an object
// being restored. A type that is not an unsigned 32-bit item raises
// qvFileFormatException with the message malformed; a type 1 or 2 without
// positions raises qvFileFormatException without a message.
void qvLoadSavedDiscontinuities(const qvDictionary& dictionary, uint32_t channels, const char* malformed,
                                uint32_t& type, qvDeviceCoord& positions);
