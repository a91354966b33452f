// The surface-mesh builders of the colorant sets: which faces of each set's
// device polytope are exterior, interior or sides of an alternative pair, and
// the device points that test each pair. Channels are cyan, magenta, yellow,
// black, then the extra colorants in the order red, green, blue.
#pragma once

#include "GamutGeometry/qvSurfaceMeshBuilder.h"

class qvRGBSurfaceMeshBuilder : public qvSurfaceMeshBuilder {
public:
    qvSurfaceFaceClass ClassifyFace(const std::string& faceCode) const override;
    std::vector<qvDeviceCoord> GetTestPoints(uint32_t pair) const override;
    uint32_t GetChannelCount() const override { return 3; }
};

class qvCMYKSurfaceMeshBuilder : public qvSurfaceMeshBuilder {
public:
    qvSurfaceFaceClass ClassifyFace(const std::string& faceCode) const override;
    std::vector<qvDeviceCoord> GetTestPoints(uint32_t pair) const override;
    uint32_t GetChannelCount() const override { return 4; }
};

// The seven builders with extra colorants share one classification over
// their own code lists.
class qvExtraColorantSurfaceMeshBuilder : public qvSurfaceMeshBuilder {
public:
    qvSurfaceFaceClass ClassifyFace(const std::string& faceCode) const override;
    std::vector<qvDeviceCoord> GetTestPoints(uint32_t pair) const override;

protected:
    struct TestPattern {
        int32_t anchor = -1;  // -1: no points for the pair
        uint32_t x = 0, y = 0, start = 0;
    };
    // The code lists of classes 1, 2, 4, 5, 6, 7, 8, 9 in that order.
    virtual const std::vector<const std::vector<std::string>*>& CodeLists() const = 0;
    virtual TestPattern Pattern(uint32_t pair) const = 0;
    // Codes that are interior when the colorant limit is 4 (one builder).
    virtual const std::vector<std::string>* LimitFourInterior() const { return nullptr; }
};

#define QV_EXTRA_COLORANT_BUILDER(Name, Channels)                                        \
    class Name : public qvExtraColorantSurfaceMeshBuilder {                              \
    public:                                                                              \
        uint32_t GetChannelCount() const override { return Channels; }                   \
        std::vector<qvDeviceCoord> GetTestPoints(uint32_t pair) const override;          \
                                                                                         \
    protected:                                                                           \
        const std::vector<const std::vector<std::string>*>& CodeLists() const override;  \
        TestPattern Pattern(uint32_t pair) const override;                               \
        const std::vector<std::string>* LimitFourInterior() const override;              \
    };

QV_EXTRA_COLORANT_BUILDER(qvCMYKRSurfaceMeshBuilder, 5)
QV_EXTRA_COLORANT_BUILDER(qvCMYKGSurfaceMeshBuilder, 5)
QV_EXTRA_COLORANT_BUILDER(qvCMYKBSurfaceMeshBuilder, 5)
QV_EXTRA_COLORANT_BUILDER(qvCMYKRGSurfaceMeshBuilder, 6)
QV_EXTRA_COLORANT_BUILDER(qvCMYKGBSurfaceMeshBuilder, 6)
QV_EXTRA_COLORANT_BUILDER(qvCMYKRBSurfaceMeshBuilder, 6)
QV_EXTRA_COLORANT_BUILDER(qvCMYKRGBSurfaceMeshBuilder, 7)

#undef QV_EXTRA_COLORANT_BUILDER
