/*
 * Sums closed-form contributions of triangles to a field vector and a solid angle at a query
 * point. SetTriangles does the work that does not depend on the point (unit normals, in-plane edge
 * normals, edge lengths), and queries read this data without changing it. The base class walks
 * double-precision records one triangle at a time. The derived class packs groups of four into
 * float arrays and leaves up to three triangles in the inherited records, so one query may run
 * both loops and add their results. Without triangles the field and the angle are zero.
 */
#include "GamutGeometry/qvSurfaceMeshPotential.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "Utilities/qvException.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QV_SMP_SSE2 1
#endif

namespace {

// Four single-precision lanes: SSE2 registers where available, else plain
// arrays with the same operations in the same order.
#ifdef QV_SMP_SSE2
struct SMPVec {
    __m128 v;
};
inline SMPVec operator+(SMPVec a, SMPVec b) { return {_mm_add_ps(a.v, b.v)}; }
inline SMPVec operator-(SMPVec a, SMPVec b) { return {_mm_sub_ps(a.v, b.v)}; }
inline SMPVec operator*(SMPVec a, SMPVec b) { return {_mm_mul_ps(a.v, b.v)}; }
inline SMPVec operator/(SMPVec a, SMPVec b) { return {_mm_div_ps(a.v, b.v)}; }
inline SMPVec SMPSet(float f) { return {_mm_set1_ps(f)}; }
inline SMPVec SMPLoad(const float* p) { return {_mm_load_ps(p)}; }
inline SMPVec SMPSqrt(SMPVec a) { return {_mm_sqrt_ps(a.v)}; }
// Masks: all bits set in a lane where the comparison holds.
inline SMPVec SMPGreater(SMPVec a, SMPVec b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline SMPVec SMPLess(SMPVec a, SMPVec b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline SMPVec SMPEqual(SMPVec a, SMPVec b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline SMPVec SMPAnd(SMPVec a, SMPVec b) { return {_mm_and_ps(a.v, b.v)}; }
inline SMPVec SMPXor(SMPVec a, SMPVec b) { return {_mm_xor_ps(a.v, b.v)}; }
// mask ? a : b, lane by lane.
inline SMPVec SMPSelect(SMPVec mask, SMPVec a, SMPVec b) {
    // Mixes the operands bit by bit, so a mask lane must be all ones or all zeros, as the
    // comparisons and SMPSignMask produce.
    return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
}
// The sign bits, the magnitude bits.
inline SMPVec SMPSignBits(SMPVec a) { return {_mm_and_ps(a.v, _mm_set1_ps(-0.0f))}; }
// andnot inverts its first operand, so this clears the sign bit and keeps the rest.
inline SMPVec SMPAbs(SMPVec a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
// All bits set in a lane whose sign bit is set.
inline SMPVec SMPSignMask(SMPVec a) { return {_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a.v), 31))}; }
// Splits a positive normal x into a mantissa in [0.5, 1) and its exponent.
inline SMPVec SMPFrexp(SMPVec x, SMPVec& exponent) {
    const __m128i bits = _mm_castps_si128(x.v);
    // The bias taken off is 126, not 127, because the mantissa lies in [0.5, 1). For 8.0f the
    // exponent field is 130, giving 4 and mantissa 0.5, and 0.5 * 2^4 = 8. A set sign bit would be
    // shifted into the exponent, hence the need for positive input.
    exponent = {_mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126)))};
    const __m128i mantissa =
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f000000));
    return {_mm_castsi128_ps(mantissa)};
}
inline float SMPLaneSum(SMPVec a) {
    alignas(16) float f[4];
    _mm_store_ps(f, a.v);
    return (f[0] + f[1]) + (f[2] + f[3]);
}
#else
struct SMPVec {
    float v[4];
};
template <class F>
inline SMPVec SMPEach(SMPVec a, SMPVec b, F f) {
    SMPVec r;
    for (int k = 0; k < 4; ++k) r.v[k] = f(a.v[k], b.v[k]);
    return r;
}
inline uint32_t SMPBits(float f) {
    uint32_t u;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&u, &f, 4);
    return u;
}
inline float SMPFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// All bits set is a NaN when read as a float, so masks go through the bitwise helpers and
// SMPSelect, not through arithmetic.
inline float SMPMask(bool b) { return SMPFloat(b ? 0xffffffffu : 0u); }
inline SMPVec operator+(SMPVec a, SMPVec b) { return SMPEach(a, b, [](float x, float y) { return x + y; }); }
inline SMPVec operator-(SMPVec a, SMPVec b) { return SMPEach(a, b, [](float x, float y) { return x - y; }); }
inline SMPVec operator*(SMPVec a, SMPVec b) { return SMPEach(a, b, [](float x, float y) { return x * y; }); }
inline SMPVec operator/(SMPVec a, SMPVec b) { return SMPEach(a, b, [](float x, float y) { return x / y; }); }
inline SMPVec SMPSet(float f) { return {{f, f, f, f}}; }
inline SMPVec SMPLoad(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline SMPVec SMPSqrt(SMPVec a) { return SMPEach(a, a, [](float x, float) { return std::sqrt(x); }); }
inline SMPVec SMPGreater(SMPVec a, SMPVec b) { return SMPEach(a, b, [](float x, float y) { return SMPMask(x > y); }); }
inline SMPVec SMPLess(SMPVec a, SMPVec b) { return SMPEach(a, b, [](float x, float y) { return SMPMask(x < y); }); }
inline SMPVec SMPEqual(SMPVec a, SMPVec b) { return SMPEach(a, b, [](float x, float y) { return SMPMask(x == y); }); }
inline SMPVec SMPAnd(SMPVec a, SMPVec b) {
    return SMPEach(a, b, [](float x, float y) { return SMPFloat(SMPBits(x) & SMPBits(y)); });
}
inline SMPVec SMPXor(SMPVec a, SMPVec b) {
    return SMPEach(a, b, [](float x, float y) { return SMPFloat(SMPBits(x) ^ SMPBits(y)); });
}
inline SMPVec SMPSelect(SMPVec mask, SMPVec a, SMPVec b) {
    SMPVec r;
    // Any set bit selects a; with masks that are all ones or all zeros this matches the bitwise
    // SSE2 form.
    for (int k = 0; k < 4; ++k) r.v[k] = SMPBits(mask.v[k]) != 0 ? a.v[k] : b.v[k];
    return r;
}
inline SMPVec SMPSignBits(SMPVec a) { return SMPAnd(a, SMPSet(-0.0f)); }
inline SMPVec SMPAbs(SMPVec a) {
    return SMPEach(a, a, [](float x, float) { return SMPFloat(SMPBits(x) & 0x7fffffffu); });
}
inline SMPVec SMPSignMask(SMPVec a) {
    return SMPEach(a, a, [](float x, float) { return SMPMask((SMPBits(x) >> 31) != 0); });
}
inline SMPVec SMPFrexp(SMPVec x, SMPVec& exponent) {
    SMPVec m;
    for (int k = 0; k < 4; ++k) {
        const uint32_t u = SMPBits(x.v[k]);
        exponent.v[k] = float(int32_t(u >> 23) - 126);
        m.v[k] = SMPFloat((u & 0x007fffffu) | 0x3f000000u);
    }
    return m;
}
inline float SMPLaneSum(SMPVec a) { return (a.v[0] + a.v[1]) + (a.v[2] + a.v[3]); }
#endif

// Natural logarithm, lane by lane, within a few units in the last place for
// positive normal numbers (a minimax polynomial of log(1 + f) on the
// mantissa reduced to [sqrt(1/2) - 1, sqrt(2) - 1]). Like the library
// function: +inf for +inf, -inf for 0, NaN for negative numbers and NaN.
inline SMPVec SMPLog(SMPVec x) {
    SMPVec e;
    SMPVec m = SMPFrexp(x, e);
    // m in [0.5, 1): below sqrt(1/2) use 2m - 1 and one exponent less.
    const SMPVec small = SMPLess(m, SMPSet(0.707106781186547524f));
    const SMPVec one = SMPSet(1.0f);
    // The mask ANDed with 1 is 1 in the small lanes and 0 elsewhere, which replaces a branch. For
    // x = 1 the split gives m = 0.5 and e = 1; the lane is small, so e becomes 0 and f = 0.5 - 1 +
    // 0.5 = 0, and the logarithm comes out as exactly 0.
    e = e - SMPAnd(small, one);
    const SMPVec f = m - one + SMPAnd(small, m);
    const SMPVec z = f * f;
    // Horner's scheme, highest power first.
    SMPVec p = SMPSet(7.0376836292e-2f);
    p = p * f + SMPSet(-1.1514610310e-1f);
    p = p * f + SMPSet(1.1676998740e-1f);
    p = p * f + SMPSet(-1.2420140846e-1f);
    p = p * f + SMPSet(1.4249322787e-1f);
    p = p * f + SMPSet(-1.6668057665e-1f);
    p = p * f + SMPSet(2.0000714765e-1f);
    p = p * f + SMPSet(-2.4999993993e-1f);
    p = p * f + SMPSet(3.3333331174e-1f);
    SMPVec y = p * f * z;
    // ln 2 is split into 0.693359375 and -2.12194440e-4. The first has so few significant bits
    // that its product with e is exact; the small part joins the other small terms first and the
    // large part is added last, which keeps the rounding error low.
    y = y + e * SMPSet(-2.12194440e-4f);
    y = y - SMPSet(0.5f) * z;
    SMPVec r = f + y;
    r = r + e * SMPSet(0.693359375f);
    const SMPVec zero = SMPSet(0.0f);
    const SMPVec infinity = SMPSet(HUGE_VALF);
    // Comparisons with NaN are false, so a NaN lane counts as not finite here and, equal to
    // neither infinity nor zero, falls through to NaN below.
    const SMPVec finite = SMPAnd(SMPGreater(x, zero), SMPLess(x, infinity));
    const SMPVec special = SMPSelect(SMPEqual(x, infinity), infinity,
                                     SMPSelect(SMPEqual(x, zero), SMPSet(-HUGE_VALF), SMPSet(NAN)));
    return SMPSelect(finite, r, special);
}

// atan2(y, x), lane by lane, within a few units in the last place: |y| and
// |x| reduced to one of three octant ranges, then an odd polynomial.
// Follows the library's quadrants and signed zeros for finite arguments; a
// NaN argument gives NaN.
inline SMPVec SMPAtan2(SMPVec y, SMPVec x) {
    const SMPVec ay = SMPAbs(y), ax = SMPAbs(x);
    // Comparing ay with a multiple of ax, rather than the quotient with a constant, avoids
    // dividing by an x of zero.
    const SMPVec far = SMPGreater(ay, SMPSet(2.414213562373095f) * ax);   // beyond 3 pi / 8
    const SMPVec middle = SMPGreater(ay, SMPSet(0.4142135623730950f) * ax);  // beyond pi / 8
    // Uses atan(q) = pi/2 + atan(-1/q) in the far range and pi/4 + atan((q - 1)/(q + 1)) in the
    // middle one, with q = ay/ax. This keeps |t| within about 0.414, where the polynomial holds.
    // For y = x = 1 the middle range gives t = 0/2 = 0 and the result is the base, pi/4.
    const SMPVec numerator = SMPSelect(far, SMPSet(0.0f) - ax, SMPSelect(middle, ay - ax, ay));
    SMPVec denominator = SMPSelect(far, ay, SMPSelect(middle, ay + ax, ax));
    // Both zero: atan2 of zeros is 0 (or pi), so take 0 / 1.
    denominator = SMPSelect(SMPEqual(denominator, SMPSet(0.0f)), SMPSet(1.0f), denominator);
    // The AND leaves a base of 0 for lanes in neither the middle nor the far range.
    const SMPVec base = SMPSelect(far, SMPSet(1.5707963267948966f), SMPAnd(middle, SMPSet(0.7853981633974483f)));
    const SMPVec t = numerator / denominator;
    const SMPVec z = t * t;
    SMPVec p = SMPSet(8.05374449538e-2f);
    p = p * z + SMPSet(-1.38776856032e-1f);
    p = p * z + SMPSet(1.99777106478e-1f);
    p = p * z + SMPSet(-3.33329491539e-1f);
    SMPVec r = base + (p * z * t + t);
    // Left half-plane (the sign bit of x, as the library treats -0): pi - r.
    r = SMPSelect(SMPSignMask(x), SMPSet(3.141592653589793f) - r, r);
    // r is not negative here, so flipping its sign bit with that of y copies the sign of y,
    // including that of -0. With y = -1 and x = -1 the steps give pi/4, then 3 pi/4, then -3 pi/4.
    return SMPXor(r, SMPSignBits(y));
}

}  // namespace


void qvAlignedMemory::Allocate(uint32_t size, uint32_t alignment) {
    // Both pointers are cleared before anything can throw, so a failed call leaves an empty buffer
    // and the destructor does not free the old block twice.
    delete[] raw;
    raw = nullptr;
    aligned = nullptr;
    if (size == 0) return;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw qvArgumentInvalidException("Alignment is not a power of two", QV_HERE);
    // Up to alignment - 1 bytes are skipped to reach the boundary, so that many are added to keep
    // size bytes usable behind it.
    const size_t total = size_t(size) + alignment - 1;
    raw = new (std::nothrow) unsigned char[total];
    if (raw == nullptr) throw qvOutOfMemoryException(QV_HERE);
    // Rounds up to the next multiple of the alignment: a block at 0x1009 with alignment 16 gives
    // 0x1018, masked to 0x1010. raw keeps the original address, which delete[] needs.
    const uintptr_t address = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~uintptr_t(alignment - 1);
    aligned = reinterpret_cast<void*>(address);
}

// Index k in m and l stands for the same edge, from vertex k to the next. The triangle needs a
// nonzero area: otherwise the cross product is zero, the normals are not finite, and the sums of a
// query take that over.
qvSurfaceMeshPotential::PotentialTriangle qvSurfaceMeshPotential::MakeRecord(const qvTriangle3& t) {
    PotentialTriangle r;
    r.p0 = t.p[0];
    r.p1 = t.p[1];
    r.p2 = t.p[2];
    r.n = qvTriangleNormal(t);
    r.m0 = qvTriangleEdgeNormal(t, 0);
    r.m1 = qvTriangleEdgeNormal(t, 1);
    r.m2 = qvTriangleEdgeNormal(t, 2);
    r.l0 = qvDistance(t.p[1], t.p[0]);
    r.l1 = qvDistance(t.p[2], t.p[1]);
    r.l2 = qvDistance(t.p[0], t.p[2]);
    return r;
}

void qvSurfaceMeshPotential::SetTriangles(const std::vector<qvTriangle3>& triangles) {
    // Built aside and swapped in at the end, so an exception on the way leaves the previous
    // records in place.
    std::vector<PotentialTriangle> made;
    made.reserve(triangles.size());
    for (const qvTriangle3& t : triangles) made.push_back(MakeRecord(t));
    records.swap(made);
}

void qvSurfaceMeshPotential::Accumulate(const qvPoint3& x, qvPoint3& field, double* solidAngle) const {
    for (const PotentialTriangle& t : records) {
        const qvPoint3 r0 = qvSub(t.p0, x), r1 = qvSub(t.p1, x), r2 = qvSub(t.p2, x);
        const double R0 = qvLength(r0), R1 = qvLength(r1), R2 = qvLength(r2);
        // Signed distance from x to the triangle's plane along n. Any vertex would give the same
        // value; it is positive when x lies on the side that n points away from.
        const double h = qvDot(t.n, r0);
        // Signed in-plane distances to the edge lines. Since m is perpendicular to its edge,
        // either end of the edge would do.
        const double t0 = qvDot(t.m0, r0), t1 = qvDot(t.m1, r1), t2 = qvDot(t.m2, r2);
        // The integral of 1/r along the edge. For an edge of length 2 with both ends at distance 2
        // it is ln(6/2) = 1.0986. The denominator reaches zero when x lies on the edge itself.
        const double L0 = std::log((R0 + R1 + t.l0) / (R0 + R1 - t.l0));
        const double L1 = std::log((R1 + R2 + t.l1) / (R1 + R2 - t.l1));
        const double L2 = std::log((R0 + R2 + t.l2) / (R0 + R2 - t.l2));
        // The quotient of the two arguments is the tangent of half the solid angle; atan2 keeps
        // the quadrant when the second one is negative, that is for angles beyond pi. Vertices at
        // unit distance along the three axes give atan2(1, 1) = pi/4, so omega is pi/2, one eighth
        // of the full sphere.
        const double omega =
            2.0 * std::atan2(qvDot(r0, qvCross(r1, r2)),
                             R0 * R1 * R2 + qvDot(r1, r2) * R0 + qvDot(r2, r0) * R1 + qvDot(r0, r1) * R2);
        // The triangle's share is 2 h omega n less (h m_k + t_k n) L_k for its three edges.
        qvPoint3 v = qvScale(t.n, 2.0 * h * omega);
        v = qvSub(v, qvScale(qvAdd(qvScale(t.m0, h), qvScale(t.n, t0)), L0));
        v = qvSub(v, qvScale(qvAdd(qvScale(t.m1, h), qvScale(t.n, t1)), L1));
        v = qvSub(v, qvScale(qvAdd(qvScale(t.m2, h), qvScale(t.n, t2)), L2));
        qvAddTo(field, v);
        if (solidAngle != nullptr) *solidAngle += omega;
    }
}

qvPoint3 qvSurfaceMeshPotential::GetField(const qvPoint3& x) const {
    qvPoint3 field;
    Accumulate(x, field, nullptr);
    return field;
}

qvPoint3 qvSurfaceMeshPotential::GetFieldAndSolidAngle(const qvPoint3& x, float& solidAngle) const {
    qvPoint3 field;
    // Summed in double and rounded to float once at the end.
    double omega = 0.0;
    Accumulate(x, field, &omega);
    solidAngle = float(omega);
    return field;
}

void qvSIMDSurfaceMeshPotential::SetTriangles(const std::vector<qvTriangle3>& triangles) {
    const size_t n = triangles.size();
    // A triangle takes 24 floats, or 96 bytes, and this limit keeps 96 * count within the 32-bit
    // size passed to Allocate.
    if (n / 4 > (UINT32_MAX / 96u) / 4u) throw qvArgumentOutOfRangeException("Too many triangles", QV_HERE);
    const uint32_t groups = uint32_t(n / 4);
    const uint32_t count = 4 * groups;
    const std::vector<qvTriangle3> rest(triangles.begin() + count, triangles.end());
    // With fewer than four triangles the size is 0, Get returns null and the arrays become null;
    // Evaluate then skips its loop because there are no groups.
    buffer.Allocate(96u * count, 16);
    float* base = static_cast<float*>(buffer.Get());
    // One array per component, each count floats long. As count is a multiple of four, every array
    // starts on a 16-byte boundary, which the aligned load requires. Ten triangles give count = 8,
    // so array 1 starts at byte 32 and two triangles remain.
    for (int k = 0; k < 24; ++k) arrays[k] = base == nullptr ? nullptr : base + size_t(k) * count;
    for (uint32_t j = 0; j < count; ++j) {
        const PotentialTriangle r = MakeRecord(triangles[j]);
        const double values[24] = {r.p0.x, r.p0.y, r.p0.z, r.p1.x, r.p1.y, r.p1.z, r.p2.x, r.p2.y,
                                   r.p2.z, r.n.x,  r.n.y,  r.n.z,  r.m0.x, r.m0.y, r.m0.z, r.m1.x,
                                   r.m1.y, r.m1.z, r.m2.x, r.m2.y, r.m2.z, r.l0,   r.l1,   r.l2};
        for (int k = 0; k < 24; ++k) arrays[k][j] = float(values[k]);
    }
    groupCount = groups;
    remainder = uint32_t(n % 4);
    // The qualified call reaches the base version instead of recursing. It runs even when nothing
    // is left over, since it also drops the records of an earlier mesh.
    qvSurfaceMeshPotential::SetTriangles(rest);
}

namespace {

// One edge's share of the field for four triangles: the edge's direction m
// in arrays m, m + 1, m + 2, its length in array l, sum the distances from
// the point to the edge's ends, r the vector to its first end.
[[gnu::always_inline]] inline void SMPEdgeTerm(float* const* a, uint32_t j, int m, int l, SMPVec sum, SMPVec rx, SMPVec ry, SMPVec rz,
                        SMPVec h, SMPVec nx, SMPVec ny, SMPVec nz, SMPVec& vx, SMPVec& vy, SMPVec& vz) {
    const SMPVec mx = SMPLoad(a[m] + j), my = SMPLoad(a[m + 1] + j), mz = SMPLoad(a[m + 2] + j);
    const SMPVec length = SMPLoad(a[l] + j);
    // The same terms as in Accumulate, with the share subtracted from v in place.
    const SMPVec t = mx * rx + my * ry + mz * rz;
    const SMPVec L = SMPLog((sum + length) / (sum - length));
    vx = vx - (h * mx + t * nx) * L;
    vy = vy - (h * my + t * ny) * L;
    vz = vz - (h * mz + t * nz) * L;
}

}  // namespace

void qvSIMDSurfaceMeshPotential::Evaluate(const qvPoint3& x, qvPoint3& field, float& solidAngle) const {
    const SMPVec qx = SMPSet(float(x.x)), qy = SMPSet(float(x.y)), qz = SMPSet(float(x.z));
    const SMPVec two = SMPSet(2.0f);
    SMPVec fx = SMPSet(0.0f), fy = fx, fz = fx, om = fx;
    float* const* a = arrays;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint32_t j = 4 * g;
        // The array numbers follow the order of values in SetTriangles: 0 to 8 vertices, 9 to 11
        // normal, 12 to 20 edge normals, 21 to 23 edge lengths. A change in one place needs the
        // same change in the other.
        const SMPVec r0x = SMPLoad(a[0] + j) - qx, r0y = SMPLoad(a[1] + j) - qy, r0z = SMPLoad(a[2] + j) - qz;
        const SMPVec r1x = SMPLoad(a[3] + j) - qx, r1y = SMPLoad(a[4] + j) - qy, r1z = SMPLoad(a[5] + j) - qz;
        const SMPVec r2x = SMPLoad(a[6] + j) - qx, r2y = SMPLoad(a[7] + j) - qy, r2z = SMPLoad(a[8] + j) - qz;
        const SMPVec nx = SMPLoad(a[9] + j), ny = SMPLoad(a[10] + j), nz = SMPLoad(a[11] + j);
        const SMPVec R0 = SMPSqrt(r0x * r0x + r0y * r0y + r0z * r0z);
        const SMPVec R1 = SMPSqrt(r1x * r1x + r1y * r1y + r1z * r1z);
        const SMPVec R2 = SMPSqrt(r2x * r2x + r2y * r2y + r2z * r2z);
        const SMPVec h = nx * r0x + ny * r0y + nz * r0z;
        // Solid angle.
        const SMPVec cx = r1y * r2z - r1z * r2y, cy = r1z * r2x - r1x * r2z, cz = r1x * r2y - r1y * r2x;
        const SMPVec triple = r0x * cx + r0y * cy + r0z * cz;
        const SMPVec d12 = r1x * r2x + r1y * r2y + r1z * r2z;
        const SMPVec d20 = r2x * r0x + r2y * r0y + r2z * r0z;
        const SMPVec d01 = r0x * r1x + r0y * r1y + r0z * r1z;
        const SMPVec omega = two * SMPAtan2(triple, R0 * R1 * R2 + d12 * R0 + d20 * R1 + d01 * R2);
        om = om + omega;
        const SMPVec s = two * h * omega;
        SMPVec vx = s * nx, vy = s * ny, vz = s * nz;
        // Edges: -(h m_k + t_k n) L_k.
        SMPEdgeTerm(a, j, 12, 21, R0 + R1, r0x, r0y, r0z, h, nx, ny, nz, vx, vy, vz);
        SMPEdgeTerm(a, j, 15, 22, R1 + R2, r1x, r1y, r1z, h, nx, ny, nz, vx, vy, vz);
        SMPEdgeTerm(a, j, 18, 23, R0 + R2, r2x, r2y, r2z, h, nx, ny, nz, vx, vy, vz);
        fx = fx + vx;
        fy = fy + vy;
        fz = fz + vz;
    }
    // This assigns the field, so it has to come before Accumulate, which adds to what is there.
    field = {double(SMPLaneSum(fx)), double(SMPLaneSum(fy)), double(SMPLaneSum(fz))};
    solidAngle = SMPLaneSum(om);
    if (remainder != 0) {
        double omega = 0.0;
        Accumulate(x, field, &omega);
        solidAngle += float(omega);
    }
}

qvPoint3 qvSIMDSurfaceMeshPotential::GetField(const qvPoint3& x) const {
    qvPoint3 field;
    // The solid angle enters the field formula, so it is computed here as well and then dropped.
    float omega = 0.0f;
    Evaluate(x, field, omega);
    return field;
}

qvPoint3 qvSIMDSurfaceMeshPotential::GetFieldAndSolidAngle(const qvPoint3& x, float& solidAngle) const {
    qvPoint3 field;
    Evaluate(x, field, solidAngle);
    return field;
}

#undef QV_SMP_SSE2
