/*
 * Reduces a list of colour samples to one value in which a sample far from the others counts
 * little. The public overloads forward to one template, which chooses by sample count: the sample
 * itself for one, qvAverage for two, triangle sides for three, median-based weights up to 30, and
 * above that three groups reduced separately and then combined.
 */
#include "Utilities/qvMedianDistanceWeightedMean.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

namespace {

// Squared distance, scaling and sum of each kind of sample.
double Squared(const qvLabTriple& a, const qvLabTriple& b) {
    const double dL = a.L - b.L, da = a.a - b.a, db = a.b - b.b;
    return dL * dL + da * da + db * db;
}
qvLabTriple Scaled(double w, const qvLabTriple& x) { return qvLabTriple{w * x.L, w * x.a, w * x.b}; }
qvLabTriple Sum(const qvLabTriple& a, const qvLabTriple& b) {
    return qvLabTriple{a.L + b.L, a.a + b.a, a.b + b.b};
}

// The templates below handle samples through Squared, Scaled and Sum, so a further sample type
// needs all three here.
double Squared(const qvStdSpectrum& a, const qvStdSpectrum& b) { return a.SquaredDistance(b); }
qvStdSpectrum Scaled(double w, const qvStdSpectrum& x) { return w * x; }
qvStdSpectrum Sum(const qvStdSpectrum& a, const qvStdSpectrum& b) { return a + b; }

double Squared(const qvDensity& a, const qvDensity& b) { return a.SquaredDistance(b); }
qvDensity Scaled(double w, const qvDensity& x) { return w * x; }
qvDensity Sum(const qvDensity& a, const qvDensity& b) { return a + b; }

// Weight of sample i: the median over all pairs of other samples of the
// pair's fourth-power distance share of the triangle it forms with i.
template <class T>
double Weight(const std::vector<T>& x, size_t i, std::vector<double>& ratios) {
    const size_t n = x.size();
    ratios.clear();
    for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        for (size_t k = j + 1; k < n; ++k) {
            if (k == i) continue;
            // For L values 0, 0, 0 and 10, the sample at 10 sees only pairs at distance 0 and gets
            // weight 0; a sample at 0 gets the ratios 1/3, 1/2, 1/2 and so weight 1/2.
            const double qjk = Squared(x[j], x[k]);
            const double qij = Squared(x[i], x[j]);
            const double qik = Squared(x[i], x[k]);
            const double denominator = qij * qij + qjk * qjk + qik * qik;
            // Three coinciding samples would give 0 / 0; 1/3 is the share in an equilateral
            // triangle.
            ratios.push_back(denominator == 0.0 ? 1.0 / 3.0 : qjk * qjk / denominator);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t m = ratios.size();
    // Five samples give six ratios; the lower middle one is taken, not the mean of both.
    if (n == 5) return ratios[2];
    if (m % 2 == 1) return ratios[m / 2];
    return 0.5 * (ratios[m / 2 - 1] + ratios[m / 2]);
}

template <class T>
T RobustMean(const std::vector<T>& x) {
    const size_t n = x.size();
    if (n == 0)
        throw qvArgumentInvalidException(
            "Attempt to calculate MedianDistanceWeightedMean of vector with no samples", QV_HERE);
    if (n == 1) return x[0];
    if (n == 2) return qvAverage(x);
    if (n == 3) {
        // Each sample is weighted by the side opposite it over the perimeter: L values 0, 0 and 10
        // give 1/2, 1/2 and 0.
        const double d01 = std::sqrt(Squared(x[0], x[1]));
        const double d12 = std::sqrt(Squared(x[1], x[2]));
        const double d20 = std::sqrt(Squared(x[2], x[0]));
        const double s = d01 + d12 + d20;
        if (s == 0.0) return x[1];
        return Sum(Sum(Scaled(d12 / s, x[0]), Scaled(d20 / s, x[1])), Scaled(d01 / s, x[2]));
    }
    if (n <= 30) {
        std::vector<double> weights(n);
        std::vector<double> ratios;
        ratios.reserve((n - 1) * (n - 2) / 2);
        double total = 0.0;
        for (size_t i = 0; i < n; ++i) {
            weights[i] = Weight(x, i, ratios);
            total += weights[i];
        }
        T result = Scaled(weights[0] / total, x[0]);
        for (size_t i = 1; i < n; ++i) result = Sum(result, Scaled(weights[i] / total, x[i]));
        return result;
    }
    // The last group takes the remainder: 31 samples split into 10, 10 and 11. Groups follow list
    // order, so reordering a long list can change the result.
    const size_t t = n / 3;
    const std::vector<T> first(x.begin(), x.begin() + t);
    const std::vector<T> second(x.begin() + t, x.begin() + 2 * t);
    const std::vector<T> last(x.begin() + 2 * t, x.end());
    return RobustMean(std::vector<T>{RobustMean(first), RobustMean(second), RobustMean(last)});
}

}  // namespace

qvLabTriple qvMedianDistanceWeightedMean(const std::vector<qvLabTriple>& samples) {
    return RobustMean(samples);
}
qvStdSpectrum qvMedianDistanceWeightedMean(const std::vector<qvStdSpectrum>& samples) {
    return RobustMean(samples);
}
qvDensity qvMedianDistanceWeightedMean(const std::vector<qvDensity>& samples) {
    return RobustMean(samples);
}
