// The Varn-RGB visual correction: CIELab goes through an RGB space of three
// fixed imaginary primaries, each channel is compressed with the CIE lightness
// function and the result becomes one achromatic and two opponent
// coordinates, scaled so that neutrals keep their L* and the D50 white maps
// to (100, 0, 0). Saved as "vcer".
#pragma once

#include "ColorSpaces/qvRGB.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "PointInversion/qvMatrix.h"

class qvVarnRGBVisualCorrection : public qvVisualCorrection {
public:
    qvVarnRGBVisualCorrection();
    // Read (which accepts only "vcer" version 1), then Initialize.
    explicit qvVarnRGBVisualCorrection(const qvDictionary& dictionary);
    qvVarnRGBVisualCorrection(const qvVarnRGBVisualCorrection&) = default;
    ~qvVarnRGBVisualCorrection() override;

    qvCountedPointer<qvVisualCorrection> Clone() const override;
    bool Initialize() override;
    // Read only, allocation-free: safe on several threads at once.
    qvLabTriple Correct(const qvLabTriple& lab) override;
    qvLabTriple InverseCorrect(const qvLabTriple& corrected) override;
    void Read(const qvDictionary& dictionary) override;
    void Write(qvDictionary& dictionary) const override;

    const qvMatrix& GetRGBToXYZ() const { return rgbToXYZ; }
    const qvMatrix& GetXYZToRGB() const { return xyzToRGB; }
    const qvRGB& GetWhiteRGB() const { return whiteRGB; }

    // The CIE lightness function on 0..1 (exponent 3) and its inverse;
    // negative values take the linear branch.
    static double CompressChannel(double t);
    static double ExpandChannel(double t);

private:
    qvMatrix rgbToXYZ;
    qvMatrix xyzToRGB;
    qvMatrix rgbToOpponent;
    qvMatrix opponentToRGB;
    qvRGB whiteRGB;
};
