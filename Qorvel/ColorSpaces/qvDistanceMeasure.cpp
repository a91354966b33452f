/*
 * Turns a pair of Lab triples into a difference under five metrics. CIE 1994, CIEDE2000 and CMC
 * each have one helper that fills the weighted terms, and both SquaredDistance overloads call it,
 * so the plain value and the component form cannot drift apart; CIE 1976 and weighted LCh work
 * theirs out in place. Distance is the root of SquaredDistance, which suits ranking by the squared
 * form alone. The CIEDE2000 path ends in a shared weighting object built on first use; the weights
 * and the CMC switch belong to each measure object.
 */
#include "ColorSpaces/qvDistanceMeasure.h"

#include <cmath>

#include "Utilities/qvException.h"

namespace {
// The conversions of the metrics, with pi taken as 3.1415926535.
constexpr double kToDegrees = 57.29577951471995;
// Repeats the value in qvDeltaE2000Weighting, as k25To7 does; change them together, or the angles
// computed here stop matching those inside Terms.
constexpr double kToRadians = 0.017453292519444445;
constexpr double kPi = 3.1415926535;
constexpr double k25To7 = 6103515625.0;

inline void Resize(std::vector<double>& components, size_t n) {
    if (components.size() != n) components.resize(n);
}

inline double Chroma(const qvLabTriple& c) { return std::sqrt(c.a * c.a + c.b * c.b); }

// The CIEDE2000 weighting with its fixed angles, worked out once.
const qvDeltaE2000Weighting& DistanceWeighting() {
    // Constructed on the first call, so it does not depend on the initialization order of other
    // static objects, and the language makes that first construction thread-safe.
    static const qvDeltaE2000Weighting weighting;
    return weighting;
}

inline double Pow7(double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

// Terms of the CIE 1994 difference.
inline void DeltaE94Terms(const qvLabTriple& s1, const qvLabTriple& s2, double terms[3]) {
    const double dL = s1.L - s2.L;
    const double c1 = Chroma(s1);
    const double c2 = Chroma(s2);
    const double dC = c1 - c2;
    const double da = s1.a - s2.a;
    const double db = s1.b - s2.b;
    // Removing the chroma part from the squared a, b distance leaves the squared hue difference.
    // For (a, b) of (3, 4) and (6, 8) that is 25 - 25 = 0; rounding can push such a case just
    // below zero, where the root would be NaN, hence the clamp.
    double dH2 = da * da + db * db - dC * dC;
    if (dH2 < 0.0) dH2 = 0.0;
    // Weighting by the mean chroma keeps the metric symmetric: swapping the samples only flips
    // term signs. Chromas 5 and 10 give cm 7.5, sc 1.3375 and sh 1.1125.
    const double cm = (c1 + c2) / 2.0;
    const double sc = 1.0 + 0.045 * cm;
    const double sh = 1.0 + 0.015 * cm;
    terms[0] = dL;
    terms[1] = dC / sc;
    terms[2] = std::sqrt(dH2) / sh;
}

// Terms c0, c1, c2 of the CIEDE2000 difference and its rotation term.
inline void DeltaE2000Terms(const qvLabTriple& s1, const qvLabTriple& s2, double terms[3],
                            double& rotation) {
    const double cab = (Chroma(s1) + Chroma(s2)) / 2.0;
    const double cab7 = Pow7(cab);
    // Stretches a for weakly coloured pairs: g is 0.5 at zero chroma, about 0.146 at mean chroma
    // 25, and tends to 0 beyond. Both samples share one g, taken from their unstretched chromas.
    const double g = 0.5 * (1.0 - std::sqrt(cab7 / (cab7 + k25To7)));
    const double ap1 = s1.a * (1.0 + g);
    const double ap2 = s2.a * (1.0 + g);
    const double cp1 = std::sqrt(ap1 * ap1 + s1.b * s1.b);
    const double cp2 = std::sqrt(ap2 * ap2 + s2.b * s2.b);
    double hp1 = 0.0;
    // A neutral colour gets hue 0 explicitly, because atan2 with a negative zero as its second
    // argument would give 180 degrees.
    if (!(s1.b == 0.0 && ap1 == 0.0)) {
        hp1 = std::atan2(s1.b, ap1) * kToDegrees;
        if (hp1 < 0.0) hp1 += 360.0;
    }
    double hp2 = 0.0;
    if (!(s2.b == 0.0 && ap2 == 0.0)) {
        hp2 = std::atan2(s2.b, ap2) * kToDegrees;
        if (hp2 < 0.0) hp2 += 360.0;
    }
    double meanHue;
    double dh;
    // With a neutral sample, whose hue is 0, the sum is simply the other sample's hue; averaging
    // would wrongly halve it.
    if (cp1 * cp2 == 0.0) {
        meanHue = hp1 + hp2;
        dh = 0.0;
    } else {
        // Takes the mean and difference along the shorter arc. Hues 350 and 20 sum to 370, so the
        // mean is 185 - 180 = 5, and dh goes from -330 to 30.
        if (std::fabs(hp2 - hp1) <= 180.0) meanHue = (hp1 + hp2) / 2.0;
        else if (hp1 + hp2 < 360.0) meanHue = (hp1 + hp2) / 2.0 + 180.0;
        else meanHue = (hp1 + hp2) / 2.0 - 180.0;
        dh = hp2 - hp1;
        if (dh > 180.0) dh -= 360.0;
        else if (dh < -180.0) dh += 360.0;
    }
    const double dHp = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh / 2.0 * kToRadians);
    const double cmp = (cp1 + cp2) / 2.0;
    const double lm = (s1.L + s2.L) / 2.0;
    // The hue weighting from one sine and cosine of the mean hue, through
    // the multiple-angle and angle-sum identities.
    const double theta = meanHue * kToRadians;
    double rt;
    // Chroma and hue differences must run in the same direction, here sample 2 minus sample 1,
    // since the rotation multiplies them. Lightness runs the other way, which affects only the
    // sign of its component, as it is otherwise squared.
    DistanceWeighting().Terms(std::cos(theta), std::sin(theta), meanHue, cmp, lm, s1.L - s2.L, cp2 - cp1, dHp, terms,
                              rt);
    rotation = rt * terms[1] * terms[2];
}

// Terms of the CMC difference with lightness weight l.
inline void DeltaECMCTerms(const qvLabTriple& s1, const qvLabTriple& s2, double l, double terms[3]) {
    // Unlike CIE 1994, all weights come from sample 1, so swapping the samples can change the
    // result.
    const double dL = s1.L - s2.L;
    const double c1 = Chroma(s1);
    const double c2 = Chroma(s2);
    const double dC = c1 - c2;
    const double da = s1.a - s2.a;
    const double db = s1.b - s2.b;
    double dH2 = da * da + db * db - dC * dC;
    if (dH2 < 0.0) dH2 = 0.0;
    // The two branches nearly meet: at L = 16 the formula gives about 0.5112.
    const double sl = s1.L < 16.0 ? 0.511 : 0.040975 * s1.L / (1.0 + 0.01765 * s1.L);
    const double sc = 0.0638 * c1 / (1.0 + 0.0131 * c1) + 0.638;
    double h1 = 0.0;
    if (!(s1.a == 0.0 && s1.b == 0.0)) {
        h1 = std::atan2(s1.b, s1.a) * 180.0 / kPi;
        if (h1 < 0.0) h1 += 360.0;
    }
    const double t = (h1 >= 164.0 && h1 <= 345.0)
                         ? 0.56 + std::fabs(0.2 * std::cos((h1 + 168.0) * kPi / 180.0))
                         : 0.36 + std::fabs(0.4 * std::cos((h1 + 35.0) * kPi / 180.0));
    // f grows from 0 for a neutral reference, where sh equals sc, towards 1 at high chroma, where
    // sh approaches sc * t and hue matters fully.
    const double c1sq = c1 * c1;
    const double c14 = c1sq * c1sq;
    const double f = std::sqrt(c14 / (c14 + 1900.0));
    const double sh = sc * (f * t + 1.0 - f);
    terms[0] = dL / (l * sl);
    terms[1] = dC / sc;
    terms[2] = std::sqrt(dH2) / sh;
}

inline double SumOfSquares(const double terms[3]) {
    return terms[0] * terms[0] + terms[1] * terms[1] + terms[2] * terms[2];
}
}  // namespace

// ---- CIE 1976

qvDistanceMeasure::~qvDistanceMeasure() = default;

double qvDistanceMeasure::Distance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    // The call is virtual, so a derived class that overrides only SquaredDistance still gets a
    // matching Distance.
    return std::sqrt(SquaredDistance(s1, s2));
}

double qvDistanceMeasure::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    const double dL = s2.L - s1.L;
    const double da = s2.a - s1.a;
    const double db = s2.b - s1.b;
    return dL * dL + da * da + db * db;
}

double qvDistanceMeasure::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2,
                                          std::vector<double>& components) const {
    // These signed terms are sample 2 minus sample 1, the reverse of the CIE 1994 and CMC
    // components.
    const double terms[3] = {s2.L - s1.L, s2.a - s1.a, s2.b - s1.b};
    Resize(components, 3);
    for (int i = 0; i < 3; ++i) components[i] = terms[i];
    return SumOfSquares(terms);
}

// ---- CIE 1994

double qvDeltaE1994Distance::Distance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    return std::sqrt(SquaredDistance(s1, s2));
}

double qvDeltaE1994Distance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    double terms[3];
    DeltaE94Terms(s1, s2, terms);
    return SumOfSquares(terms);
}

double qvDeltaE1994Distance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2,
                                             std::vector<double>& components) const {
    double terms[3];
    DeltaE94Terms(s1, s2, terms);
    Resize(components, 3);
    for (int i = 0; i < 3; ++i) components[i] = terms[i];
    return SumOfSquares(terms);
}

// ---- CIEDE2000

double qvDeltaE2000Distance::Distance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    return std::sqrt(SquaredDistance(s1, s2));
}

double qvDeltaE2000Distance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    double terms[3];
    double rotation;
    DeltaE2000Terms(s1, s2, terms, rotation);
    // The rotation may be negative, but its factor stays within 2 * sin(60 degrees), about 1.73,
    // so it cannot outweigh the chroma and hue squares and the root in Distance stays real.
    return SumOfSquares(terms) + rotation;
}

double qvDeltaE2000Distance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2,
                                             std::vector<double>& components) const {
    double terms[3];
    double rotation;
    DeltaE2000Terms(s1, s2, terms, rotation);
    Resize(components, 4);
    for (int i = 0; i < 3; ++i) components[i] = terms[i];
    const double root = std::sqrt(std::fabs(rotation));
    // To rebuild the squared distance, add the fourth component times its own magnitude, not its
    // square: a rotation of -0.25 is stored as -0.5.
    components[3] = rotation < 0.0 ? -root : (rotation > 0.0 ? root : 0.0);
    return SumOfSquares(terms) + rotation;
}

// ---- CMC(l:c)

double qvDeltaECMCDistance::Distance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    return std::sqrt(SquaredDistance(s1, s2));
}

double qvDeltaECMCDistance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    double terms[3];
    DeltaECMCTerms(s1, s2, oneToOne ? 1.0 : 2.0, terms);
    return SumOfSquares(terms);
}

double qvDeltaECMCDistance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2,
                                            std::vector<double>& components) const {
    double terms[3];
    DeltaECMCTerms(s1, s2, oneToOne ? 1.0 : 2.0, terms);
    Resize(components, 3);
    for (int i = 0; i < 3; ++i) components[i] = terms[i];
    return SumOfSquares(terms);
}

// ---- weighted LCh

qvWeightedLChDistance::qvWeightedLChDistance() : weights{1.0, 1.0, 1.0} {}

void qvWeightedLChDistance::SetWeights(const std::vector<double>& newWeights) {
    if (newWeights.size() < 3) {
        throw qvArgumentInvalidException("At least three weights are required", QV_HERE);
    }
    // Both SquaredDistance forms index three weights without a check, so the vector must never
    // become shorter.
    weights.assign(newWeights.begin(), newWeights.begin() + 3);
}

double qvWeightedLChDistance::Distance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    return std::sqrt(SquaredDistance(s1, s2));
}

double qvWeightedLChDistance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2) const {
    const double c1 = Chroma(s1);
    const double c2 = Chroma(s2);
    const double dL = (s1.L - s2.L) * weights[0];
    const double dC = (c1 - c2) * weights[1];
    // Equals the squared hue difference without subtracting squares: (3, 4) and (4, 3) give 2 *
    // (25 - 12 - 12) = 2. A negative rounding result counts as zero.
    const double t = 2.0 * (c1 * c2 - s1.a * s2.a - s1.b * s2.b);
    return dL * dL + dC * dC + (t > 0.0 ? weights[2] * weights[2] * t : 0.0);
}

double qvWeightedLChDistance::SquaredDistance(const qvLabTriple& s1, const qvLabTriple& s2,
                                              std::vector<double>& components) const {
    const double c1 = Chroma(s1);
    const double c2 = Chroma(s2);
    const double dL = (s1.L - s2.L) * weights[0];
    const double dC = (c1 - c2) * weights[1];
    const double t = 2.0 * (c1 * c2 - s1.a * s2.a - s1.b * s2.b);
    double dh = t > 0.0 ? weights[2] * std::sqrt(t) : 0.0;
    // A positive cross product means sample 2 lies counterclockwise of sample 1, so the
    // difference, sample 1 minus sample 2 like dL and dC, is negative. From (1, 0) to (0, 1) it is
    // -sqrt(2) times wH.
    if (s1.a * s2.b - s1.b * s2.a > 0.0) dh = -dh;
    Resize(components, 3);
    components[0] = dL;
    components[1] = dC;
    components[2] = dh;
    // Uses t rather than dh * dh, so the sum is the same expression as in the form without
    // components.
    return dL * dL + dC * dC + (t > 0.0 ? weights[2] * weights[2] * t : 0.0);
}

// Terms combines these with the sine and cosine of the mean hue, for example cos(3H + 6) = cos3H *
// cos6 - sin3H * sin6, and so needs no trigonometric call for the hue weighting.
qvDeltaE2000Weighting::qvDeltaE2000Weighting()
    : cos30(std::cos(30.0 * kToRadians)), sin30(std::sin(30.0 * kToRadians)), cos6(std::cos(6.0 * kToRadians)),
      sin6(std::sin(6.0 * kToRadians)), cos63(std::cos(63.0 * kToRadians)), sin63(std::sin(63.0 * kToRadians)) {}
