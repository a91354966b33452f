/*
 * Holds an RGB value with its colour space and converts to and from XYZ. The primaries and white
 * determine a matrix and its inverse, which are recomputed whenever either changes and which every
 * conversion uses. New settings are stored only after that computation succeeds, so a refused
 * space leaves the old one working. Conversions use the space of the object they are called on,
 * not that of the value passed in.
 */
#include "ColorSpaces/qvRGB.h"

#include <cmath>

#include "ColorSpaces/qvColorPersistence.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
// ROMM RGB chromaticities: red, green, blue as (x, y).
constexpr double kRommPrimaries[6] = {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001};

bool AllFinite(const qvMatrix& m) {
    for (double v : m.GetValues())
        if (!std::isfinite(v)) return false;
    return true;
}

[[noreturn]] void ThrowDegenerate() {
    throw qvArgumentInvalidException("Degenerate RGB colour space", QV_HERE);
}
}  // namespace

qvRGB::qvRGB()
    : r(0.0), g(0.0), b(0.0), matricesValid(false), clipNegative(true), white(qvD50White) {
    Initialize();
}

qvRGB::qvRGB(const double& value)
    : r(value), g(value), b(value), matricesValid(false), clipNegative(true), white(qvD50White) {
    Initialize();
}

qvRGB::qvRGB(const double& red, const double& green, const double& blue)
    : r(red), g(green), b(blue), matricesValid(false), clipNegative(true), white(qvD50White) {
    Initialize();
}

qvRGB::qvRGB(const std::vector<double>& values)
    : r(0.0), g(0.0), b(0.0), matricesValid(false), clipNegative(true), white(qvD50White) {
    // Runs before the size check, but a short list still throws out of the constructor, so no
    // object results.
    Initialize();
    if (values.size() < 3) {
        throw qvArgumentInvalidException("qvRGB requires three values", QV_HERE);
    }
    r = values[0];
    g = values[1];
    b = values[2];
}

// The scratch pointer is left out on purpose: a shared one would let conversions on two objects
// write to the same value.
qvRGB::qvRGB(const qvRGB& other)
    : r(other.r),
      g(other.g),
      b(other.b),
      matricesValid(other.matricesValid),
      primaries(other.primaries),
      rgbToXYZ(other.rgbToXYZ),
      xyzToRGB(other.xyzToRGB),
      clipNegative(other.clipNegative),
      white(other.white) {}

// The target keeps its own scratch value, which carries no state from one conversion to the next.
qvRGB& qvRGB::operator=(const qvRGB& other) {
    if (this != &other) {
        r = other.r;
        g = other.g;
        b = other.b;
        matricesValid = other.matricesValid;
        primaries = other.primaries;
        rgbToXYZ = other.rgbToXYZ;
        xyzToRGB = other.xyzToRGB;
        clipNegative = other.clipNegative;
        white = other.white;
    }
    return *this;
}

qvRGB::~qvRGB() = default;

void qvRGB::Initialize() {
    // Three slots per primary: the first stays 0, then x and y. Green's x and y land in slots 4
    // and 5.
    primaries.assign(9, 0.0);
    for (int j = 0; j < 3; ++j) {
        primaries[3 * j + 1] = kRommPrimaries[2 * j];
        primaries[3 * j + 2] = kRommPrimaries[2 * j + 1];
    }
    rgbToXYZ = qvMatrix(3, 3);
    xyzToRGB = qvMatrix(3, 3);
    ComputeMatrices(primaries, white);
    matricesValid = true;
}

void qvRGB::SetPrimaries(const std::vector<double>& xy) {
    if (xy.size() < 6) {
        throw qvArgumentInvalidException("Six primary chromaticities required", QV_HERE);
    }
    // Built aside so that a degenerate set throws before the current primaries are replaced.
    std::vector<double> next(9, 0.0);
    for (int j = 0; j < 3; ++j) {
        next[3 * j + 1] = xy[2 * j];
        next[3 * j + 2] = xy[2 * j + 1];
    }
    ComputeMatrices(next, white);
    primaries = next;
    matricesValid = true;
}

std::vector<double> qvRGB::GetPrimaries() const {
    std::vector<double> xy(6);
    for (int j = 0; j < 3; ++j) {
        xy[2 * j] = primaries[3 * j + 1];
        xy[2 * j + 1] = primaries[3 * j + 2];
    }
    return xy;
}

void qvRGB::SetWhite(const qvXYZ& newWhite) {
    const qvXYZ next = newWhite;
    // Throws on a degenerate white before the stored white changes.
    ComputeMatrices(primaries, next);
    white = next;
}

// Finds how much of each primary is needed for RGB (1, 1, 1) to give the white. Only the white's
// chromaticity counts, not its level: (50, 50, 50) and (100, 100, 100) both become (1, 1, 1) here.
void qvRGB::ComputeMatrices(const std::vector<double>& newPrimaries, const qvXYZ& newWhite) {
    const double s = newWhite.x + newWhite.y + newWhite.z;
    const double xw = newWhite.x / s;
    const double yw = newWhite.y / s;
    // Column j is the XYZ of primary j at Y = 1. ROMM red, 0.7347 and 0.2653, gives X about 2.769
    // and Z about 0; a y of 0 gives a non-finite entry that is refused below.
    qvMatrix p(3, 3, 0.0);
    for (uint32_t j = 0; j < 3; ++j) {
        const double x = newPrimaries[3 * j + 1];
        const double y = newPrimaries[3 * j + 2];
        p(0, j) = x / y;
        p(1, j) = 1.0;
        p(2, j) = (1.0 - x - y) / y;
    }
    const std::vector<double> w = {xw / yw, 1.0, (1.0 - xw - yw) / yw};
    for (double v : w)
        if (!std::isfinite(v)) ThrowDegenerate();
    if (!AllFinite(p)) ThrowDegenerate();
    qvMatrix pInverse(3, 3);
    InvertMatrix(p, pInverse);
    std::vector<double> scale(3);
    // Solves p x scale = w. As the middle row of p is all ones, the factors are the luminance
    // shares of the primaries and add up to 1.
    pInverse.Multiply(w, scale);
    qvMatrix forward(3, 3, 0.0);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) forward(i, j) = p(i, j) * scale[j];
    qvMatrix inverse(3, 3);
    InvertMatrix(forward, inverse);
    // Both matrices are replaced together, after the last step that can refuse the space.
    rgbToXYZ = forward;
    xyzToRGB = inverse;
}

void qvRGB::InvertMatrix(const qvMatrix& a, qvMatrix& destination) {
    if (a.GetRows() != 3 || a.GetColumns() != 3) {
        throw qvArgumentInvalidException("Incorrect matrix size, did not match", QV_HERE);
    }
    const double det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                       a(1, 0) * (a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1)) +
                       a(2, 0) * (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1));
    // Only an exactly zero or non-finite determinant is refused here; one so small that the
    // division overflows is caught by the check on the result.
    if (det == 0.0 || !std::isfinite(det)) ThrowDegenerate();
    // Cofactor (i, j) of a.
    auto cofactor = [&a](uint32_t i, uint32_t j) {
        // Picks the two rows other than i, in ascending order: 0 gives 1 and 2, 1 gives 0 and 2, 2
        // gives 0 and 1. The columns follow the same pattern.
        const uint32_t r0 = i == 0 ? 1 : 0, r1 = i == 2 ? 1 : 2;
        const uint32_t c0 = j == 0 ? 1 : 0, c1 = j == 2 ? 1 : 2;
        const double minor = a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0);
        return ((i + j) % 2 == 0) ? minor : -minor;
    };
    // A separate result lets source and destination be the same matrix.
    qvMatrix result(3, 3, 0.0);
    // The swapped indices in cofactor(j, i) supply the transpose that the adjugate needs.
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) result(i, j) = cofactor(j, i) / det;
    if (!AllFinite(result)) ThrowDegenerate();
    destination = result;
}

qvXYZ qvRGB::RGBtoXYZ(const qvRGB& value) const {
    return RGBtoXYZ(std::vector<double>{value.r, value.g, value.b});
}

qvXYZ qvRGB::RGBtoXYZ(const std::vector<double>& rgb) const {
    std::vector<double> xyz(3);
    rgbToXYZ.Multiply(rgb, xyz);
    return qvXYZ(100.0 * xyz[0], 100.0 * xyz[1], 100.0 * xyz[2]);
}

// Values above 1 are never clipped. A product of -2 becomes 0 with clipping on and -0.02 with it
// off.
void qvRGB::XYZtoRGB(const qvXYZ& xyz, std::vector<double>& rgb) const {
    rgb.resize(3);
    xyzToRGB.Multiply(std::vector<double>{xyz.x, xyz.y, xyz.z}, rgb);
    for (double& v : rgb) {
        if (clipNegative && v < 0.0) v = 0.0;
        v /= 100.0;
    }
}

qvRGB qvRGB::XYZtoRGB(const qvXYZ& xyz) {
    std::vector<double> rgb;
    XYZtoRGB(xyz, rgb);
    // Created on first use, not in the constructor, where making another qvRGB would recurse
    // without end.
    if (scratchResult.IsEmpty()) scratchResult = qvCountedPointer<qvRGB>(new qvRGB());
    scratchResult->r = rgb[0];
    scratchResult->g = rgb[1];
    scratchResult->b = rgb[2];
    // The returned copy carries the default space, although its numbers belong to this object's
    // space. To go back to XYZ, pass it to this object's RGBtoXYZ.
    return *scratchResult;
}

// Loads the value only; primaries, white and clipping stay as they are. Components are stored as
// they are read, so a missing "b" throws with r and g already replaced.
void qvRGB::Load(const qvDictionary& dictionary) {
    double* const targets[3] = {&r, &g, &b};
    const char* const keys[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i) {
        double value = 0.0;
        if (dictionary.GetDouble(keys[i], value) != 0) qvColorPersistence::ThrowMalformed("qvRGB");
        *targets[i] = value;
    }
}

void qvRGB::Save(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddDouble("r", r, true));
    QV_CHECK_ADD(dictionary.AddDouble("g", g, true));
    QV_CHECK_ADD(dictionary.AddDouble("b", b, true));
}

double qvRGB::operator[](uint32_t index) const {
    switch (index) {
        case 0:
            return r;
        case 1:
            return g;
        case 2:
            return b;
        default:
            throw qvArgumentOutOfRangeException("RGB component index out of range", QV_HERE);
    }
}
