// Colour differences of two CIELab colours: CIE 1976 (the base class),
// CIE 1994, CIEDE2000, CMC(l:c) and a weighted LCh difference.
// SquaredDistance allocates nothing; the components form resizes the
// caller's array only when its size differs.
#pragma once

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
