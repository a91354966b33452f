// Builders of the surface mesh of a forward model's gamut: the faces of the
// device polytope are named by face code, classified by the colorant set's
// builder (exterior, interior, undetermined, or one side of an alternative
// pair), sampled through the model into Lab triangles, pairs decided by a ray
// test in Lab, and the triangles assembled in a fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModel.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutGeometry/qvSurfaceMesh.h"

enum qvSurfaceFaceClass : int32_t {
    FaceUndetermined = 0,
    FaceExterior = 1,
    FaceExteriorBlack = 2,
    FaceInterior = 3,
    FacePair0A = 4,
    FacePair0B = 5,
    FacePair1A = 6,
    FacePair1B = 7,
    FacePair2A = 8,
    FacePair2B = 9
};

using qvPolytopeBoundsPtr = qvCountedPointer<qvPolytopeBounds>;

class qvSurfaceMeshBuilder {
public:
    qvSurfaceMeshBuilder() = default;
    qvSurfaceMeshBuilder(const qvSurfaceMeshBuilder&) = delete;
    qvSurfaceMeshBuilder& operator=(const qvSurfaceMeshBuilder&) = delete;
    virtual ~qvSurfaceMeshBuilder() = default;

    // Shares the model and the bounds; without bounds the model's channel box
    // (0..1, sum and colorant limits the channel count). No model:
    // qvArgumentInvalidException; a model of another channel count than the
    // builder's: qvArgumentOutOfRangeException (the model stays held).
    virtual void SetForwardModel(const qvForwardModelPtr& model, const qvPolytopeBoundsPtr& bounds);
    virtual qvSurfaceFaceClass ClassifyFace(const std::string& faceCode) const = 0;
    virtual std::vector<qvDeviceCoord> GetTestPoints(uint32_t pair) const = 0;
    virtual uint32_t GetChannelCount() const = 0;

    void SetDeviceTransformation(const qvDeviceCoordTransformationPtr& transformation);
    // A new mesh of the faces that belong in it; without a model or bounds
    // qvArgumentNullException.
    qvSurfaceMeshPtr BuildMesh(bool excludeInterior) const;

    static bool ContainsFaceCode(const std::vector<std::string>& codes, const std::string& code);
    std::string GetFaceCode(const std::vector<std::vector<double>>& samples) const;
    // True for side A.
    bool ChooseOuterSide(const std::vector<qvLabTriangle>& sideA,
                         const std::vector<qvLabTriangle>& sideB,
                         const std::vector<qvDeviceCoord>& testPoints) const;
    void TransformVertices(std::vector<qvLabTriangle>& triangles) const;

    const qvForwardModelPtr& GetForwardModel() const { return forwardModel; }
    const qvPolytopeBoundsPtr& GetBounds() const { return bounds; }

    // Samples along a unit edge of a face.
    uint32_t samplingDensity = 25;

protected:
    qvForwardModelPtr forwardModel;
    qvPolytopeBoundsPtr bounds;
    qvDeviceCoordTransformationPtr deviceTransformation;
};
