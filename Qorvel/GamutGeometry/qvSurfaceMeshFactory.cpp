/*
 * Chooses the surface mesh builder that fits a forward model and runs it. The colorant set is
 * worked out from the model's own Lab output: each extra channel gets a letter by where its hue
 * falls among those of cyan, magenta and yellow. Channel count and letters together must match a
 * known set, otherwise the result is an empty pointer, not an exception.
 */
#include "GamutGeometry/qvSurfaceMeshFactory.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "GamutGeometry/qvSurfaceMeshBuilders.h"
#include "Utilities/qvException.h"

namespace {

double SurfaceMeshChannelHue(qvForwardModel& model, uint32_t channel, const qvLabTriple& paper) {
    qvDeviceCoord device(model.GetNumChannels());
    device[channel] = 0.7;
    qvLabTriple lab;
    model.Evaluate(device, lab);
    double h = std::atan2(lab.b - paper.b, lab.a - paper.a);
    // atan2 yields angles from -pi to pi, and negative ones move up a turn. A tiny negative angle
    // can round to exactly 2 pi in that sum, so the next test brings it back to 0.
    if (h < 0.0) h += 2.0 * M_PI;
    if (h >= 2.0 * M_PI) h -= 2.0 * M_PI;
    return h;
}

}  // namespace

qvSurfaceMeshPtr qvSurfaceMeshFactory::CreateSurfaceMesh(const qvForwardModelPtr& model,
                                                         const qvPolytopeBoundsPtr& bounds) {
    return CreateSurfaceMesh(model, bounds, 0, true, qvDeviceCoordTransformationPtr());
}

qvSurfaceMeshPtr qvSurfaceMeshFactory::CreateSurfaceMesh(
    const qvForwardModelPtr& model, const qvPolytopeBoundsPtr& bounds, uint32_t density,
    bool excludeInterior, const qvDeviceCoordTransformationPtr& transformation) {
    if (model.IsEmpty())
        throw qvArgumentOutOfRangeException("Cannot build surface mesh", QV_HERE);
    const std::string colorants = GetColorantString(model);
    const uint32_t n = model->GetNumChannels();
    if (density == 0) {
        switch (n) {
            case 5: density = 23; break;
            case 6: density = 21; break;
            case 7: density = !bounds.IsEmpty() && bounds->maxActiveChannels < 7 ? 17 : 19; break;
            default: density = 25; break;
        }
    }
    std::unique_ptr<qvSurfaceMeshBuilder> builder;
    // Three channels need no letters. With more, order counts: green before red gives CMYKGR,
    // which matches nothing.
    if (n == 3) builder.reset(new qvRGBSurfaceMeshBuilder);
    else if (n == 4 && colorants == "CMYK") builder.reset(new qvCMYKSurfaceMeshBuilder);
    else if (n == 5 && colorants == "CMYKR") builder.reset(new qvCMYKRSurfaceMeshBuilder);
    else if (n == 5 && colorants == "CMYKG") builder.reset(new qvCMYKGSurfaceMeshBuilder);
    else if (n == 5 && colorants == "CMYKB") builder.reset(new qvCMYKBSurfaceMeshBuilder);
    else if (n == 6 && colorants == "CMYKRG") builder.reset(new qvCMYKRGSurfaceMeshBuilder);
    else if (n == 6 && colorants == "CMYKGB") builder.reset(new qvCMYKGBSurfaceMeshBuilder);
    else if (n == 6 && colorants == "CMYKRB") builder.reset(new qvCMYKRBSurfaceMeshBuilder);
    else if (n == 7 && colorants == "CMYKRGB") builder.reset(new qvCMYKRGBSurfaceMeshBuilder);
    if (builder == nullptr) return qvSurfaceMeshPtr();
    builder->SetForwardModel(model, bounds);
    // A caller's density is limited too: 1 becomes 2 and 100 becomes 51.
    builder->samplingDensity = std::clamp<uint32_t>(density, 2, 51);
    builder->SetDeviceTransformation(transformation);
    return builder->BuildMesh(excludeInterior);
}

std::string qvSurfaceMeshFactory::GetColorantString(const qvForwardModelPtr& model) {
    if (model.IsEmpty() || model->GetNumChannels() <= 3) return std::string();
    qvForwardModel& m = *model;
    const uint32_t n = m.GetNumChannels();
    std::string result = "CMYK";
    qvLabTriple paper;
    m.Evaluate(qvDeviceCoord(n), paper);
    const double hC = SurfaceMeshChannelHue(m, 0, paper);
    const double hM = SurfaceMeshChannelHue(m, 1, paper);
    const double hY = SurfaceMeshChannelHue(m, 2, paper);
    for (uint32_t c = 4; c < n; ++c) {
        const double h = SurfaceMeshChannelHue(m, c, paper);
        // Magenta's hue may lie on either side of the wrap at 0, so the arc tested is one that
        // does not cross it. With magenta at 0.1 and yellow at 1.6, hue 0.6 is R; with magenta at
        // 6.1 and cyan at 4.1, 0.6 is outside the blue arc and again R.
        if (hY < h && h < hC)
            result += 'G';
        else if (hM <= M_PI)
            result += hM < h && h < hY ? 'R' : 'B';
        else
            result += hC < h && h < hM ? 'B' : 'R';
    }
    return result;
}
