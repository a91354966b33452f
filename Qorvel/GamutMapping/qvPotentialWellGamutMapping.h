// Potential-well gamut mapping: an outside colour descends a field of wells
// centred on the grey axis at the girdle's lightness until a step crosses
// the surface. The gamut girdle is the belt of maximum-chroma surface points.
#pragma once

#include <vector>

#include "GamutGeometry/qvLabTriangle.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "GamutMapping/qvGamutMapping.h"
#include "Interpolation/qv1DLinearInterpolator.h"

class qvGamutGirdle {
public:
    qvGamutGirdle() = default;
    virtual ~qvGamutGirdle() = default;

    // 720 hues, 360 elevations each. A ray that misses is logged (level 3);
    // a hue whose rays all miss takes the girdle point of the nearest hue
    // that was found. An empty gamut, or one no ray reaches, leaves the
    // girdle at (centre lightness, 0, 0).
    void Build(const qvGamutObject& gamut);
    // The girdle point at the colour's hue. True.
    bool Evaluate(const qvLabTriple& lab, qvLabTriple& point) const;
    bool IsBuilt() const { return built; }

    qv1DLinearInterpolator lightnessCurve;
    qv1DLinearInterpolator aCurve;
    qv1DLinearInterpolator bCurve;

private:
    bool built = false;
};

class qvPotentialWellComponent {
public:
    virtual ~qvPotentialWellComponent() = default;
    virtual double Potential(const qvLabTriple& p, double centreL) const = 0;
    virtual void Gradient(const qvLabTriple& p, double gradient[3], double centreL) const = 0;
};

// A cone: the distance to (centreL, 0, 0).
class qvConePotentialWell : public qvPotentialWellComponent {
public:
    double Potential(const qvLabTriple& p, double centreL) const override;
    void Gradient(const qvLabTriple& p, double gradient[3], double centreL) const override;
};

class qvPotentialWellGamutMapping : public qvGamutMapping {
public:
    qvPotentialWellGamutMapping() = default;
    ~qvPotentialWellGamutMapping() override;

    // Empty: qvArgumentNullException, nothing changes. Rebuilds the girdle.
    void SetGamutObject(const qvGamutObjectPtr& gamut);
    void AddComponent(const qvCountedPointer<qvPotentialWellComponent>& well);

    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // True when inside (unchanged); false when moved. A descent that meets no
    // surface in 1000 steps ends at the surface point closest to its end.
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                qvDeviceCoord& device) override;
    virtual void ConvertWithPath(const qvLabTriple& in, qvLabTriple& out,
                                 std::vector<qvLabLineSegment>& path);

    qvGamutObjectPtr gamutObject;
    std::vector<qvCountedPointer<qvPotentialWellComponent>> wells;
    qvGamutGirdle girdle;

private:
    // One descent step from p; false when the summed gradient has no length.
    bool Step(const qvLabTriple& p, qvLabTriple& q) const;
    // The descent; true when a step crossed the surface. Segments go to path
    // when it is given.
    bool Descend(const qvLabTriple& in, qvLabTriple& out,
                 std::vector<qvLabLineSegment>* path) const;
    void Require() const;
};
