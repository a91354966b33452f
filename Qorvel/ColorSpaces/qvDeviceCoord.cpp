/*
 * Holds one device colour as a list of channel values with a separate channel count, and provides
 * comparison, arithmetic, a digit string and persistence for it. Operations on two coordinates
 * walk the length they share, so unequal lengths do not read out of bounds. The last function
 * restores a set of discontinuity positions, itself stored as a device coordinate, along with its
 * type.
 */
#include "ColorSpaces/qvDeviceCoord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ColorSpaces/qvColorPersistence.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
// An absolute tolerance: from 1.0 upwards neighbouring doubles are at least this far apart and
// count as different, while smaller values may differ by a rounding step and still match.
constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52
}

qvDeviceCoord::qvDeviceCoord(uint32_t numChannels_)
    : numChannels(numChannels_), coords(numChannels_, 0.0) {}

bool operator==(const qvDeviceCoord& a, const qvDeviceCoord& b) {
    if (a.GetNumChannels() != b.GetNumChannels()) return false;
    const std::vector<double>& av = a.GetCoords();
    const std::vector<double>& bv = b.GetCoords();
    const size_t n = bv.size() < av.size() ? bv.size() : av.size();
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(av[i] - bv[i]) >= kTolerance) return false;
    }
    return true;
}

bool operator!=(const qvDeviceCoord& a, const qvDeviceCoord& b) { return !(a == b); }

// Channels that one operand lacks are left as the other has them.
qvDeviceCoord operator+(const qvDeviceCoord& a, const qvDeviceCoord& b) {
    qvDeviceCoord result(a);
    const size_t n = std::min(a.GetCoords().size(), b.GetCoords().size());
    for (size_t i = 0; i < n; ++i) result[static_cast<uint32_t>(i)] += b[static_cast<uint32_t>(i)];
    return result;
}

qvDeviceCoord operator-(const qvDeviceCoord& a, const qvDeviceCoord& b) {
    qvDeviceCoord result(a);
    const size_t n = std::min(a.GetCoords().size(), b.GetCoords().size());
    for (size_t i = 0; i < n; ++i) result[static_cast<uint32_t>(i)] -= b[static_cast<uint32_t>(i)];
    return result;
}

qvDeviceCoord operator*(const qvDeviceCoord& a, double s) {
    qvDeviceCoord result(a);
    for (size_t i = 0; i < a.GetCoords().size(); ++i) result[static_cast<uint32_t>(i)] *= s;
    return result;
}

qvDeviceCoord operator*(double s, const qvDeviceCoord& a) { return a * s; }

qvDeviceCoord operator/(const qvDeviceCoord& a, double s) {
    qvDeviceCoord result(a);
    for (size_t i = 0; i < a.GetCoords().size(); ++i) result[static_cast<uint32_t>(i)] /= s;
    return result;
}

// Returns the sum of squares without a root. Channels beyond the shorter operand add nothing.
double qvDeviceCoord::SquaredDistance(const qvDeviceCoord& a, const qvDeviceCoord& b) {
    double sum = 0.0;
    const size_t n = std::min(a.coords.size(), b.coords.size());
    for (size_t i = 0; i < n; ++i) {
        const double d = a.coords[i] - b.coords[i];
        sum += d * d;
    }
    return sum;
}

std::string& qvDeviceCoord::ToString(std::string& out, int32_t digits) const {
    // Four digits is the default and also serves unsupported digit counts. The scale has one zero
    // fewer than the digits, so 1.0 fills the width: with 3 digits, 0.25 and 1.0 give "025100",
    // joined without a separator.
    double scale = 1000.0;
    const char* format = "%04d";
    switch (digits) {
        case 3: scale = 100.0; format = "%03d"; break;
        case 5: scale = 10000.0; format = "%05d"; break;
        case 6: scale = 100000.0; format = "%06d"; break;
        default: break;
    }
    out.clear();
    char buffer[32];
    for (double v : coords) {
        // Adding 0.5 before the truncating conversion rounds nonnegative values to nearest: 0.256
        // at scale 100 becomes 26.1, then 26.
        const double scaled = v * scale + 0.5;
        // Values beyond the 64-bit range (or not a number) print as 0 rather
        // than overflowing the conversion.
        const int64_t whole =
            (scaled > -9.2e18 && scaled < 9.2e18) ? static_cast<int64_t>(scaled) : 0;
        std::snprintf(buffer, sizeof buffer, format, static_cast<int32_t>(whole));
        out += buffer;
    }
    return out;
}

void qvDeviceCoord::Load(const qvDictionary& dictionary) {
    const std::vector<double>* list = nullptr;
    uint32_t channels = 0;
    // The null test must come before the size test that dereferences the list. Members are
    // assigned after all checks, so a refused dictionary leaves the coordinate unchanged.
    if (dictionary.GetDoubleList("coords", list) != 0 || list == nullptr ||
        dictionary.GetUInt32("numChannels", channels) != 0 || list->size() != channels) {
        qvColorPersistence::ThrowMalformed("qvDeviceCoord");
    }
    coords = *list;
    numChannels = channels;
}

void qvDeviceCoord::Save(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddDoubleList("coords", coords, true));
    QV_CHECK_ADD(dictionary.AddUInt32("numChannels", numChannels));
}

// Writes the type first and the positions second, so a throw while reading positions leaves the
// new type in place.
void qvLoadSavedDiscontinuities(const qvDictionary& dictionary, uint32_t channels, const char* malformed,
                                uint32_t& type, qvDeviceCoord& positions) {
    uint32_t savedType = 0;
    const int32_t status = dictionary.GetUInt32("SavedDiscontinuityType", savedType);
    // A missing type is allowed and means 0; another failure, such as a value that cannot be read,
    // is refused with the caller's message.
    if (status != 0 && status != qvDictionaryKeyNotFound) throw qvFileFormatException(malformed, QV_HERE);
    type = status == 0 ? savedType : 0;
    const qvDictionary* saved = nullptr;
    if (dictionary.GetDictionary("SavedXDiscontinuities", saved) == 0 && saved != nullptr) {
        positions.Load(*saved);
        return;
    }
    // Without a nested dictionary the positions become zeros, one for each channel. Types 1 and 2
    // require saved positions, so for them this ends in an exception.
    positions = qvDeviceCoord(channels);
    if (type == 1 || type == 2) throw qvFileFormatException("", QV_HERE);
}
