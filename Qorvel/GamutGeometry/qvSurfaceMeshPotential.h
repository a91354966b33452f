// The vector field and solid angle that a closed triangle mesh generates at a
// point: each triangle contributes the gradient of the integral over it of
// n . (y - x) / |y - x| and its signed solid angle. Summed over a closed mesh
// whose normals (P1 - P0) x (P2 - P1) point outward, the solid angles give 4 pi
// inside and 0 outside, and outside the field points toward the solid.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct qvPoint3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct qvTriangle3 {
    qvPoint3 p[3];
};

struct qvPlane3 {
    qvPoint3 normal;
    double d = 0.0;
};

// The small vector helpers below are inlined in every build, the checked
// build's included, where the mesh loops would otherwise call each one.
[[gnu::always_inline]] inline qvPoint3 qvAdd(const qvPoint3& u, const qvPoint3& v) {
    return {u.x + v.x, u.y + v.y, u.z + v.z};
}
[[gnu::always_inline]] inline qvPoint3 qvSub(const qvPoint3& u, const qvPoint3& v) {
    return {u.x - v.x, u.y - v.y, u.z - v.z};
}
[[gnu::always_inline]] inline void qvAddTo(qvPoint3& u, const qvPoint3& v) { u = qvAdd(u, v); }
[[gnu::always_inline]] inline qvPoint3 qvScale(const qvPoint3& u, double s) { return {u.x * s, u.y * s, u.z * s}; }
[[gnu::always_inline]] inline qvPoint3 qvDivide(const qvPoint3& u, double s) { return {u.x / s, u.y / s, u.z / s}; }
[[gnu::always_inline]] inline double qvDot(const qvPoint3& u, const qvPoint3& v) {
    return u.x * v.x + u.y * v.y + u.z * v.z;
}
[[gnu::always_inline]] inline qvPoint3 qvCross(const qvPoint3& u, const qvPoint3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
[[gnu::always_inline]] inline double qvLength(const qvPoint3& u) { return std::sqrt(qvDot(u, u)); }
[[gnu::always_inline]] inline double qvDistance(const qvPoint3& u, const qvPoint3& v) { return qvLength(qvSub(u, v)); }
// A zero vector gives non-finite components.
[[gnu::always_inline]] inline qvPoint3 qvNormalised(const qvPoint3& u) { return qvDivide(u, qvLength(u)); }
[[gnu::always_inline]] inline void qvNormalise(qvPoint3& u) { u = qvNormalised(u); }
[[gnu::always_inline]] inline qvPlane3 qvPlaneFromNormalAndPoint(const qvPoint3& normal, const qvPoint3& point) {
    return {normal, -qvDot(normal, point)};
}
[[gnu::always_inline]] inline qvPoint3 qvTriangleCross(const qvTriangle3& t) {
    return qvCross(qvSub(t.p[1], t.p[0]), qvSub(t.p[2], t.p[1]));
}
[[gnu::always_inline]] inline qvPoint3 qvTriangleNormal(const qvTriangle3& t) {
    return qvNormalised(qvTriangleCross(t));
}
[[gnu::always_inline]] inline qvPlane3 qvTrianglePlane(const qvTriangle3& t) {
    return qvPlaneFromNormalAndPoint(qvTriangleNormal(t), t.p[0]);
}
[[gnu::always_inline]] inline double qvTriangleArea(const qvTriangle3& t) { return 0.5 * qvLength(qvTriangleCross(t)); }
// In the triangle's plane, perpendicular to edge k (0: P0->P1, 1: P1->P2,
// 2: P2->P0), pointing away from a counter-clockwise triangle.
[[gnu::always_inline]] inline qvPoint3 qvTriangleEdgeNormal(const qvTriangle3& t, int k) {
    const qvPoint3 e = qvSub(t.p[(k + 1) % 3], t.p[k]);
    return qvNormalised(qvCross(e, qvTriangleCross(t)));
}

// One buffer aligned to a power-of-two boundary.
class qvAlignedMemory {
public:
    qvAlignedMemory() = default;
    qvAlignedMemory(const qvAlignedMemory&) = delete;
    qvAlignedMemory& operator=(const qvAlignedMemory&) = delete;
    virtual ~qvAlignedMemory() { delete[] raw; }

    // Frees any previous buffer; size 0 leaves the buffer empty.
    void Allocate(uint32_t size, uint32_t alignment);
    void* Get() const { return aligned; }

private:
    unsigned char* raw = nullptr;
    void* aligned = nullptr;
};

class qvSurfaceMeshPotential {
public:
    struct PotentialTriangle {
        qvPoint3 p0, p1, p2;
        qvPoint3 n;
        qvPoint3 m0, m1, m2;
        double l0 = 0.0, l1 = 0.0, l2 = 0.0;
    };

    qvSurfaceMeshPotential() = default;
    virtual ~qvSurfaceMeshPotential() = default;

    virtual void SetTriangles(const std::vector<qvTriangle3>& triangles);
    virtual qvPoint3 GetField(const qvPoint3& x) const;
    virtual qvPoint3 GetFieldAndSolidAngle(const qvPoint3& x, float& solidAngle) const;

    static PotentialTriangle MakeRecord(const qvTriangle3& t);

protected:
    // Adds the records' contributions to field and (optionally) solidAngle.
    void Accumulate(const qvPoint3& x, qvPoint3& field, double* solidAngle) const;

    std::vector<PotentialTriangle> records;
};

// Single precision, four triangles per step from 16-byte aligned arrays; the
// last (count mod 4) triangles go through the double-precision records.
class qvSIMDSurfaceMeshPotential : public qvSurfaceMeshPotential {
public:
    qvSIMDSurfaceMeshPotential() = default;
    ~qvSIMDSurfaceMeshPotential() override = default;

    void SetTriangles(const std::vector<qvTriangle3>& triangles) override;
    qvPoint3 GetField(const qvPoint3& x) const override;
    qvPoint3 GetFieldAndSolidAngle(const qvPoint3& x, float& solidAngle) const override;

private:
    void Evaluate(const qvPoint3& x, qvPoint3& field, float& solidAngle) const;

    uint32_t groupCount = 0;
    float* arrays[24] = {};
    qvAlignedMemory buffer;
    uint32_t remainder = 0;
};
