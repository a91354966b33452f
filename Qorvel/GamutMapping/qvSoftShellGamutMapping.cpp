/*
 * Maps each colour along the straight line joining it to a grey point that the girdle picks for it
 * on the neutral axis. Both setters have to run before the first conversion; the destination also
 * determines the girdle. Convert ignores its device argument and hands over to
 * ConvertWithDeviceCoord, which compares three distances from the grey point: that of the colour,
 * of the destination surface and of the source surface.
 */
#include "GamutMapping/qvSoftShellGamutMapping.h"

#include <cmath>

#include "Utilities/qvException.h"

namespace {

[[noreturn]] void SoftShellNullGamut(const char* file, uint32_t line) {
    throw qvArgumentNullException(
        "NULL pointer to gamut object passed to SetGamutObject; a non-NULL gamut object is "
        "required.",
        file, line);
}

double SoftShellDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

}  // namespace

qvSoftShellGamutMapping::~qvSoftShellGamutMapping() = default;

void qvSoftShellGamutMapping::SetSourceGamutObject(const qvGamutObjectPtr& gamut) {
    if (gamut.IsEmpty()) SoftShellNullGamut(QV_HERE);
    if (&gamut != &sourceGamut) sourceGamut = gamut;
}

void qvSoftShellGamutMapping::SetGamutObject(const qvGamutObjectPtr& gamut) {
    if (gamut.IsEmpty()) SoftShellNullGamut(QV_HERE);
    // The guard skips assigning the pointer to itself when a caller passes this object's own
    // public member; the girdle is still rebuilt below.
    if (&gamut != &destinationGamut) destinationGamut = gamut;
    girdle.Build(*destinationGamut);
}

bool qvSoftShellGamutMapping::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    qvDeviceCoord scratch;
    return ConvertWithDeviceCoord(in, out, scratch);
}

bool qvSoftShellGamutMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                                     qvDeviceCoord& device) {
    if (sourceGamut.IsEmpty() || destinationGamut.IsEmpty())
        throw qvInvalidOperationException("The soft-shell mapping needs both gamuts", QV_HERE);
    if (device.GetNumChannels() != 0) device = qvDeviceCoord();
    const qvLabTriple x = in;
    qvLabTriple g;
    girdle.Evaluate(x, g);
    const qvLabTriple c{g.L, 0.0, 0.0};
    const double r = SoftShellDistance(x, c);
    // Written as a negation so that a NaN distance leaves here too, before the divisions by r.
    if (!(r > 0.0)) {
        out = x;
        return true;
    }
    const qvLabTriple u{(x.L - c.L) / r, x.a / r, x.b / r};
    // The segment starts 1000 units out and runs inwards to the grey point.
    const qvLabTriple f{c.L + 1000.0 * u.L, 1000.0 * u.a, 1000.0 * u.b};
    qvLabTriple p1, p2;
    const bool sourceHit = sourceGamut->IntersectSegment(f, c, p1);
    const bool destinationHit = destinationGamut->IntersectSegment(f, c, p2);
    if (!destinationHit) {
        out = x;
        return true;
    }
    const double d = SoftShellDistance(p2, c);
    const double k = kernelFraction;
    // Compression applies only where the source reaches further than the destination. With a
    // kernel fraction of at most 1 this also keeps s - k * d above zero.
    if (sourceHit && d < SoftShellDistance(p1, c)) {
        const double s = SoftShellDistance(p1, c);
        if (r >= s) {
            out = p2;
        } else if (r >= k * d) {
            // Maps k * d to itself and s to d, so the curve joins both neighbouring branches
            // without a jump. With d = 40, s = 60 and k = 0.85 the shell starts at 34, and r = 47
            // gives 34 + 13 * 6 / 26 = 37.
            const double t = k * d + (r - k * d) * (d - k * d) / (s - k * d);
            out = qvLabTriple{c.L + u.L * t, u.a * t, u.b * t};
        } else {
            out = x;
        }
    } else {
        out = r >= d ? p2 : x;
    }
    // Judges the input, not the result: a colour between k * d and d returns true although it has
    // been moved.
    return d >= r;
}
