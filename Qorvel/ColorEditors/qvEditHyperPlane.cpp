/*
 * Finds unit directions that lie in the hyperplane and walks along them from the device point. Set
 * pairs up channels to make basis vectors orthogonal to the normal, then normalises the sum of
 * every subset of them and keeps the distinct results. GetPoint reads the point and directions
 * that the last successful Set stored, so before one it raises for any index.
 */
#include "ColorEditors/qvEditHyperPlane.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {
double Length(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}
}  // namespace

qvEditHyperPlane::qvEditHyperPlane() {}

qvEditHyperPlane::~qvEditHyperPlane() {}

bool qvEditHyperPlane::Set(const std::vector<double>& normal, const std::vector<double>& devicePoint,
                           uint32_t held) {
    const size_t n = normal.size();
    if (devicePoint.size() != n) return !directions.empty();
    // With no channels, held >= n is true, so this also rejects an empty normal and n - 1 below
    // cannot wrap.
    if (n > 17 || held >= n)
        throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    const double length = Length(normal);
    if (!(length > 0.0) || !std::isfinite(length))
        throw qvArgumentInvalidException("Hyperplane normal of zero length", QV_HERE);
    std::vector<size_t> zeroChannels;
    for (size_t c = 0; c < n; ++c)
        if (c != held && normal[c] == 0.0) zeroChannels.push_back(c);
    std::vector<double> u(n);
    for (size_t c = 0; c < n; ++c) u[c] = normal[c] / length;

    const size_t m = n - 1;
    std::vector<std::vector<double>> basis;
    // With four channels and channel 3 held, the pairs (j, k) are (0, 1), (1, 2) and (2, 0).
    for (size_t b = 0; b < m; ++b) {
        size_t j = b;
        if (j == held) {
            j = j + 1;
            if (j == m) j = 0;
        }
        size_t k = (j + 1) % m;
        if (k == held) k = (held + 1) % m;
        std::vector<double> v(n, 0.0);
        // Exchanging two components and negating one cancels them in the dot product: -u[k] * u[j]
        // + u[j] * u[k] is 0.
        v[j] = -u[k];
        v[k] = u[j];
        v[held] = 0.0;
        double sum = 0.0;
        for (double x : v) sum += std::fabs(x);
        // A pair of zeros in the normal leaves v all zeros. A component in a channel where the
        // normal is 0 keeps v orthogonal, and each such channel is used once: normal (0, 0, 0, 1)
        // with channel 3 held gives axes 2, 1 and 0.
        if (std::fabs(v[k]) + std::fabs(v[j]) == 0.0 || sum == 0.0) {
            if (zeroChannels.empty()) {
                qvLogger::Log(2, "qvEditHyperPlane::Set found a degenerate case, but had run out of "
                                 "zero channels");
            } else {
                v[zeroChannels.back()] = u[held];
                zeroChannels.pop_back();
            }
        }
        double dot = 0.0;
        for (size_t c = 0; c < n; ++c) dot += v[c] * normal[c];
        if (dot > 1e-16)
            qvLogger::Log(3, "qvEditHyperPlane::Set found a vector that is not orthogonal to the "
                             "normal");
        const double vl = Length(v);
        if (vl > 0.0)
            for (double& x : v) x /= vl;
        basis.push_back(v);
    }

    std::vector<std::vector<double>> found;
    // Every combination of basis vectors; the last one varies fastest.
    const uint64_t nodes = uint64_t(1) << m;
    for (uint64_t e = 0; e < nodes; ++e) {
        std::vector<double> sum(n, 0.0);
        // Bit m - 1 - d selects basis[d]: with m of 3, e = 1 takes the last vector and e = 6 the
        // first two.
        for (size_t d = 0; d < m; ++d)
            if ((e >> (m - 1 - d)) & 1u)
                for (size_t c = 0; c < n; ++c) sum[c] += basis[d][c];
        const double sl = Length(sum);
        // The empty subset and sums that cancel have no direction. For normal (1, 1, 1, 1) with
        // channel 3 held the three basis vectors add up to zero, so six of the eight subsets
        // remain.
        if (!(sl > 0.0)) continue;
        for (double& x : sum) x /= sl;
        if (std::find(found.begin(), found.end(), sum) == found.end()) found.push_back(sum);
    }
    // No member changes before this point, which is what keeps the old plane when a check above
    // throws.
    point = devicePoint;
    unitNormal = u;
    heldChannel = held;
    directions.swap(found);
    return !directions.empty();
}

std::vector<double> qvEditHyperPlane::GetPoint(uint32_t direction, double t) const {
    if (direction >= directions.size())
        throw qvArgumentOutOfRangeException("Invalid direction", QV_HERE);
    const std::vector<double>& d = directions[direction];
    std::vector<double> p(d.size());
    // Each channel is limited by itself, so a point that meets a border can leave the plane: 0.9 +
    // 0.4 * 0.5 is 1.1 and becomes 1.
    for (size_t c = 0; c < d.size(); ++c) p[c] = std::clamp(point[c] + t * d[c], 0.0, 1.0);
    return p;
}
