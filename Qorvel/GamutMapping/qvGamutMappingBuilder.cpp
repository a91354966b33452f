/*
 * Builds gamut mappings on demand and caches them. A getter makes the gamut surfaces from the
 * destination model seen through a media-relative, visually corrected connector, wraps them in a
 * gamut object, and puts a mapping chosen by the settings on top. Perceptual and saturation
 * requests add tone, hue and black point stages, and their inverse chains run those stages in
 * reverse order. The surfaces, corner and edge points and destination black are shared between
 * requests. The definition must be set first, then an optional mapping surface, then the getters
 * called; setting a definition or source model empties the caches.
 */
#include "GamutMapping/qvGamutMappingBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <typeinfo>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvBPCConnector.h"
#include "Connectors/qvCompositeConnector.h"
#include "Connectors/qvHueWarpConnector.h"
#include "Connectors/qvROMMTonescaleAdjustConnector.h"
#include "Connectors/qvSaturationAndContrastConnector.h"
#include "Connectors/qvVisualCorrectionConnector.h"
#include "CoordinateTransforms/qvRestrictedGamutTransform.h"
#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "GamutGeometry/qvSurfaceMeshFactory.h"
#include "GamutMapping/qvGamutObjectMapping.h"
#include "GamutMapping/qvDuotoneGamutMapping.h"
#include "GamutMapping/qvHungBernsVisualCorrection.h"
#include "GamutMapping/qvMonochromaticGamutMapping.h"
#include "GamutMapping/qvPotentialWellGamutMapping.h"
#include "GamutMapping/qvSmoothedMinDistanceMapping.h"
#include "GamutMapping/qvSoftShellGamutMapping.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvException.h"

namespace {

constexpr double kBuilderTwoPi = 6.283185307179586;

// Scales a local percentage into the range the caller gave its progress object, so nested steps
// stay inside their share: with a range of 20 to 60, 50 percent reports 40. A null progress object
// means nobody is listening.
void BuilderReport(const qvCountedPointer<qvProgressFunction>& progress, double percent) {
    if (progress.IsEmpty()) return;
    const double start = progress->m_RangeStart, end = progress->m_RangeEnd;
    progress->Update(start + (end - start) * percent / 100.0);
}

// Hue angle in [0, 2 pi).
double BuilderHue(const qvLabTriple& lab) {
    double h = std::atan2(lab.b, lab.a);
    if (h < 0.0) h += kBuilderTwoPi;
    // A tiny negative angle such as -1e-20 rounds to exactly a full turn when 2 pi is added;
    // folding it to 0 keeps the range half open.
    if (h >= kBuilderTwoPi) h = 0.0;
    return h;
}

double BuilderDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

qvLabTriple BuilderEvaluate(qvForwardModel& model, const qvDeviceCoord& device) {
    qvLabTriple lab;
    model.Evaluate(device, lab);
    return lab;
}

}  // namespace

// A correction is in place from the start because the build steps dereference visualCorrection
// without testing it; a replacement must not be null.
qvGamutMappingBuilder::qvGamutMappingBuilder()
    : visualCorrection(new qvHungBernsVisualCorrection()) {}

qvGamutMappingBuilder::~qvGamutMappingBuilder() = default;

// Both arguments are references and may be the builder's own members, hence the address tests
// before assigning. ClearMappings also drops the mapping surface, so SetMappingSurface has to be
// called after this, not before.
void qvGamutMappingBuilder::SetGamutDefinition(const qvCountedPointer<qvForwardModel>& model,
                                               const qvCountedPointer<qvPolytopeBounds>& bounds) {
    if (&model != &destinationModel) destinationModel = model;
    if (&bounds != &deviceBounds) deviceBounds = bounds;
    ClearMappings();
}

// A null model is passed on with null bounds, which leaves the builder without a definition;
// asking for a mapping then throws.
void qvGamutMappingBuilder::SetGamutDefinition(const qvCountedPointer<qvForwardModel>& model) {
    qvCountedPointer<qvPolytopeBounds> bounds;
    if (!model.IsEmpty()) {
        const uint32_t n = model->GetNumChannels();
        bounds = qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(n));
        bounds->maxActiveChannels = std::min(n, 7u);
    }
    SetGamutDefinition(model, bounds);
}

void qvGamutMappingBuilder::SetSourceModel(const qvCountedPointer<qvForwardModel>& model) {
    if (&model != &sourceModel) sourceModel = model;
    ClearMappings();
}

// Caches are left alone here. BuildGamutSurfaces looks at the mapping surface only while
// destinationSurface is empty, so a surface set after the first mapping was built has no effect on
// it.
void qvGamutMappingBuilder::SetMappingSurface(const qvGamutObjectPtr& surface) {
    if (destinationModel.IsEmpty())
        throw qvArgumentNullException(
            "Null forward model encountered; must call SetGamutDefinition before setting the mapping "
            "surface.",
            QV_HERE);
    if (&surface != &mappingSurface) mappingSurface = surface;
}

// Drops whatever depends on the models, settings or visual correction. The corner and edge points
// stay, and are rewritten when the next destination surface is built with points.
void qvGamutMappingBuilder::ClearMappings() {
    colorimetricMapping.Reset();
    perceptualMapping.Reset();
    saturationMapping.Reset();
    inversePerceptualMapping.Reset();
    inverseSaturationMapping.Reset();
    relativeDestinationModel.Reset();
    destinationSurface.Reset();
    sourceSurface.Reset();
    destinationGamut.Reset();
    perceptualGamut.Reset();
    saturationGamut.Reset();
    mappingSurface.Reset();
}

// Colorimetric mapping, destination gamut, mapping by method.

qvCountedPointer<qvGamutMapping> qvGamutMappingBuilder::GetColorimetricMapping(const Progress& progress) {
    // One- and two-channel models span only a curve or a sheet in Lab, with no volume to map into,
    // so they take a separate mapper that fills the same cache slot. A null model falls through
    // and is rejected by BuildGamutSurfaces.
    if (!destinationModel.IsEmpty() && destinationModel->GetNumChannels() < 3)
        return GetLowDimensionalMapping(progress);
    BuilderReport(progress, 0.0);
    if (colorimetricMapping.IsEmpty()) {
        EnsureDestinationGamut(progress);
        const uint32_t type = settings.mappingMethod;
        qvCountedPointer<qvGamutMapping> mapping;
        // The smoothed variant is chosen only here. CreateMappingByMethod has no case for it, so
        // perceptual and saturation mappings under the same setting get the plain object mapping.
        if (type == qvGamutMappingSettings::kSmoothedMinDistanceMapping) {
            // The raw pointer serves only to reach the setters of the derived class. The counted
            // pointer takes ownership in the next statement, so an exception from a setter leaks
            // nothing; the same pattern recurs throughout.
            qvSmoothedMinDistanceMapping* smoothed = new qvSmoothedMinDistanceMapping();
            mapping = qvCountedPointer<qvGamutMapping>(smoothed);
            smoothed->SetGamutObject(destinationGamut);
        } else if (type == qvGamutMappingSettings::kMinDistanceMapping) {
            qvGamutObjectMapping* plain = new qvGamutObjectMapping();
            mapping = qvCountedPointer<qvGamutMapping>(plain);
            plain->SetGamutObject(destinationGamut);
        } else {
            mapping = CreateMappingByMethod(destinationGamut);
        }
        // The slot is filled last, so a failed build leaves it empty and the next call tries
        // again.
        colorimetricMapping = mapping;
    }
    BuilderReport(progress, 100.0);
    return colorimetricMapping;
}

void qvGamutMappingBuilder::EnsureDestinationGamut(const Progress& progress) {
    BuilderReport(progress, 0.0);
    if (destinationGamut.IsEmpty()) {
        // The potential field method differs from the others in the gamut object, not in the
        // mapping class: CreateMappingByMethod later wraps this potential gamut in the plain
        // object mapping.
        if (settings.mappingMethod == qvGamutMappingSettings::kPotentialFieldMapping) {
            qvGamutObjectPtr gamut = CreatePotentialGamut(true, progress);
            // CreatePotentialGamut has just built destinationSurface, so it can be read here. The
            // weights shrink as the darkest point gets lighter: with a minimum lightness of 20,
            // corners get 0.25 * 0.8 = 0.2 and edges 0.0625 * 0.8 = 0.05.
            const double lmin = destinationSurface->minLightness;
            const double w1 = 0.25 * (100.0 - lmin) / 100.0;
            const double w2 = 0.0625 * (100.0 - lmin) / 100.0;
            if (w1 > 0.0 || w2 > 0.0)
                static_cast<qvPotentialGamut&>(*gamut).SetAttractors(w1, cornerPoints, w2, edgePoints);
            destinationGamut = gamut;
        } else {
            destinationGamut = CreateOctreeGamut();
        }
    }
    BuilderReport(progress, 100.0);
}

// The gamut must have been made through CreateOctreeGamut or CreatePotentialGamut beforehand,
// because the soft shell case relies on the source surface those calls build as a side effect.
qvCountedPointer<qvGamutMapping> qvGamutMappingBuilder::CreateMappingByMethod(const qvGamutObjectPtr& gamut) {
    const uint32_t type = settings.mappingMethod;
    if (type == qvGamutMappingSettings::kPotentialWellMapping) {
        qvPotentialWellGamutMapping* well = new qvPotentialWellGamutMapping();
        qvCountedPointer<qvGamutMapping> result(well);
        well->SetGamutObject(gamut);
        well->AddComponent(qvCountedPointer<qvPotentialWellComponent>(new qvConePotentialWell()));
        return result;
    }
    if (type == qvGamutMappingSettings::kSoftShellMapping) {
        // BuildGamutSurfaces makes the source surface only when a source model is set, so an empty
        // one here normally means SetSourceModel was not called.
        if (sourceSurface.IsEmpty())
            throw qvArgumentNullException("Source model is required for this gamut mapping method", QV_HERE);
        qvPotentialGamut* source = new qvPotentialGamut();
        qvGamutObjectPtr sourceGamut(source);
        // The source gamut gets a progress object of its own, so its build does not move the
        // caller's progress back to the start.
        source->Build(sourceSurface, true,
                      qvCountedPointer<qvProgressFunction>(new qvProgressFunction(0.0, 100.0)));
        qvSoftShellGamutMapping* shell = new qvSoftShellGamutMapping();
        qvCountedPointer<qvGamutMapping> result(shell);
        shell->SetSourceGamutObject(sourceGamut);
        shell->SetGamutObject(gamut);
        shell->kernelFraction = settings.kernelFraction;
        return result;
    }
    // Reached by both minimum distance methods, the potential field method and unknown values.
    // What sets them apart by now is the gamut object passed in.
    qvGamutObjectMapping* plain = new qvGamutObjectMapping();
    qvCountedPointer<qvGamutMapping> result(plain);
    plain->SetGamutObject(gamut);
    return result;
}

// Relative destination model and the low-dimensional mapper.

qvCountedPointer<qvConnectedForwardModel> qvGamutMappingBuilder::GetRelativeDestinationModel() {
    // Kept until ClearMappings. The media white and the visual correction are taken when the chain
    // is made, so later changes to them do not reach a model already cached.
    if (relativeDestinationModel.IsEmpty()) {
        if (destinationModel.IsEmpty())
            throw qvArgumentNullException("No forward model specified", QV_HERE);
        qvCompositeConnector* chain = new qvCompositeConnector();
        qvCountedPointer<qvConnector> composite(chain);
        // The conversion to media-relative values is appended ahead of the visual correction, so
        // the correction works on colours whose white is the medium. The source model gets the
        // same two stages in BuildGamutSurfaces, which makes the two surfaces comparable.
        chain->AppendChild(qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(
            destinationModel->m_ConvertXYZLab.GetReferenceWhite(), destinationModel->m_MediaWhite)));
        chain->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(visualCorrection, 0)));
        relativeDestinationModel = qvCountedPointer<qvConnectedForwardModel>(
            new qvConnectedForwardModel(destinationModel, composite));
    }
    return relativeDestinationModel;
}

qvCountedPointer<qvGamutMapping> qvGamutMappingBuilder::GetLowDimensionalMapping(const Progress& progress) {
    BuilderReport(progress, 0.0);
    // The result lives in the colorimetric slot whichever getter asked, so for one and two
    // channels the colorimetric, perceptual and saturation getters return the same object.
    if (!colorimetricMapping.IsEmpty()) {
        BuilderReport(progress, 100.0);
        return colorimetricMapping;
    }
    const qvCountedPointer<qvConnectedForwardModel> relative = GetRelativeDestinationModel();
    const uint32_t n = relative->GetNumChannels();
    // Zero channels is refused here as well: GetColorimetricMapping sends everything below three
    // channels this way.
    if (n != 1 && n != 2)
        throw qvInvalidOperationException("Cannot create low-dimensional gamut mapper for present forward model.",
                                          QV_HERE);
    // The mono case below indexes minimum[0] and maximum[0] directly, so the sizes have to be
    // checked before that.
    if (deviceBounds.IsEmpty() || deviceBounds->minimum.size() < n || deviceBounds->maximum.size() < n)
        throw qvInvalidOperationException(
            "Cannot create low-dimensional gamut mapper without device bounds for every channel.", QV_HERE);
    if (n == 2) {
        // Mapping type -> mode: the sampled blend, direct separation, and
        // otherwise the projection within the lightness plane.
        qvDuotoneGamutMapping* duo =
            new qvDuotoneGamutMapping(qvCountedPointer<qvForwardModel>(relative), deviceBounds);
        qvCountedPointer<qvGamutMapping> result(duo);
        duo->mappingMode = settings.mappingMethod == 1   ? qvDuotoneGamutMapping::kSampledBlend
                           : settings.mappingMethod == 3 ? qvDuotoneGamutMapping::kDirectSeparation
                                                         : qvDuotoneGamutMapping::kSliceProjection;
        colorimetricMapping = result;
        BuilderReport(progress, 100.0);
        return colorimetricMapping;
    }
    // Mapping type -> mode: the sampled blend, the lightness ramp, direct
    // separation, and otherwise the projection onto the curve.
    uint32_t mode = qvMonochromaticGamutMapping::kPolylineProjection;
    switch (settings.mappingMethod) {
        case 1: mode = qvMonochromaticGamutMapping::kSampledBlend; break;
        case 2: mode = qvMonochromaticGamutMapping::kLightnessRamp; break;
        case 3: mode = qvMonochromaticGamutMapping::kDirectSeparation; break;
        default: break;
    }
    qvMonochromaticGamutMapping* mono = new qvMonochromaticGamutMapping(
        qvCountedPointer<qvForwardModel>(relative), deviceBounds->minimum[0], deviceBounds->maximum[0]);
    qvCountedPointer<qvGamutMapping> result(mono);
    mono->mappingMode = mode;
    mono->maximumLightness = 100.0;
    mono->minimumLightness = 0.0;
    colorimetricMapping = result;
    BuilderReport(progress, 100.0);
    return colorimetricMapping;
}

// Hue-warp function.

void qvGamutMappingBuilder::BuildHueWarpFunction(const bool& forward,
                                                 const qvCountedPointer<qv1DInterpolator>& function) {
    // The function receives knots of hue against hue offset, in radians. The forward and inverse
    // chains call this with the same settings, and the flag flips the sign of the offsets.
    if (function.IsEmpty()) throw qvArgumentNullException("No hue-warp function given", QV_HERE);
    qvCountedPointer<qvConnectedForwardModel> model = GetRelativeDestinationModel();
    // The reference colours below are defined for four channels. Other models get two zero knots,
    // a function that shifts no hue.
    if (model->GetNumChannels() != 4) {
        function->SetKnots(std::vector<double>{0.0, kBuilderTwoPi}, std::vector<double>{0.0, 0.0});
        function->SetCyclic(false, kBuilderTwoPi);
        return;
    }
    struct Reference {
        double device[4];
        int code;
    };
    // Full single channels and full pairs of the first three, with the fourth off. The codes let
    // the balance table below name a colour after the hues have been sorted.
    static const Reference kReferences[6] = {{{1, 0, 0, 0}, 2}, {{1, 1, 0, 0}, 8}, {{0, 1, 0, 0}, 3},
                                             {{0, 1, 1, 0}, 6}, {{0, 0, 1, 0}, 4}, {{1, 0, 1, 0}, 7}};
    std::map<double, int> byHue;
    std::map<int, double> hueOf;
    for (const Reference& r : kReferences) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = r.device[c];
        const qvLabTriple lab = BuilderEvaluate(*model, d);
        const double h = std::atan2(lab.b, lab.a);
        // The map sorts the hues in ascending order within -pi to pi. Two references with exactly
        // the same hue share one entry, which is why the count is tested below.
        byHue.emplace(h, r.code);
        hueOf[r.code] = h;
    }
    std::vector<double> hues;
    std::vector<int> codes;
    for (const auto& [h, code] : byHue) hues.push_back(h), codes.push_back(code);
    // 114 knots cover the whole circle: 9 steps from -pi to the first hue, 5 gaps of 19 steps
    // each, and 9 steps from the last hue to pi, so 9 + 95 + 9 = 113 steps. Reference hue j sits
    // at index 9 + 19 * j, for example index 47 for j = 2.
    std::vector<double> x(114, 0.0), y(114, 0.0);
    if (hues.size() == 6) {
        for (int i = 0; i <= 9; ++i) x[size_t(i)] = -M_PI + (hues[0] + M_PI) * i / 9.0;
        // Neighbouring segments share a knot. The later segment writes it again with i = 0, which
        // stores the reference hue exactly, without interpolation rounding.
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i <= 19; ++i)
                x[size_t(9 + 19 * j + i)] = hues[size_t(j)] + (hues[size_t(j + 1)] - hues[size_t(j)]) * i / 19.0;
        for (int i = 0; i <= 9; ++i) x[size_t(104 + i)] = hues[5] + (M_PI - hues[5]) * i / 9.0;
        const struct {
            double balance;
            int p, q;
        } balances[3] = {{perceptualSettings.YellowGreenBalance, 4, 7},
                         {perceptualSettings.RedYellowBalance, 3, 4},
                         {perceptualSettings.CyanMagentaBalance, 2, 3}};
        for (const auto& b : balances) {
            // A zero balance would give exponent 1 and offsets of zero, so the knots are left as
            // they are.
            if (b.balance == 0.0) continue;
            const double hp = hueOf[b.p], hq = hueOf[b.q];
            const double lo = std::min(hp, hq), hi = std::max(hp, hq);
            // Exact comparison works because hueOf and hues hold the same computed values.
            const auto position = [&](double h) {
                return int(std::find(hues.begin(), hues.end(), h) - hues.begin());
            };
            const int jlo = position(lo), jhi = position(hi);
            // The exponent is at least 1, so the curve g never lies above the straight line and
            // meets it at both ends. With a balance of 1 the exponent is 1.5, and halfway between
            // the hues 0.5 becomes about 0.354, an offset of 0.146 of the gap.
            const double e = 0.5 * std::fabs(b.balance) + 1.0;
            // Makes the direction independent of which hue is larger: for a forward function a
            // positive balance gives offsets toward p and a negative one toward q. The inverse
            // function gets the opposite sign.
            const bool sameWay = (b.balance > 0.0) == (hp < hq);
            // The first knot equals lo exactly, so the base of the power starts at 0 and is never
            // negative, which a fractional exponent could not take. Offsets are 0 at both ends, so
            // adjoining spans meet without a jump.
            for (int k = 9 + 19 * jlo; k <= 9 + 19 * jhi; ++k) {
                const double g = lo + (hi - lo) * std::pow((x[size_t(k)] - lo) / (hi - lo), e);
                y[size_t(k)] = forward == sameWay ? g - x[size_t(k)] : x[size_t(k)] - g;
            }
        }
    }
    function->SetKnots(x, y);
    function->SetCyclic(false, kBuilderTwoPi);
}

// Surfaces, gamut objects, corner and edge points.

void qvGamutMappingBuilder::BuildGamutSurfaces(const bool& withPoints) {
    if (destinationModel.IsEmpty()) throw qvArgumentNullException("No forward model specified", QV_HERE);
    // Called for its effect: it fills relativeDestinationModel, which the next line copies as a
    // plain forward model pointer.
    GetRelativeDestinationModel();
    const qvCountedPointer<qvForwardModel> relative = relativeDestinationModel;
    if (destinationSurface.IsEmpty()) {
        // A mapping surface given by the caller replaces the one sampled from the model. Its
        // vertices only receive the visual correction, so they must already be media-relative; the
        // corner and edge points still come from the model.
        if (!mappingSurface.IsEmpty()) {
            const qvSurfaceMeshPtr mesh = mappingSurface->GetSurfaceMesh();
            const qvLabTriangleListPtr& source = mesh->triangles;
            qvLabTriangleListPtr list(new qvLabTriangleList());
            list->reserve(source->size());
            for (const qvLabTriangle& t : *source) {
                // Works on a copy because the triangles belong to the mesh of the caller's gamut
                // object, which must not change.
                qvLabTriangle copy = t;
                for (int32_t v = 0; v < 3; ++v) {
                    qvLabVertex vertex = copy.GetVertex(v);
                    vertex.lab = visualCorrection->Correct(vertex.lab);
                    copy.SetVertex(v, vertex);
                }
                list->push_back(copy);
            }
            qvSurfaceMeshPtr surface(new qvSurfaceMesh());
            surface->SetTriangles(list);
            destinationSurface = surface;
            if (withPoints) ComputeCornerAndEdgePoints(relative);
        } else if (useRestrictedGamut && relativeDestinationModel->m_DeviceSpace == qvDeviceSpace::CMYKSpace) {
            qvCountedPointer<qvForwardModel> restricted;
            qvDeviceCoordTransformationPtr transform;
            qvCreateRestrictedGamutModelFromOptions(relative, restricted, transform, restrictedGamutOptions);
            if (restricted.IsEmpty())
                throw qvArgumentNullException("Null restricted gamut model generated", QV_HERE);
            const qvSurfaceMeshPtr surface =
                qvSurfaceMeshFactory::CreateSurfaceMesh(restricted, deviceBounds, 0, true, transform);
            // The points come from the restricted model, so the attractors made from them lie on
            // the restricted gamut. They are computed before the surface is stored, so an
            // exception leaves destinationSurface empty and the next call starts over.
            if (withPoints) ComputeCornerAndEdgePoints(restricted);
            destinationSurface = surface;
        } else {
            const qvSurfaceMeshPtr surface = qvSurfaceMeshFactory::CreateSurfaceMesh(relative, deviceBounds);
            if (withPoints) ComputeCornerAndEdgePoints(relative);
            destinationSurface = surface;
        }
    }
    // Tested separately from the destination because the source is optional; only the soft shell
    // mapping needs it. It uses the source's own reference and media white.
    if (sourceSurface.IsEmpty() && !sourceModel.IsEmpty()) {
        qvCompositeConnector* chain = new qvCompositeConnector();
        qvCountedPointer<qvConnector> composite(chain);
        chain->AppendChild(qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(
            sourceModel->m_ConvertXYZLab.GetReferenceWhite(), sourceModel->m_MediaWhite)));
        chain->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(visualCorrection, 0)));
        const qvCountedPointer<qvForwardModel> connected(new qvConnectedForwardModel(sourceModel, composite));
        sourceSurface = qvSurfaceMeshFactory::CreateSurfaceMesh(connected, deviceBounds);
    }
}

qvGamutObjectPtr qvGamutMappingBuilder::CreateOctreeGamut() {
    BuildGamutSurfaces(true);
    qvOctreeGamut* octree = new qvOctreeGamut();
    qvGamutObjectPtr result(octree);
    octree->SetSurfaceMesh(destinationSurface);
    // The plain Euclidean measure is handed over as no measure: the same
    // distance, searched exactly instead of through the measure's estimates.
    const qvCountedPointer<qvDistanceMeasure>& measure = settings.distanceMeasure;
    // The null test has to come first, since typeid on a dereferenced null pointer throws for a
    // polymorphic class. Only the exact base type counts as Euclidean; a derived measure is passed
    // on.
    const qvDistanceMeasure* held = measure.Get();
    const bool euclidean = held == nullptr || typeid(*held) == typeid(qvDistanceMeasure);
    octree->SetDistanceMeasure(euclidean ? qvCountedPointer<qvDistanceMeasure>() : measure);
    return result;
}

qvGamutObjectPtr qvGamutMappingBuilder::CreatePotentialGamut(const bool& withPoints, const Progress& progress) {
    BuildGamutSurfaces(withPoints);
    qvPotentialGamut* potential = new qvPotentialGamut();
    qvGamutObjectPtr result(potential);
    // withPoints goes to the surface step and to the gamut build alike. If the surface already
    // exists, BuildGamutSurfaces does not compute points again and the earlier ones stay valid.
    potential->Build(destinationSurface, withPoints, progress);
    return result;
}

// Finds the device colours with one or two active channels on the faces of the bounds, joins them
// in hue order into a closed ring, and samples the ring. The ring's nodes become the corner points
// and evenly spaced samples between them the edge points, both in the model's Lab.
void qvGamutMappingBuilder::ComputeCornerAndEdgePoints(const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) throw qvArgumentNullException("No forward model specified", QV_HERE);
    if (deviceBounds.IsEmpty()) throw qvNullPointerException("", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    std::vector<qvDeviceCoord> kept;
    {
        const qvPolytope polytope(*deviceBounds);
        std::vector<std::vector<double>> points;
        for (const qvPolytopeFace& face : polytope.faces) {
            face.SamplePoints(points);
            for (const std::vector<double>& p : points) {
                qvDeviceCoord d(n);
                uint32_t active = 0;
                for (uint32_t c = 0; c < n; ++c) {
                    // A sampled point may have fewer coordinates than the model has channels; the
                    // missing ones count as off.
                    d[c] = c < p.size() ? p[c] : 0.0;
                    active += d[c] > 1e-6;
                }
                // Keeps single channels and pairs, and with four or more channels only those with
                // the fourth off. (1,1,0,0) stays, (1,1,0,1) has three active and goes, and
                // (0,0,0,1) passes this test but fails the next.
                if (active != 1 && active != 2) continue;
                if (n >= 4 && !(d[3] < 1e-6)) continue;
                // Faces of a polytope share corners, so the same point can turn up several times.
                // Left in, duplicates would weight the mean distance below.
                bool duplicate = false;
                for (const qvDeviceCoord& k : kept) {
                    bool same = true;
                    for (uint32_t c = 0; c < n && same; ++c) same = std::fabs(k[c] - d[c]) <= 1e-6;
                    if (same) {
                        duplicate = true;
                        break;
                    }
                }
                if (!duplicate) kept.push_back(d);
            }
        }
    }
    cornerPoints.clear();
    edgePoints.clear();
    // Without points there is no last entry to start the ring from and no mean to divide out; both
    // lists stay empty.
    if (kept.empty()) return;
    const qvLabTriple white{100.0, 0.0, 0.0};
    double sum = 0.0;
    std::map<double, qvDeviceCoord> byHue;
    for (const qvDeviceCoord& d : kept) {
        const qvLabTriple lab = BuilderEvaluate(*model, d);
        // The mean distance from white measures the size of the gamut and sets the spacing of the
        // edge points.
        sum += BuilderDistance(lab, white);
        byHue.emplace(BuilderHue(lab), d);
    }
    const double mean = sum / double(kept.size());
    std::map<double, qvLabTriple> corners, edges;
    // Starting from the entry with the largest hue makes the first pass join it to the smallest
    // one, which closes the ring.
    qvDeviceCoord prev = byHue.rbegin()->second;
    std::vector<double> arc(101), ts(101);
    for (const auto& entry : byHue) {
        const qvDeviceCoord& cur = entry.second;
        const qvLabTriple start = BuilderEvaluate(*model, prev);
        corners.emplace(BuilderHue(start), start);
        const auto along = [&](double t) {
            qvDeviceCoord d(n);
            // A straight line in device space, which the model generally turns into a curve in
            // Lab; hence the arc length table below.
            for (uint32_t c = 0; c < n; ++c) d[c] = prev[c] + t * (cur[c] - prev[c]);
            return BuilderEvaluate(*model, d);
        };
        arc[0] = 0.0, ts[0] = 0.0;
        qvLabTriple last = start;
        for (int u = 1; u <= 100; ++u) {
            const double t = u / 100.0;
            const qvLabTriple lab = along(t);
            // Adds up the Lab length of 100 short chords, so arc[100] approximates the length of
            // the whole edge.
            arc[size_t(u)] = arc[size_t(u - 1)] + BuilderDistance(lab, last);
            ts[size_t(u)] = t;
            last = lab;
        }
        // Swapping the axes, length as input and t as output, lets the loop below step evenly in
        // Lab distance instead of in device values.
        qv1DLinearInterpolator toT;
        toT.SetKnots(arc, ts);
        const double total = arc[100];
        // One interval per tenth of the mean distance, rounded. An edge of length 48 with a mean
        // of 60 gives 48 * 10 / 60 = 8 intervals and 7 inner points, 6 units apart. Below two
        // intervals there is no inner point to add.
        const uint32_t m = mean > 0.0 ? uint32_t(total * 10.0 / mean + 0.5) : 0u;
        if (m >= 2)
            for (uint32_t k = 1; k < m; ++k) {
                const double s = double(k) * total / double(m);
                const qvLabTriple lab = along(toT.Evaluate(s));
                edges.emplace(BuilderHue(lab), lab);
            }
        prev = cur;
    }
    // The maps hand the points over by rising hue; of points with an identical hue only the first
    // was kept.
    for (const auto& c : corners) cornerPoints.push_back(c.second);
    for (const auto& e : edges) edgePoints.push_back(e.second);
}

// Perceptual and saturation mappings.

bool qvGamutMappingBuilder::HasToneStage() const {
    // Exact zeros mark a neutral stage, which is then left out of both the forward and the inverse
    // chain, keeping the two matched.
    return perceptualSettings.Brightness != 0.0 || perceptualSettings.Contrast != 0.0 ||
           perceptualSettings.Saturation != 0.0;
}

bool qvGamutMappingBuilder::HasHueStage() const {
    return perceptualSettings.YellowGreenBalance != 0.0 || perceptualSettings.RedYellowBalance != 0.0 ||
           perceptualSettings.CyanMagentaBalance != 0.0;
}

void qvGamutMappingBuilder::BuildPerceptualGamut(const Progress& progress) {
    BuildTargetGamut(Intent::Perceptual, progress);
}

void qvGamutMappingBuilder::BuildSaturationGamut(const Progress& progress) {
    BuildTargetGamut(Intent::Saturation, progress);
}

void qvGamutMappingBuilder::BuildTargetGamut(Intent intent, const Progress& progress) {
    qvGamutObjectPtr& slot = intent == Intent::Perceptual ? perceptualGamut : saturationGamut;
    BuilderReport(progress, 0.0);
    if (!slot.IsEmpty()) {
        BuilderReport(progress, 100.0);
        return;
    }
    // Each intent gets its own gamut object, because the attractor weights differ, but both are
    // built from the same cached destination surface.
    qvGamutObjectPtr gamut = CreatePotentialGamut(true, progress);
    qvPotentialGamut& potential = static_cast<qvPotentialGamut&>(*gamut);
    // A perceptual build always measures the destination black. A saturation build does so only
    // while dstBlackL is 0, so a value found earlier or assigned by the caller is kept.
    if (intent == Intent::Perceptual || dstBlackL == 0.0) {
        // This lightness profile is meant for the black measurement alone. It is emptied again
        // below, since the same gamut object goes on to be cached and used for mapping.
        potential.SetLightnessProfile({0.0, 100.0}, {1.5, 1.5});
        const qvLabTriple black = visualCorrection->Correct(qvLabTriple{0.0, 0.0, 0.0});
        qvLabTriple mapped;
        {
            qvGamutObjectMapping temporary;
            temporary.SetGamutObject(gamut);
            // Maps corrected black into the gamut; the lightness where it lands is taken as the
            // black of the destination.
            temporary.Convert(qvDeviceCoord(), black, mapped);
        }
        // Limits the black to 0 to 50, so a result of 63 becomes 50. NaN fails both comparisons
        // inside clamp and comes through unchanged, which is why the next line tests for it.
        dstBlackL = std::clamp(mapped.L, 0.0, 50.0);
        if (std::isnan(mapped.L)) dstBlackL = 0.0;
        potential.SetLightnessProfile({}, {});
    }
    // With a minimum lightness of 20, r is 0.8, and the saturation intent uses 0.8 for corners and
    // 0.4 for edges.
    const double r = (100.0 - destinationSurface->minLightness) / 100.0;
    double cornerWeight = r, edgeWeight = r / 2.0;
    if (intent == Intent::Perceptual) {
        // Maps the setting from -1..1 to 0..1 and squares it. With r = 0.8, a setting of 0 gives
        // 0.25 * 0.8 = 0.2 for corners and 0.1 for edges, 1 equals the saturation intent, and -1
        // gives zero weights, so no attractors are set.
        const double s = (std::clamp(perceptualSettings.Saturation, -1.0, 1.0) + 1.0) / 2.0;
        cornerWeight = s * s * r;
        edgeWeight = s * s * r / 2.0;
    }
    if (cornerWeight > 0.0 || edgeWeight > 0.0)
        potential.SetAttractors(cornerWeight, cornerPoints, edgeWeight, edgePoints);
    slot = gamut;
    BuilderReport(progress, 100.0);
}

qvCountedPointer<qvConnector> qvGamutMappingBuilder::CreateToneAdjustConnector(
    uint32_t method, const qvGamutObjectPtr& gamut, double brightness, double contrast, double saturation,
    double whiteL, double blackL, bool forward) {
    // Method 1 needs no gamut; every other value uses the connector that works with the potential
    // gamut. The forward flag appears negated in the first case because that class asks whether it
    // is the inverse.
    if (method == 1) {
        qvROMMTonescaleAdjustConnector* romm = new qvROMMTonescaleAdjustConnector();
        qvCountedPointer<qvConnector> result(romm);
        romm->SetWhiteAndBlackPoint(whiteL, blackL);
        romm->SetContrastBoost(contrast);
        romm->SetBrightnessBoost(brightness);
        romm->SetSaturationBoost(saturation);
        romm->SetSatBeforeTone(false);
        romm->SetIsInverse(!forward);
        return result;
    }
    // The gamuts passed in by this class come from CreatePotentialGamut, so the cast matches their
    // real type.
    const qvGamutObjectPtr potential = qvCountedPointerCast<qvPotentialGamut>(gamut);
    return qvCountedPointer<qvConnector>(new qvSaturationAndContrastConnector(
        potential, saturation, contrast, brightness, whiteL, blackL, forward));
}

// The forward chain passes source then destination black, and the inverse chain passes them
// swapped. Update is called once the white, both blacks and the visual correction are in place.
qvCountedPointer<qvConnector> qvGamutMappingBuilder::CreateBPCConnector(double sourceBlack,
                                                                        double destinationBlack) {
    qvBPCConnector* bpc = new qvBPCConnector(destinationModel->m_ConvertXYZLab.GetReferenceWhite(),
                                             sourceBlack, destinationBlack, true);
    qvCountedPointer<qvConnector> result(bpc);
    bpc->convertXYZLab.SetVisualCorrection(visualCorrection);
    bpc->Update();
    return result;
}

qvCountedPointer<qvGamutMapping> qvGamutMappingBuilder::GetForwardMapping(Intent intent, const Progress& progress) {
    qvCountedPointer<qvGamutMapping>& slot = intent == Intent::Perceptual ? perceptualMapping : saturationMapping;
    if (!destinationModel.IsEmpty() && destinationModel->GetNumChannels() <= 2) {
        // Tone, hue and black point stages do not apply to one or two channels; the slot just
        // refers to the shared low-dimensional mapping.
        slot = GetLowDimensionalMapping(progress);
        return slot;
    }
    BuilderReport(progress, 0.0);
    if (slot.IsEmpty()) {
        // Has to precede the chain: it fills the gamut slot read on the next line and may set
        // dstBlackL, which the black point stage takes by value.
        BuildTargetGamut(intent, progress);
        const qvGamutObjectPtr& gamut = intent == Intent::Perceptual ? perceptualGamut : saturationGamut;
        qvConnectedGamutMapping* connected = new qvConnectedGamutMapping();
        qvCountedPointer<qvGamutMapping> result(connected);
        // The gamut mapping is held apart from the connector, which collects the tone, hue and
        // black point stages.
        connected->mapping = CreateMappingByMethod(gamut);
        qvCompositeConnector* chain = new qvCompositeConnector();
        qvCountedPointer<qvConnector> composite(chain);
        const qvPerceptualSettings& p = perceptualSettings;
        if (HasToneStage())
            chain->AppendChild(CreateToneAdjustConnector(uint32_t(p.ToneAdjustMethod), gamut, p.Brightness,
                                                         p.Contrast, p.Saturation, 100.0, 0.0, true));
        if (HasHueStage()) {
            qvCountedPointer<qv1DInterpolator> function(new qv1DLinearInterpolator());
            BuildHueWarpFunction(true, function);
            chain->AppendChild(qvCountedPointer<qvConnector>(new qvHueWarpConnector(function)));
        }
        // Added whatever the settings are, so the chain holds at least this stage even when tone
        // and hue are neutral.
        chain->AppendChild(CreateBPCConnector(srcBlackL, dstBlackL));
        connected->connector = composite;
        slot = result;
    }
    BuilderReport(progress, 100.0);
    return slot;
}

qvCountedPointer<qvConnector> qvGamutMappingBuilder::GetInverseMapping(Intent intent, const Progress& progress) {
    qvCountedPointer<qvConnector>& slot =
        intent == Intent::Perceptual ? inversePerceptualMapping : inverseSaturationMapping;
    if (!destinationModel.IsEmpty() && destinationModel->GetNumChannels() <= 2) {
        // Low-dimensional models get a default-constructed black point connector, made anew on
        // each call; no gamut is built for them.
        slot = qvCountedPointer<qvConnector>(new qvBPCConnector());
        return slot;
    }
    if (!slot.IsEmpty()) return slot;
    BuildTargetGamut(intent, progress);
    const qvGamutObjectPtr& gamut = intent == Intent::Perceptual ? perceptualGamut : saturationGamut;
    qvCompositeConnector* chain = new qvCompositeConnector();
    qvCountedPointer<qvConnector> composite(chain);
    // The forward stages in reverse order, each inverted: black point with the blacks swapped,
    // then hue, then tone. The gamut mapping comes first, so the inverted stages receive colours
    // inside the gamut. As in the forward case, BuildTargetGamut must have run for dstBlackL to be
    // set.
    chain->AppendChild(CreateMappingByMethod(gamut));
    chain->AppendChild(CreateBPCConnector(dstBlackL, srcBlackL));
    const qvPerceptualSettings& p = perceptualSettings;
    if (HasHueStage()) {
        qvCountedPointer<qv1DInterpolator> function(new qv1DLinearInterpolator());
        BuildHueWarpFunction(false, function);
        chain->AppendChild(qvCountedPointer<qvConnector>(new qvHueWarpConnector(function)));
    }
    if (HasToneStage())
        chain->AppendChild(CreateToneAdjustConnector(uint32_t(p.ToneAdjustMethod), gamut, p.Brightness,
                                                     p.Contrast, p.Saturation, 100.0, 0.0, false));
    slot = composite;
    return slot;
}

// The public getters differ only in the intent they pass. It selects the cache slots and, in
// BuildTargetGamut, the attractor weights and the condition for measuring black.
qvCountedPointer<qvGamutMapping> qvGamutMappingBuilder::GetPerceptualMapping(const Progress& progress) {
    return GetForwardMapping(Intent::Perceptual, progress);
}

qvCountedPointer<qvConnector> qvGamutMappingBuilder::GetInversePerceptualMapping(const Progress& progress) {
    return GetInverseMapping(Intent::Perceptual, progress);
}

qvCountedPointer<qvGamutMapping> qvGamutMappingBuilder::GetSaturationMapping(const Progress& progress) {
    return GetForwardMapping(Intent::Saturation, progress);
}

// Shares the saturation gamut with GetSaturationMapping, and whichever is called first builds it.
qvCountedPointer<qvConnector> qvGamutMappingBuilder::GetInverseSaturationMapping(const Progress& progress) {
    return GetInverseMapping(Intent::Saturation, progress);
}
