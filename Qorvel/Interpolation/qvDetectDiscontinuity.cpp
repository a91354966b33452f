/*
 * Builds evenly spaced knots and looks for a jump in a sampled response. The detector takes the
 * largest step between samples, then tests that it is unique, stands out from the steps after it
 * and follows a nearly flat start. If one of these tests fails, a coarser scan over blocks of
 * samples decides instead. A jump that passes may have its position and value refined to the
 * caller's grid step.
 */
#include "Interpolation/qvDetectDiscontinuity.h"

#include <cmath>
#include <limits>

#include "Utilities/qvException.h"

namespace {

constexpr size_t kDetectDiscontinuitySamples = 4081;

// The coarse search: the first block of 16 samples, among the first 49, that
// rises by more than 0.01.
uint32_t DetectDiscontinuityBlockScan(const std::vector<double>& x, const std::vector<double>& y,
                                      double& jumpX) {
    // Reads no further than sample 16 * 49 = 784, about 0.19 on the axis. A hit sets jumpX to the
    // end of its block; jumpY and startY keep the 0 they got on entry.
    for (size_t b = 1; b <= 49; ++b) {
        if (y[16 * b] - y[16 * (b - 1)] > 0.01) {
            jumpX = x[16 * b];
            return 1;
        }
    }
    return 0;
}

}  // namespace

void qvMakeEquallySpacedKnots(std::vector<double>& knots, uint32_t count, double xMin,
                              double xMax) {
    knots.clear();
    knots.resize(count, 1.0);
    if (count < 2) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    const double step = (xMax - xMin) / static_cast<double>(count - 1);
    // Written as a negation so that a NaN step is refused too.
    if (!(step > 0.0)) throw qvArgumentInvalidException("Invalid X range specified", QV_HERE);
    knots[0] = 0.0;
    // The running sum turns the ones into 0, 1, 2 and so on. For 5 knots from 0 to 2 the step is
    // 0.5 and the list becomes 0, 0.5, 1, 1.5, 2. Rounding may leave the last knot slightly off
    // xMax.
    for (uint32_t i = 1; i < count; ++i) knots[i] = knots[i - 1] + knots[i];
    for (double& k : knots) k *= step;
    for (double& k : knots) k += xMin;
}

uint32_t qvDetectDiscontinuity(const std::vector<double>& x, const std::vector<double>& y,
                               int32_t& jumpIndex, double& jumpX, double& jumpY, double& startY,
                               uint32_t gridCount) {
    // The outputs are reset before the size checks, so a return of 0 for unusable lists still
    // leaves them defined.
    jumpIndex = 0;
    jumpX = 0.0;
    jumpY = 0.0;
    startY = 0.0;
    const size_t n = y.size();
    if (n < 2 || n != kDetectDiscontinuitySamples || x.size() != n) return 0;

    // The largest difference (the first of equal ones); d[0] is y[0].
    size_t j = 0;
    double largest = y[0];
    for (size_t i = 1; i < n; ++i) {
        const double d = y[i] - y[i - 1];
        if (d > largest) {
            largest = d;
            j = i;
        }
    }
    auto diff = [&y](size_t i) { return i == 0 ? y[0] : y[i] - y[i - 1]; };
    jumpIndex = static_cast<int32_t>(j);
    // This is the response at the jump, not the step itself; the two are equal when the response
    // was 0 just before.
    const double m = y[j];

    // Unique: fewer than three differences lie within 1e-6 of M.
    size_t far = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(diff(i) - m) > 1e-6) ++far;
    if (n - far >= 3) return DetectDiscontinuityBlockScan(x, y, jumpX);

    // The spread of the ten differences after the one that follows the jump.
    double c = 0.0, s = 0.0, q = 0.0;
    for (size_t i = j + 2; i < j + 12 && i < n; ++i) {
        const double d = diff(i);
        if (std::fabs(d - m) > 1e-6) {
            c += 1.0;
            s += d;
            q += d * d;
        }
    }
    // With no usable difference the divisions give NaN, and with one the division by c - 1 gives
    // infinity or NaN. Either way the test against the threshold fails and the block scan decides.
    const double mean = s / c;
    double var = q - s * s / c;
    // Equal differences have no spread, so one is made up from their mean: a mean of 0.00054 gives
    // var 0.00009, sd about 0.0032 and a threshold near 0.0195.
    if (!(var > 0.0)) var = mean / 6.0;
    const double sd = std::sqrt(var / (c - 1.0));
    const double threshold = mean + 6.0 * sd;
    if (!(diff(j) > threshold)) return DetectDiscontinuityBlockScan(x, y, jumpX);

    size_t p = j;
    if (p != 0) {
        // If the sample before is already above the threshold, the rise spans two samples and the
        // jump is placed at the earlier one.
        if (y[j - 1] > threshold) {
            p = j - 1;
            jumpIndex = static_cast<int32_t>(p);
        }
        if (p != 0) {
            // The samples before the jump may exceed the start value by 0.001 * x[j] at most,
            // which is 0.0005 for a jump at 0.5. Values below the start pass.
            const double tolerance = y[0] + 0.001 * x[j];
            if (y[0] > tolerance) return DetectDiscontinuityBlockScan(x, y, jumpX);
            for (size_t k = 1; k < p; ++k)
                if (y[k] > tolerance) return DetectDiscontinuityBlockScan(x, y, jumpX);
        }
    }

    jumpY = y[p];
    jumpX = x[p];
    startY = y[0];
    // A gridCount of 33 gives 1 / 32 = 0.03125. A gridCount of 1 gives infinity, which no sample
    // exceeds, so the refinement is skipped.
    const double g = gridCount != 0 ? 1.0 / (static_cast<double>(gridCount) - 1.0) : 0.0625;
    // The refinement needs samples p + 1 and p + 2; a jump at the end of the
    // axis keeps its sample position.
    if (p >= 2 && p + 2 < n && jumpY < g && y[p + 2] > g && y[p + 2] != y[p + 1] &&
        y[p + 1] != y[p]) {
        // Rounds down to a multiple of 1 / 65535: for g = 0.0625 the product is 4095.9375, so the
        // target is 4095 / 65535.
        const double target = std::floor(g * 65535.0) / 65535.0;
        jumpY = target;
        double position;
        // Finds where the response crosses the target by inverse linear interpolation, in
        // whichever of the two intervals after p contains it. The inequality tests above keep both
        // divisors from being 0.
        if (y[p + 1] > target)
            position = x[p] + (x[p + 1] - x[p]) * (target - y[p]) / (y[p + 1] - y[p]);
        else
            position = x[p + 1] + (x[p + 2] - x[p + 1]) * (target - y[p + 1]) / (y[p + 2] - y[p + 1]);
        // Rounds down to 1 / 65535 and then up to the next sample position: 0.1001 becomes 6560 /
        // 65535, and then 409 / 4080. jumpIndex stays at p.
        const double cut = std::floor(position * 65535.0) / 65535.0;
        jumpX = std::ceil(cut * 4080.0) / 4080.0;
    }
    return 1;
}
