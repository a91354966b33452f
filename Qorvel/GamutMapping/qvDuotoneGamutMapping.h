// The gamut mapping of a two-colorant process, whose colours form a sheet in
// Lab. The sheet is sampled once into triangles; a colour keeps its
// lightness (clamped into the sheet's range) and moves within that plane
// towards the curve in which the sheet meets it, then the duotone separator
// finds the device values and the model gives the printable colour.
//
// A conversion may cut a new slice and writes the separator's state, so one
// mapping serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "GamutGeometry/qvLabTriangle.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutMapping/qvGamutMapping.h"
#include "Separators/qvDuotoneSeparator.h"

class qvDuotoneGamutMapping : public qvGamutMapping {
public:
    // Mapping modes; any other value acts as kSliceProjection.
    enum : uint32_t { kSampledBlend = 0, kDirectSeparation = 1, kSliceProjection = 2 };
    static constexpr uint32_t kBlendSamples = 51;
    static constexpr uint32_t kMaxProjectionSteps = 2000;

    // The model must have two channels ("Forward model with wrong number of
    // channels passed to duotone gamut mapper."); empty bounds raise
    // qvNullPointerException.
    qvDuotoneGamutMapping(const qvCountedPointer<qvForwardModel>& model,
                          const qvCountedPointer<qvPolytopeBounds>& bounds);
    ~qvDuotoneGamutMapping() override;

    // ConvertWithDeviceCoord on a copy of the device coordinate (the start of
    // the separator's search).
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // Always true: the mapped colour and the device values that print it. A
    // coordinate without channels starts the search at 0, 0.
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out, qvDeviceCoord& device) override;

    // The point reached from p within its lightness plane by following the
    // slice's field (the slice cut at p's lightness first when needed).
    qvLabTriple ProjectOntoSlice(const qvLabTriple& p);
    // The device positions of the sampled blend.
    static void BlendPosition(uint32_t k, const qvPolytopeBounds& bounds, qvDeviceCoord& device);

    const std::vector<qvLabTriangle>& GetSurface() const { return surface; }
    const std::vector<qvLabLineSegment>& GetSlice() const { return slice; }
    double GetMinimumLightness() const { return minimumLightness; }
    double GetMaximumLightness() const { return maximumLightness; }
    uint32_t GetSliceCuts() const { return sliceCuts; }

    uint32_t mappingMode = kSliceProjection;
    double lightnessWeight = 0.33;
    double maximumStep = 0.5;
    double stopDistance = 0.1;

private:
    void CutSlice(double lightness);

    std::vector<qvLabTriangle> surface;
    std::vector<qvLabLineSegment> slice;
    std::vector<qvLabLineSegment> clipped;
    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvPolytopeBounds> bounds;
    qvCountedPointer<qvDuotoneSeparator> separator;
    double minimumLightness = 0.0;
    double maximumLightness = 100.0;
    double sliceLightness;
    uint32_t sliceCuts = 0;
    qvDeviceCoord scratch;
    qvDeviceCoord sample;
};
