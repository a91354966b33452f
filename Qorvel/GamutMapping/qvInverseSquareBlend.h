// The blend of sample colours about a requested colour, each weighted by the
// inverse of its squared distance from it; a sample at no distance is the
// whole blend.
#pragma once

#include "ColorSpaces/qvLab.h"

class qvInverseSquareBlend {
public:
    explicit qvInverseSquareBlend(const qvLabTriple& requested) : target(requested) {}

    // Adds a sample; true when it lies on the requested colour, which ends
    // the blend.
    bool Add(const qvLabTriple& c) {
        const double d2 = (c.L - target.L) * (c.L - target.L) + (c.a - target.a) * (c.a - target.a) +
                          (c.b - target.b) * (c.b - target.b);
        if (!(d2 > 0.0)) {
            sum = c;
            weight = 1.0;
            return true;
        }
        sum = {sum.L + c.L / d2, sum.a + c.a / d2, sum.b + c.b / d2};
        weight += 1.0 / d2;
        return false;
    }
    qvLabTriple Result() const { return {sum.L / weight, sum.a / weight, sum.b / weight}; }

private:
    qvLabTriple target;
    qvLabTriple sum{0.0, 0.0, 0.0};
    double weight = 0.0;
};
