// Gamut object that maps a colour to the gamut surface by following the field
// of the surface (steered by a lightness profile and optional attractor
// points) until a step crosses it. The exact surface sits in a classified
// octree for crossings, inside tests and nearest points.
#pragma once

#include <vector>

#include "GamutGeometry/qvSpatialTree.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "GamutGeometry/qvSurfaceMeshPotential.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "System/qvProgressFunction.h"

class qvPotentialGamutNode : public qvSpatialTree<qvPotentialGamutNode, qvLabTriple, qvLabTriangle> {
public:
    qvPotentialGamutNode() = default;
    qvPotentialGamutNode(const qvLabBox& rootBox, uint32_t maxDepthIn, uint32_t maxTrianglesIn)
        : qvSpatialTree(rootBox, maxDepthIn, maxTrianglesIn) {}
    ~qvPotentialGamutNode() override = default;

    // Each search takes the best squared distance so far, returns the new best
    // and fills point (and *triangle, when given) only on improvement; a tie
    // keeps the triangle met first.
    // The crossing of p->q with the surface nearest to p (0 < t <= |q - p|).
    double FindFirstCrossing(const qvLabTriple& p, const qvLabTriple& q, qvLabTriple& point,
                             const qvLabTriangle** triangle, double best) const;
    double FindClosestPoint(const qvLabTriple& p, qvLabTriple& point,
                            const qvLabTriangle** triangle, double best) const;
    // The surface point nearest to p->q among the leaves the segment passes through.
    double FindClosestToSegment(const qvLabTriple& p, const qvLabTriple& q, qvLabTriple& point,
                                const qvLabTriangle** triangle, double best) const;

private:
    // A segment prepared once for the box tests of one search: its start,
    // its direction and the direction's reciprocals, per axis (L*, a*, b*).
    struct Segment {
        double p[3];
        double d[3];
        double inverse[3];
    };
    double FirstCrossing(const Segment& s, const qvLabTriple& p, const qvLabTriple& q, qvLabTriple& point,
                         const qvLabTriangle** triangle, double best) const;
};

class qvPotentialGamut : public qvGamutObject, public qvPotentialGamutNode {
public:
    qvPotentialGamut();
    ~qvPotentialGamut() override;

    // Always Euclidean Lab: an empty measure; setting one does nothing.
    const qvCountedPointer<qvDistanceMeasure>& GetDistanceMeasure() const override;
    void SetDistanceMeasure(const qvCountedPointer<qvDistanceMeasure>& measure) override;
    const qvLabTriangleListPtr& GetTriangles() const override;
    double GetStepSize() const override { return stepH; }
    bool IntersectSegment(const qvLabTriple& from, const qvLabTriple& to,
                          qvLabTriple& hit) const override;
    qvSurfaceMeshPtr GetSurfaceMesh() const override { return surfaceMesh; }
    void SetSurfaceMesh(const qvSurfaceMeshPtr& mesh) override;
    bool IsInside(const qvLabTriple& p) const override;
    using qvGamutObject::MapToSurface;
    void MapToSurface(const qvLabTriple& x, qvLabTriple& y, qvDeviceCoord& device,
                      double* distance) const override;

    virtual void Build(const qvSurfaceMeshPtr& mesh, bool field);
    virtual void Build(const qvSurfaceMeshPtr& mesh, bool field,
                       const qvCountedPointer<qvProgressFunction>& progress);
    virtual void Build(const qvSurfaceMeshPtr& mesh, bool field, uint32_t faceCount,
                       const qvCountedPointer<qvProgressFunction>& progress);
    virtual void SetStepWeights(const double w[3], double scale);
    virtual void SetTraceParameters(uint32_t attemptsIn, uint32_t insideStepLimitIn,
                                    uint32_t stepLimitIn, double h);
    // Knots (x, y) of the step factor over L*; an empty x or lengths that
    // differ give the default profile.
    virtual void SetLightnessProfile(const std::vector<double>& x, const std::vector<double>& y);
    // The outermost crossing on the ray from a through b; false when the ray
    // misses the surface (device then empty).
    virtual bool FindOuterBoundaryPoint(const qvLabTriple& a, const qvLabTriple& b, qvLabTriple& y,
                                        qvDeviceCoord& device) const;
    void SetAttractors(double firstWeightIn, const std::vector<qvLabTriple>& firstPoints,
                       double secondWeightIn, const std::vector<qvLabTriple>& secondPoints);

    qvSurfaceMeshPtr surfaceMesh;
    qvSIMDSurfaceMeshPotential potential;
    qv1DHermiteInterpolator lightnessProfile;
    double stepWeights[3] = {2.5, 5.0, 5.0};
    std::vector<qvLabTriple> secondPointSet;
    std::vector<qvLabTriple> firstPointSet;
    double secondWeight = 0.0;
    double firstWeight = 0.0;
    double stepH = 0.005;
    uint32_t attempts = 4;
    uint32_t insideStepLimit = 96;
    uint32_t stepLimit = 200;
    double diagonal = 0.0;
    bool fieldBuilt = true;

private:
    bool Step(const qvLabTriple& p, qvLabTriple& d, float& omega) const;
    bool TraceToSurface(const qvLabTriple& x, qvLabTriple& y, qvDeviceCoord& device,
                        double& distance, double s) const;
    void NearestSurfacePoint(const qvLabTriple& x, qvLabTriple& y, qvDeviceCoord& device,
                             double& distance) const;
    static void InterpolateDeviceCoord(const qvLabTriangle* triangle, const qvLabTriple& p,
                                       qvDeviceCoord& device);
};
