/*
 * Moves an outside colour downhill through a sum of wells until it meets the gamut surface.
 * SetGamutObject must come first, as it stores the gamut and builds the girdle, three curves over
 * hue. Each step looks up the girdle lightness at the current hue, centres the wells there and
 * walks against their summed gradient. Descend repeats this and reports whether the surface was
 * crossed; the two conversion paths differ in what they do with its end point.
 */
#include "GamutMapping/qvPotentialWellGamutMapping.h"

#include <cmath>

#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr double kPotentialWellTwoPi = 6.283185307179586;

}  // namespace

void qvGamutGirdle::Build(const qvGamutObject& gamut) {
    const qvLabTriangleListPtr& list = gamut.GetTriangles();
    // Start values beyond the L* range, so the first vertex replaces both. Vertices from L* 10 to
    // 95 give a centre of 52.5.
    double lo = 500.0, hi = -500.0;
    if (!list.IsEmpty())
        for (const qvLabTriangle& t : *list)
            for (int32_t v = 0; v < 3; ++v) {
                lo = std::min(lo, t.GetVertex(v).lab.L);
                hi = std::max(hi, t.GetVertex(v).lab.L);
            }
    const double lm = (list.IsEmpty() || list->empty()) ? 0.0 : (lo + hi) / 2.0;
    const int kHues = 720, kElevations = 360;
    std::vector<double> hues(kHues), ls(kHues), as(kHues), bs(kHues);
    std::vector<char> found(kHues, 0);
    uint32_t misses = 0;
    for (int i = 0; i < kHues; ++i) {
        // The first and last knots are the same direction, 0 and 2 pi, so the curves close and
        // Evaluate needs no wrap-around between knots.
        const double h = double(i) / double(kHues - 1) * kPotentialWellTwoPi;
        hues[size_t(i)] = h;
        qvLabTriple point{0.0, 0.0, 0.0};
        // Below any squared chroma, so even a hit on the grey axis counts as found.
        double best = -1.0;
        if (!list.IsEmpty() && !list->empty())
            for (int j = 0; j < kElevations; ++j) {
                // The angle from the L* axis runs from 45 to 135 degrees: rays start 300 units
                // out, within 45 degrees of the horizontal, and aim at the centre.
                const double t = (0.25 + 0.5 * double(j) / double(kElevations - 1)) * M_PI;
                const qvLabTriple far{lm + 300.0 * std::cos(t), 300.0 * std::sin(t) * std::cos(h),
                                      300.0 * std::sin(t) * std::sin(h)};
                qvLabTriple hit;
                if (gamut.IntersectSegment(far, qvLabTriple{lm, 0.0, 0.0}, hit)) {
                    const double c2 = hit.a * hit.a + hit.b * hit.b;
                    if (c2 > best) best = c2, point = hit;
                } else {
                    ++misses;
                }
            }
        found[size_t(i)] = best >= 0.0;
        ls[size_t(i)] = point.L, as[size_t(i)] = point.a, bs[size_t(i)] = point.b;
    }
    if (misses != 0 && qvLogger::IsLogged(3))
        qvLogger::Log(3, "Gamut girdle: " + std::to_string(misses) + " rays missed the surface");
    // A hue whose rays all missed takes the nearest found hue's point.
    bool any = false;
    for (char f : found) any = any || f;
    for (int i = 0; i < kHues; ++i) {
        if (found[size_t(i)]) continue;
        if (!any) {
            ls[size_t(i)] = lm, as[size_t(i)] = 0.0, bs[size_t(i)] = 0.0;
            continue;
        }
        for (int step = 1; step < kHues; ++step) {
            // Indices wrap modulo 719 because knot 719 repeats knot 0. For i = 2 and step = 5 the
            // candidates are 7 and 716; on a tie the higher hue wins. The found flags are not
            // updated here, so a filled hue never serves as a source for another.
            const int candidates[2] = {(i + step) % (kHues - 1), (i - step + 2 * (kHues - 1)) % (kHues - 1)};
            int pick = -1;
            for (int k : candidates)
                if (found[size_t(k)]) {
                    pick = k;
                    break;
                }
            if (pick >= 0) {
                ls[size_t(i)] = ls[size_t(pick)], as[size_t(i)] = as[size_t(pick)], bs[size_t(i)] = bs[size_t(pick)];
                break;
            }
        }
    }
    // The curves share their knots, so evaluating them at one hue gives the three coordinates of
    // one point.
    lightnessCurve.SetKnots(hues, ls);
    aCurve.SetKnots(hues, as);
    bCurve.SetKnots(hues, bs);
    built = true;
}

bool qvGamutGirdle::Evaluate(const qvLabTriple& lab, qvLabTriple& point) const {
    // atan2 gives -pi to pi while the knots run from 0 to 2 pi, so negative hues are shifted: a* =
    // 0, b* = -10 becomes 3 pi / 2. A grey with a* = b* = 0 takes hue 0.
    double hue = std::atan2(lab.b, lab.a);
    while (hue < 0.0) hue += kPotentialWellTwoPi;
    point = qvLabTriple{lightnessCurve.Evaluate(hue), aCurve.Evaluate(hue), bCurve.Evaluate(hue)};
    return true;
}

double qvConePotentialWell::Potential(const qvLabTriple& p, double centreL) const {
    return std::sqrt((p.L - centreL) * (p.L - centreL) + p.a * p.a + p.b * p.b);
}

// The length is the same everywhere except at the centre, where it is zero to avoid dividing by
// zero. Step normalizes the sum, so the factor matters only against other wells.
void qvConePotentialWell::Gradient(const qvLabTriple& p, double gradient[3], double centreL) const {
    const double d = Potential(p, centreL);
    const double s = d > 0.0 ? 2.0591260281974 / d : 0.0;
    gradient[0] = s * (p.L - centreL);
    gradient[1] = s * p.a;
    gradient[2] = s * p.b;
}

qvPotentialWellGamutMapping::~qvPotentialWellGamutMapping() = default;

void qvPotentialWellGamutMapping::SetGamutObject(const qvGamutObjectPtr& gamut) {
    if (gamut.IsEmpty())
        throw qvArgumentNullException(
            "NULL pointer to gamut object passed to SetGamutObject; a non-NULL gamut object is "
            "required.",
            QV_HERE);
    // The member is public and may itself be passed in; then the assignment is skipped, but the
    // girdle is still rebuilt.
    if (&gamut != &gamutObject) gamutObject = gamut;
    girdle.Build(*gamutObject);
}

void qvPotentialWellGamutMapping::AddComponent(const qvCountedPointer<qvPotentialWellComponent>& well) {
    if (well.IsEmpty()) throw qvArgumentNullException("No potential well given", QV_HERE);
    wells.push_back(well);
}

void qvPotentialWellGamutMapping::Require() const {
    if (gamutObject.IsEmpty())
        throw qvInvalidOperationException("The gamut mapping has no gamut object", QV_HERE);
}

bool qvPotentialWellGamutMapping::Step(const qvLabTriple& p, qvLabTriple& q) const {
    qvLabTriple g;
    girdle.Evaluate(p, g);
    double sum[3] = {0.0, 0.0, 0.0};
    for (const auto& well : wells) {
        double d[3];
        // The centre uses only the girdle's lightness, at the hue of p, and so can shift from step
        // to step.
        well->Gradient(p, d, g.L);
        sum[0] += d[0], sum[1] += d[1], sum[2] += d[2];
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (!(length > 0.0)) return false;
    const double chroma = std::sqrt(p.a * p.a + p.b * p.b);
    // The step length rises smoothly with chroma: about 0.5 near grey, 1.75 at chroma 65 and close
    // to 3 far out. Steps are thus finest near the axis.
    const double s = 3.0 - 2.5 / (std::exp((chroma - 65.0) * 12.0 / 60.0) + 1.0);
    q = qvLabTriple{p.L - s * sum[0] / length, p.a - s * sum[1] / length, p.b - s * sum[2] / length};
    return true;
}

// On false, out is the last point reached, either because the gradient vanished or because 1000
// steps met no surface. The last path segment of a successful descent ends at the crossing, not at
// the full step.
bool qvPotentialWellGamutMapping::Descend(const qvLabTriple& in, qvLabTriple& out,
                                          std::vector<qvLabLineSegment>* path) const {
    if (wells.empty())
        throw qvInvalidOperationException("The potential-well mapping has no wells", QV_HERE);
    qvLabTriple p = in;
    out = in;
    for (int i = 0; i < 1000; ++i) {
        qvLabTriple q;
        if (!Step(p, q)) return false;
        qvLabTriple hit;
        if (gamutObject->IntersectSegment(p, q, hit)) {
            if (path != nullptr) {
                path->emplace_back();
                path->back().SetEndpointLabs(p, hit);
            }
            out = hit;
            return true;
        }
        if (path != nullptr) {
            path->emplace_back();
            path->back().SetEndpointLabs(p, q);
        }
        p = q;
        out = q;
    }
    return false;
}

// The coordinate passed in is ignored. The scratch one is kept per thread, so concurrent calls do
// not share it.
bool qvPotentialWellGamutMapping::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    thread_local qvDeviceCoord scratch;
    return ConvertWithDeviceCoord(in, out, scratch);
}

bool qvPotentialWellGamutMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                                         qvDeviceCoord& device) {
    Require();
    // Copied because out may be the same object as in.
    const qvLabTriple input = in;
    if (gamutObject->IsInside(input)) {
        // An inside colour is not moved and gets no device coordinate, so one left from an earlier
        // call is cleared.
        if (device.GetNumChannels() != 0) device = qvDeviceCoord();
        out = input;
        return true;
    }
    qvLabTriple end;
    const bool crossed = Descend(input, end, nullptr);
    qvLabTriple surface;
    // Needed even after a crossing, since this call is handed the device coordinate; its surface
    // point becomes the answer only when the descent did not cross.
    gamutObject->MapToSurface(end, surface, device, nullptr);
    out = crossed ? end : surface;
    return false;
}

void qvPotentialWellGamutMapping::ConvertWithPath(const qvLabTriple& in, qvLabTriple& out,
                                                  std::vector<qvLabLineSegment>& path) {
    Require();
    path.clear();
    const qvLabTriple input = in;
    if (gamutObject->IsInside(input)) {
        out = input;
        return;
    }
    // No surface lookup follows, so without a crossing out is the end of the recorded path.
    Descend(input, out, &path);
}
