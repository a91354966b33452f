// An RGB value together with the additive RGB colour space it is read in:
// three primaries, a white, and the matrices between RGB (white 1, 1, 1) and
// XYZ (white at Y = 100). The default space is ROMM RGB with the D50 white.
#pragma once

#include <vector>

#include "ColorSpaces/qvXYZ.h"
#include "PointInversion/qvMatrix.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qvRGB {
public:
    qvRGB();
    explicit qvRGB(const double& value);
    qvRGB(const double& red, const double& green, const double& blue);
    // At least three values: r, g, b; a shorter list throws
    // qvArgumentInvalidException.
    explicit qvRGB(const std::vector<double>& values);
    // Copies value and colour space; the copy's scratch result starts empty.
    qvRGB(const qvRGB& other);
    qvRGB& operator=(const qvRGB& other);
    virtual ~qvRGB();

    // The ROMM RGB primaries and identity matrices, then the matrices of the
    // primaries and white.
    void Initialize();
    // xR, yR, xG, yG, xB, yB (at least six values).
    void SetPrimaries(const std::vector<double>& xy);
    std::vector<double> GetPrimaries() const;
    void SetWhite(const qvXYZ& newWhite);
    const qvXYZ& GetWhite() const { return white; }
    void SetClipNegative(bool clip) { clipNegative = clip; }
    bool GetClipNegative() const { return clipNegative; }

    // 100 x this object's matrix x the value's r, g, b.
    qvXYZ RGBtoXYZ(const qvRGB& value) const;
    // The same from a list of exactly three values.
    qvXYZ RGBtoXYZ(const std::vector<double>& rgb) const;
    // The list becomes the three RGB values of the XYZ (negative ones 0 while
    // clipping is on).
    void XYZtoRGB(const qvXYZ& xyz, std::vector<double>& rgb) const;
    // The same values in a default-space qvRGB; uses this object's scratch
    // value, so one object converts on one thread at a time.
    qvRGB XYZtoRGB(const qvXYZ& xyz);

    // Reads "r", "g", "b"; the first missing or mistyped throws
    // qvFileFormatException "qvRGB dictionary malformed".
    void Load(const qvDictionary& dictionary);
    // Adds "r", "g", "b" as binary doubles.
    void Save(qvDictionary& dictionary) const;

    // The 3x3 inverse of source by the adjugate; a singular or non-finite
    // source throws qvArgumentInvalidException and leaves destination alone.
    static void InvertMatrix(const qvMatrix& source, qvMatrix& destination);

    double operator[](uint32_t index) const;

    const qvMatrix& GetRGBToXYZ() const { return rgbToXYZ; }
    const qvMatrix& GetXYZToRGB() const { return xyzToRGB; }

    double r;
    double g;
    double b;

private:
    // Both matrices from primaries and white; a degenerate space throws
    // qvArgumentInvalidException and leaves the matrices unchanged.
    void ComputeMatrices(const std::vector<double>& newPrimaries, const qvXYZ& newWhite);

    bool matricesValid;
    std::vector<double> primaries;
    qvMatrix rgbToXYZ;
    qvMatrix xyzToRGB;
    bool clipNegative;
    qvXYZ white;
    qvCountedPointer<qvRGB> scratchResult;
};
