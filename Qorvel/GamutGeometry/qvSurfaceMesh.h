// The triangle mesh of a gamut surface in CIELAB, and the interface of the
// gamut objects built on such a mesh.
#pragma once

#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvLab.h"
#include "GamutGeometry/qvLabTriangle.h"
#include "System/qvCountedPointer.h"

// Anything a mesh builder wants to travel with the mesh.
class qvSurfaceMeshAttachment {
public:
    virtual ~qvSurfaceMeshAttachment() = default;
};

using qvLabTriangleList = std::vector<qvLabTriangle>;
using qvLabTriangleListPtr = qvCountedPointer<qvLabTriangleList>;

class qvSurfaceMesh {
public:
    qvSurfaceMesh() = default;
    qvSurfaceMesh(const qvSurfaceMesh&) = default;
    qvSurfaceMesh& operator=(const qvSurfaceMesh&) = default;
    virtual ~qvSurfaceMesh() = default;

    // Shares the list and recomputes the summary values. An empty list raises
    // qvArgumentInvalidException; a null pointer qvArgumentNullException.
    void SetTriangles(const qvLabTriangleListPtr& list);

    qvLabTriangleListPtr triangles;
    qvCountedPointer<qvSurfaceMeshAttachment> attachment;
    bool facesClassified = false;
    bool flag2 = true;
    double maxChromaSquared = 0.0;
    double minLightness = 0.0;
    double maxLightness = 0.0;
    bool flag3 = true;
    double stepSize = 10.0;
    double maxEdgeLengthSquared = 0.0;
    double stepScale = 1.0;
};

using qvSurfaceMeshPtr = qvCountedPointer<qvSurfaceMesh>;

class qvGamutObject {
public:
    virtual ~qvGamutObject() = default;

    virtual const qvCountedPointer<qvDistanceMeasure>& GetDistanceMeasure() const = 0;
    virtual void SetDistanceMeasure(const qvCountedPointer<qvDistanceMeasure>& measure) = 0;
    virtual const qvLabTriangleListPtr& GetTriangles() const = 0;
    virtual double GetStepSize() const = 0;
    virtual bool IntersectSegment(const qvLabTriple& from, const qvLabTriple& to,
                                  qvLabTriple& hit) const = 0;
    virtual qvSurfaceMeshPtr GetSurfaceMesh() const = 0;
    virtual void SetSurfaceMesh(const qvSurfaceMeshPtr& mesh) = 0;
    virtual bool IsInside(const qvLabTriple& p) const = 0;
    virtual void MapToSurface(const qvLabTriple& p, qvLabTriple& surface, double* distance) const;
    virtual void MapToSurface(const qvLabTriple& p, qvLabTriple& surface, qvDeviceCoord& device,
                              double* distance) const = 0;
};

using qvGamutObjectPtr = qvCountedPointer<qvGamutObject>;
