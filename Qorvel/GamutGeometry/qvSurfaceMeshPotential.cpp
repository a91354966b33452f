#include "GamutGeometry/qvSurfaceMeshPotential.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "Utilities/qvException.h"

void qvAlignedMemory::Allocate(uint32_t size, uint32_t alignment) {
    delete[] raw;
    raw = nullptr;
    aligned = nullptr;
    if (size == 0) return;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw qvArgumentInvalidException("Alignment is not a power of two", QV_HERE);
    const size_t total = size_t(size) + alignment - 1;
    raw = new (std::nothrow) unsigned char[total];
    if (raw == nullptr) throw qvOutOfMemoryException(QV_HERE);
    const uintptr_t address = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~uintptr_t(alignment - 1);
    aligned = reinterpret_cast<void*>(address);
}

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
    std::vector<PotentialTriangle> made;
    made.reserve(triangles.size());
    for (const qvTriangle3& t : triangles) made.push_back(MakeRecord(t));
    records.swap(made);
}

void qvSurfaceMeshPotential::Accumulate(const qvPoint3& x, qvPoint3& field, double* solidAngle) const {
    for (const PotentialTriangle& t : records) {
        const qvPoint3 r0 = qvSub(t.p0, x), r1 = qvSub(t.p1, x), r2 = qvSub(t.p2, x);
        const double R0 = qvLength(r0), R1 = qvLength(r1), R2 = qvLength(r2);
        const double h = qvDot(t.n, r0);
        const double t0 = qvDot(t.m0, r0), t1 = qvDot(t.m1, r1), t2 = qvDot(t.m2, r2);
        const double L0 = std::log((R0 + R1 + t.l0) / (R0 + R1 - t.l0));
        const double L1 = std::log((R1 + R2 + t.l1) / (R1 + R2 - t.l1));
        const double L2 = std::log((R0 + R2 + t.l2) / (R0 + R2 - t.l2));
        const double omega =
            2.0 * std::atan2(qvDot(r0, qvCross(r1, r2)),
                             R0 * R1 * R2 + qvDot(r1, r2) * R0 + qvDot(r2, r0) * R1 + qvDot(r0, r1) * R2);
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
    double omega = 0.0;
    Accumulate(x, field, &omega);
    solidAngle = float(omega);
    return field;
}

void qvSIMDSurfaceMeshPotential::SetTriangles(const std::vector<qvTriangle3>& triangles) {
    const size_t n = triangles.size();
    if (n / 4 > (UINT32_MAX / 96u) / 4u) throw qvArgumentOutOfRangeException("Too many triangles", QV_HERE);
    const uint32_t groups = uint32_t(n / 4);
    const uint32_t count = 4 * groups;
    const std::vector<qvTriangle3> rest(triangles.begin() + count, triangles.end());
    buffer.Allocate(96u * count, 16);
    float* base = static_cast<float*>(buffer.Get());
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
    qvSurfaceMeshPotential::SetTriangles(rest);
}

void qvSIMDSurfaceMeshPotential::Evaluate(const qvPoint3& x, qvPoint3& field, float& solidAngle) const {
    const float qx = float(x.x), qy = float(x.y), qz = float(x.z);
    float fx[4] = {}, fy[4] = {}, fz[4] = {}, om[4] = {};
    float* const* a = arrays;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint32_t b = 4 * g;
        for (int lane = 0; lane < 4; ++lane) {
            const uint32_t j = b + uint32_t(lane);
            const float r0x = a[0][j] - qx, r0y = a[1][j] - qy, r0z = a[2][j] - qz;
            const float r1x = a[3][j] - qx, r1y = a[4][j] - qy, r1z = a[5][j] - qz;
            const float r2x = a[6][j] - qx, r2y = a[7][j] - qy, r2z = a[8][j] - qz;
            const float nx = a[9][j], ny = a[10][j], nz = a[11][j];
            const float m0x = a[12][j], m0y = a[13][j], m0z = a[14][j];
            const float m1x = a[15][j], m1y = a[16][j], m1z = a[17][j];
            const float m2x = a[18][j], m2y = a[19][j], m2z = a[20][j];
            const float l0 = a[21][j], l1 = a[22][j], l2 = a[23][j];
            const float R0 = std::sqrt(r0x * r0x + r0y * r0y + r0z * r0z);
            const float R1 = std::sqrt(r1x * r1x + r1y * r1y + r1z * r1z);
            const float R2 = std::sqrt(r2x * r2x + r2y * r2y + r2z * r2z);
            const float h = nx * r0x + ny * r0y + nz * r0z;
            const float t0 = m0x * r0x + m0y * r0y + m0z * r0z;
            const float t1 = m1x * r1x + m1y * r1y + m1z * r1z;
            const float t2 = m2x * r2x + m2y * r2y + m2z * r2z;
            const float L0 = std::log((R0 + R1 + l0) / (R0 + R1 - l0));
            const float L1 = std::log((R1 + R2 + l1) / (R1 + R2 - l1));
            const float L2 = std::log((R0 + R2 + l2) / (R0 + R2 - l2));
            const float cx = r1y * r2z - r1z * r2y, cy = r1z * r2x - r1x * r2z, cz = r1x * r2y - r1y * r2x;
            const float triple = r0x * cx + r0y * cy + r0z * cz;
            const float d12 = r1x * r2x + r1y * r2y + r1z * r2z;
            const float d20 = r2x * r0x + r2y * r0y + r2z * r0z;
            const float d01 = r0x * r1x + r0y * r1y + r0z * r1z;
            const float omega = 2.0f * std::atan2(triple, R0 * R1 * R2 + d12 * R0 + d20 * R1 + d01 * R2);
            const float s = 2.0f * h * omega;
            fx[lane] += s * nx - (h * m0x + t0 * nx) * L0 - (h * m1x + t1 * nx) * L1 - (h * m2x + t2 * nx) * L2;
            fy[lane] += s * ny - (h * m0y + t0 * ny) * L0 - (h * m1y + t1 * ny) * L1 - (h * m2y + t2 * ny) * L2;
            fz[lane] += s * nz - (h * m0z + t0 * nz) * L0 - (h * m1z + t1 * nz) * L1 - (h * m2z + t2 * nz) * L2;
            om[lane] += omega;
        }
    }
    field = {double((fx[0] + fx[1]) + (fx[2] + fx[3])), double((fy[0] + fy[1]) + (fy[2] + fy[3])),
             double((fz[0] + fz[1]) + (fz[2] + fz[3]))};
    solidAngle = (om[0] + om[1]) + (om[2] + om[3]);
    if (remainder != 0) {
        double omega = 0.0;
        Accumulate(x, field, &omega);
        solidAngle += float(omega);
    }
}

qvPoint3 qvSIMDSurfaceMeshPotential::GetField(const qvPoint3& x) const {
    qvPoint3 field;
    float omega = 0.0f;
    Evaluate(x, field, omega);
    return field;
}

qvPoint3 qvSIMDSurfaceMeshPotential::GetFieldAndSolidAngle(const qvPoint3& x, float& solidAngle) const {
    qvPoint3 field;
    Evaluate(x, field, solidAngle);
    return field;
}
