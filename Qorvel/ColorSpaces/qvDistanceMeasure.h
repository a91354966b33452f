// Colour differences of two CIELab colours: CIE 1976 (the base class),
// CIE 1994, CIEDE2000, CMC(l:c) and a weighted LCh difference.
// SquaredDistance allocates nothing; the components form resizes the
// caller's array only when its size differs.
#pragma once

#include <cmath>
#include <vector>

#include "ColorSpaces/qvLab.h"

class qvDistanceMeasure {
public:
    qvDistanceMeasure() = default;
    virtual ~qvDistanceMeasure();

    // The square root of this metric's squared distance.
    virtual double Distance(const qvLabTriple& sample1, const qvLabTriple& sample2) const;
    virtual double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2) const;
    // The same value; the terms that make it up go into components.
    virtual double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2,
                                   std::vector<double>& components) const;
};

// CIE 1994 with the graphic-arts constants.
class qvDeltaE1994Distance : public qvDistanceMeasure {
public:
    double Distance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2,
                           std::vector<double>& components) const override;
};

// CIEDE2000 with kL = kC = kH = 1. Four components: lightness, chroma and hue
// terms and the signed square root of the rotation term.
class qvDeltaE2000Distance : public qvDistanceMeasure {
public:
    double Distance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2,
                           std::vector<double>& components) const override;
};

// The CIEDE2000 weighting, shared by the measure and by searches that find
// the mean hue their own way. From the mean hue (its cosine and sine, and in
// degrees 0..360), the mean primed chroma and the mean lightness, Terms turns
// the raw lightness, chroma and hue differences into the weighted terms and
// gives the rotation factor rt that multiplies the chroma and hue terms.
struct qvDeltaE2000Weighting {
    static constexpr double kToRadians = 0.017453292519444445;
    static constexpr double k25To7 = 6103515625.0;
    // Sines and cosines of the fixed angles of the hue weighting.
    double cos30, sin30, cos6, sin6, cos63, sin63;

    qvDeltaE2000Weighting();

    // Without rotation, rt is 0: for mean hues more than 155 degrees below
    // 275 the rotation term is below a quarter of a unit in the last place
    // of the sum of the other three (RT below 4.3e-17, RT X Y below 2.2e-17
    // of X^2 + Y^2), so leaving it out changes no difference.
    void Terms(double cosH, double sinH, double meanHue, double cmp, double lm, double dL, double dC, double dH,
               double terms[3], double& rt, bool rotation = true) const {
        const double cos2H = 2.0 * cosH * cosH - 1.0;
        const double sin2H = 2.0 * sinH * cosH;
        const double cos3H = cosH * (4.0 * cosH * cosH - 3.0);
        const double sin3H = sinH * (3.0 - 4.0 * sinH * sinH);
        const double cos4H = 2.0 * cos2H * cos2H - 1.0;
        const double sin4H = 2.0 * sin2H * cos2H;
        const double t = 1.0 - 0.17 * (cosH * cos30 + sinH * sin30) + 0.24 * cos2H +
                         0.32 * (cos3H * cos6 - sin3H * sin6) - 0.2 * (cos4H * cos63 + sin4H * sin63);
        const double lm50 = (lm - 50.0) * (lm - 50.0);
        const double sl = 1.0 + 0.015 * lm50 / std::sqrt(20.0 + lm50);
        const double sc = 1.0 + 0.045 * cmp;
        const double sh = 1.0 + 0.015 * cmp * t;
        rt = 0.0;
        if (rotation) {
            const double x = (meanHue - 275.0) / 25.0;
            const double dTheta = 30.0 * std::exp(-(x * x));
            const double cmp2 = cmp * cmp;
            const double cmp7 = cmp2 * cmp2 * cmp2 * cmp;
            const double rc = 2.0 * std::sqrt(cmp7 / (cmp7 + k25To7));
            rt = -std::sin(2.0 * dTheta * kToRadians) * rc;
        }
        terms[0] = dL / sl;
        terms[1] = dC / sc;
        terms[2] = dH / sh;
    }
};

// CMC(2:1), or CMC(1:1) when oneToOne is set; sample 1 is the reference.
class qvDeltaECMCDistance : public qvDistanceMeasure {
public:
    double Distance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2,
                           std::vector<double>& components) const override;

    bool oneToOne = false;
};

// Lightness, chroma and hue differences multiplied by weights (wL, wC, wH).
class qvWeightedLChDistance : public qvDistanceMeasure {
public:
    qvWeightedLChDistance();

    double Distance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2) const override;
    double SquaredDistance(const qvLabTriple& sample1, const qvLabTriple& sample2,
                           std::vector<double>& components) const override;

    // The first three values become wL, wC, wH; a shorter list throws
    // qvArgumentInvalidException and leaves the weights unchanged.
    void SetWeights(const std::vector<double>& newWeights);
    const std::vector<double>& GetWeights() const { return weights; }

private:
    std::vector<double> weights;
};
