/*
 * Fits a spectral physical model to a measured spectral chart in stages, each of which frees only
 * some parameters. FitPhysicalModel may first build a cellular model of the same chart, then
 * creates the initial model, runs the stages and computes spectral corrections from both models. A
 * stage stores its model and chart in the object and hands the object to the minimiser, which
 * calls back into Residuals; that writes the trial values into the model and predicts the patches.
 * The part indices must therefore be set before a mask is made, and the model and chart before
 * Residuals runs. Model, chart, scratch values and evaluation count are shared state, so one
 * object runs one build at a time.
 */
#include "SpectralModels/qvSpectralChartBasedModelBuilder.h"

#include <algorithm>

#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "SpectralModels/qvSpectralPrediction.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "Utilities/qvException.h"

namespace {

// Knots lie closer together at the light end. SetupParameterVector holds the first and last value
// fixed, so these eight knots give six free values per channel.
constexpr double kSpectralBuilderCurveKnots[] = {0.0, 0.03, 0.1, 0.2, 0.4, 0.6, 0.85, 1.0};

// Keeps samples strictly positive, while the upper bound of 2 leaves values above 1 as they are.
void qvSpectralBuilderClamp(qvStdSpectrum& s) {
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) s[i] = s[i] < 1e-6 ? 1e-6 : (s[i] > 2.0 ? 2.0 : s[i]);
}

qvDeviceCoord qvSpectralBuilderCoord(const std::vector<double>& values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    for (uint32_t c = 0; c < values.size(); ++c) d[c] = values[c];
    return d;
}

// The test is for exactly 0, so a trace such as 0.001 counts as a colorant.
uint32_t qvSpectralBuilderNonZero(const qvDeviceCoord& d) {
    uint32_t count = 0;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) count += d[c] != 0.0 ? 1 : 0;
    return count;
}

// Exactly one value 1 and the others 0.
bool qvSpectralBuilderIsSolid(const qvDeviceCoord& d) {
    // Comparisons are exact: (1, 0, 0, 0) passes, while paper, (0.99, 0, 0, 0) and the overprint
    // (1, 1, 0, 0) do not.
    uint32_t ones = 0;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
        if (d[c] == 1.0) {
            ++ones;
        } else if (d[c] != 0.0) {
            return false;
        }
    }
    return ones == 1;
}

// The progress function of a pre-model build when the builder has none.
class qvSpectralBuilderSilentProgress : public qvProgressFunction {};

}  // namespace

qvSpectralChartBasedModelBuilder::qvSpectralChartBasedModelBuilder()
    : useCellularModel(true),
      optimizeTR015(true),
      optimizeCurves(true),
      firstCurvePart(0),
      firstTR015Part(0),
      saundersonPart(0),
      globalTR015Part(0),
      firstModelPart(0),
      evaluationCount(0) {}

qvSpectralChartBasedModelBuilder::~qvSpectralChartBasedModelBuilder() = default;

qvCountedPointer<qvForwardModel> qvSpectralChartBasedModelBuilder::Build(const qvChartData& source) {
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&source);
    if (spectral == nullptr) throw qvDynamicCastException("The chart is not a spectral chart", QV_HERE);
    return FitPhysicalModel(*spectral);
}

// A part index past the end counts as not freed, so a vector that does not hold that part yet can
// be asked too.
bool qvSpectralChartBasedModelBuilder::IsFreed(const qvCompositeParameterVector& p, uint32_t part) {
    return part < p.GetPartCount() && p.GetPart(part).GetFreeCount() > 0;
}

// Copies only freed parts; a fixed part leaves the model's own values untouched. This matters for
// the shared TR015 part, which holds channel 0's values: writing it while fixed would overwrite
// the curves of the other channels. The scratch vector partValues is reused for every part.
void qvSpectralChartBasedModelBuilder::ApplySharedParameters(const qvCompositeParameterVector& p,
                                                             qvSpectralPhysicalForwardModel& m) {
    const uint32_t n = m.GetNumChannels();
    for (uint32_t i = 0; i < n; ++i) {
        if (!IsFreed(p, firstCurvePart + i)) continue;
        p.GetPart(firstCurvePart + i).GetValues(partValues);
        m.SetCurveEffectiveValues(i, partValues);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!IsFreed(p, firstTR015Part + i)) continue;
        p.GetPart(firstTR015Part + i).GetValues(partValues);
        m.SetTR015Parameters(i, partValues);
    }
    // Comes after the per-channel parts, so when both are freed the shared curve wins on every
    // channel. The whole set of values is written, including those SetupParameterVector kept fixed
    // from channel 0.
    if (IsFreed(p, globalTR015Part)) {
        p.GetPart(globalTR015Part).GetValues(partValues);
        for (uint32_t i = 0; i < n; ++i) m.SetTR015Parameters(i, partValues);
    }
    if (IsFreed(p, saundersonPart)) {
        p.GetPart(saundersonPart).GetValues(partValues);
        m.SetSaundersonCoefficients(partValues);
    }
}

// Runs once per trial of the minimiser and changes the held model as a side effect, so after a
// call the model carries that trial's parameters. SetModel and SetChart must have been called
// first, as both pointers are dereferenced without a test.
double qvSpectralChartBasedModelBuilder::Residuals(const qvParameterVector& parameters,
                                                   std::vector<double>& r) {
    const auto* p = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (p == nullptr) {
        throw qvDynamicCastException("The spectral fit needs a composite parameter vector", QV_HERE);
    }
    qvSpectralPhysicalForwardModel& m = *model;
    const qvChartData& c = *chart;
    ApplySharedParameters(*p, m);
    // The derived builder's parts follow the shared ones. A stage that frees none of them skips
    // this write in each trial; RunOptimizationStage still makes it once at the end.
    for (uint32_t part = firstModelPart; part < p->GetPartCount(); ++part) {
        if (IsFreed(*p, part)) ApplyModelParameters(*p, model);
    }
    const uint32_t patches = c.GetPatchCount();
    // Three residuals per patch, in patch order: patch 2 fills entries 6, 7 and 8. The vector is
    // resized only when its length differs, so repeated trials on one chart reuse it.
    if (r.size() != static_cast<size_t>(patches) * 3) r.resize(static_cast<size_t>(patches) * 3, 0.0);
    const std::vector<qvDeviceCoord>& coords = c.GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = c.GetLabValues();
    qvLabTriple lab;
    for (uint32_t k = 0; k < patches; ++k) {
        m.Evaluate(coords[k], lab);
        r[3 * k] = lab.L - labs[k].L;
        r[3 * k + 1] = lab.a - labs[k].a;
        r[3 * k + 2] = lab.b - labs[k].b;
    }
    ++evaluationCount;
    if (evaluationCount % 5 == 0) StepProgress();
    return 0.0;
}

// Appending puts the part at the end, whatever the index says. On a vector still being filled,
// parts must therefore be placed in ascending index order, as SetupParameterVector does.
void qvSpectralChartBasedModelBuilder::PlacePart(qvCompositeParameterVector& p, uint32_t index,
                                                 const qvParameterVector& part) {
    if (p.GetPartCount() > index) {
        p.SetPart(index, part);
    } else {
        p.AppendChild(part);
    }
}

// Rebuilds each shared part from the model's current values, so a stage starts where the one
// before ended. Parts keep their place whether freed or not; the mask only decides between bounded
// and fixed.
void qvSpectralChartBasedModelBuilder::SetupParameterVector(const std::vector<bool>& mask,
                                                            const ModelPtr& m,
                                                            qvCompositeParameterVector& p) {
    if (m.IsEmpty()) throw qvArgumentInvalidException("Invalid model type", QV_HERE);
    const uint32_t n = m->GetNumChannels();
    SetPartLayout(n);
    // With four channels the Saunderson index is 9, so a mask of nine entries is enough; the
    // lambda below reads the absent tenth as not set.
    if (mask.size() < saundersonPart) throw qvArgumentInvalidException("Invalid free mask", QV_HERE);
    auto on = [&](uint32_t index) { return index < mask.size() && mask[index]; };

    for (uint32_t i = 0; i < n; ++i) {
        const std::vector<double> values = m->GetCurveEffectiveValues(i);
        const uint32_t count = static_cast<uint32_t>(values.size());
        qvParameterVector part(values);
        for (uint32_t k = 0; k < count; ++k) {
            // The two end values stay fixed, so full and zero coverage cannot drift during a fit.
            // A curve with only two knots has no inner value and offers nothing to fit even when
            // its mask entry is set.
            const bool inner = on(firstCurvePart + i) && k > 0 && k + 1 < count;
            part.SetParameter(k, values[k], inner ? qvParameterBounded : qvParameterFixed, 0.0, 1.0);
        }
        PlacePart(p, firstCurvePart + i, part);
    }
    // Frees the first parameters of the channel's curve, up to the given number, and fixes the
    // rest at their present values. The first may move within -35 to 35, the others within -10 to
    // 10.
    auto tr015 = [&](uint32_t channel, uint32_t freed) {
        const std::vector<double> values = m->m_TR015Curves[channel].GetParameters();
        qvParameterVector part(values);
        for (uint32_t k = 0; k < values.size(); ++k) {
            const double bound = k == 0 ? 35.0 : 10.0;
            part.SetParameter(k, values[k], k < freed ? qvParameterBounded : qvParameterFixed, -bound, bound);
        }
        return part;
    };
    for (uint32_t i = 0; i < n; ++i) {
        PlacePart(p, firstTR015Part + i, tr015(i, on(firstTR015Part + i) ? 3u : 0u));
    }
    // The shared curve starts from channel 0 and frees its first parameter only, where a channel's
    // own part frees three.
    PlacePart(p, globalTR015Part, tr015(0, on(globalTR015Part) ? 1u : 0u));
    qvParameterVector saunderson(3);
    const double upper[3] = {0.2, 0.2, 0.99};
    for (uint32_t k = 0; k < 3; ++k) {
        // Only the third coefficient can be freed, within 0 to 0.99. The first two keep the
        // model's values, so writing all three back leaves them unchanged.
        const bool freed = k == 2 && on(saundersonPart);
        saunderson.SetParameter(k, m->m_SaundCoeff[k], freed ? qvParameterBounded : qvParameterFixed, 0.0,
                                upper[k]);
    }
    PlacePart(p, saundersonPart, saunderson);
}

void qvSpectralChartBasedModelBuilder::SetModel(const ModelPtr& m) { model = m; }

void qvSpectralChartBasedModelBuilder::SetChart(const ChartPtr& c) { chart = c; }

// Runs one stage: hold the model and chart for Residuals, rebuild the parts from the model,
// minimise, release both, then write the result.
void qvSpectralChartBasedModelBuilder::RunOptimizationStage(const std::vector<bool>& mask,
                                                            const ChartPtr& c, const ModelPtr& m,
                                                            qvCompositeParameterVector& p) {
    qvLevenbergMarquardt minimizer(this);
    minimizer.maxIterations = 30;
    minimizer.relativeTolerance = 5e-5;
    minimizer.restart = false;
    SetModel(m);
    SetChart(c);
    SetupParameterVector(mask, m, p);
    StepProgress();
    // A mask can leave nothing to fit, for instance when it selects only two-knot curves; the
    // minimiser is then skipped.
    if (p.GetFreeCount() > 0) minimizer.Minimize(p);
    SetModel(ModelPtr());
    SetChart(ChartPtr());
    // The minimiser's last trial may be one it rejected, and Residuals left those values in the
    // model. Writing the final vector puts the accepted parameters back.
    ApplySharedParameters(p, *m);
    ApplyModelParameters(p, m);
}

uint32_t qvSpectralChartBasedModelBuilder::FindPatchIndex(const qvDeviceCoord& device, const ChartPtr& c) {
    // An empty chart pointer ends in the same exception as a coordinate that no patch has.
    if (!c.IsEmpty()) {
        const std::vector<qvDeviceCoord>& coords = c->GetDeviceCoords();
        const uint32_t count = std::min<uint32_t>(c->GetPatchCount(), static_cast<uint32_t>(coords.size()));
        for (uint32_t k = 0; k < count; ++k) {
            if (coords[k] == device) return k;
        }
    }
    throw qvArgumentNullException("Can't find input patch", QV_HERE);
}

// Example for four channels: curves 0 to 3, TR015 curves 4 to 7, the shared TR015 curve 8,
// Saunderson 9, the derived builder's parts from 10. Masks and parameter vectors both rely on
// these indices, so the layout must not change between making a mask and using it.
void qvSpectralChartBasedModelBuilder::SetPartLayout(uint32_t n) {
    firstCurvePart = 0;
    firstTR015Part = n;
    globalTR015Part = 2 * n;
    saundersonPart = 2 * n + 1;
    firstModelPart = 2 * n + 2;
}

// Accepts paper, any tint of one colorant and any mix of full solids: (0.4, 0, 0, 0) and (1, 1, 0,
// 0) pass, (1, 0.4, 0, 0) does not.
bool qvSpectralChartBasedModelBuilder::IsPrimaryOrSingleColorant(const qvDeviceCoord& d) {
    if (qvSpectralBuilderNonZero(d) == 1) return true;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
        if (d[c] != 0.0 && d[c] != 1.0) return false;
    }
    return true;
}

// Paper has no colorant and passes as well.
bool qvSpectralChartBasedModelBuilder::IsAtMostOneColorant(const qvDeviceCoord& d) {
    return qvSpectralBuilderNonZero(d) < 2;
}

// Extra colorants are the channels from index 4 on. With four channels or fewer this is false for
// every patch, so SelectPatches returns a chart without patches for this test.
bool qvSpectralChartBasedModelBuilder::HasExtraColorant(const qvDeviceCoord& d) {
    for (uint32_t c = 4; c < d.GetNumChannels(); ++c) {
        if (d[c] != 0.0) return true;
    }
    return false;
}

bool qvSpectralChartBasedModelBuilder::HasNoExtraColorant(const qvDeviceCoord& d) {
    return !HasExtraColorant(d);
}

// The result is an empty pointer only for an empty source. When no patch passes, a chart object
// comes back with no data set, so callers have to look at the patch count as well.
qvSpectralChartBasedModelBuilder::ChartPtr qvSpectralChartBasedModelBuilder::SelectPatches(
    const ChartPtr& source, PatchTest test) {
    if (source.IsEmpty()) return ChartPtr();
    const std::vector<qvDeviceCoord>& coords = source->GetDeviceCoords();
    std::vector<qvDeviceCoord> kept;
    std::vector<uint32_t> indices;
    for (uint32_t k = 0; k < source->GetPatchCount() && k < coords.size(); ++k) {
        if (!test(coords[k])) continue;
        kept.push_back(coords[k]);
        indices.push_back(k);
    }
    const std::vector<std::string>& ids = source->GetSampleIds();
    std::vector<std::string> keptIds;
    // Sample names are carried over only when the source has one for each patch; otherwise the new
    // chart gets none.
    if (ids.size() >= source->GetPatchCount()) {
        for (uint32_t k : indices) keptIds.push_back(ids[k]);
    }
    ChartPtr result;
    if (const auto* spectral = dynamic_cast<const qvSpectralChartData*>(source.Get())) {
        const qvSpectralConvert& convert = spectral->GetReflectiveConvert();
        auto* made = new qvSpectralChartData(convert.GetIlluminant(), convert.GetObserver(), 3);
        result = ChartPtr(made);
        std::vector<qvStdSpectrum> spectra;
        for (uint32_t k : indices) spectra.push_back(spectral->GetSpectra()[k]);
        if (!kept.empty()) made->SetSpectralData(source->GetDeviceSpace(), kept, spectra);
    } else {
        result = ChartPtr(new qvChartData());
        std::vector<qvLabTriple> labs;
        for (uint32_t k : indices) labs.push_back(source->GetLabValues()[k]);
        if (!kept.empty()) result->SetLabData(source->GetDeviceSpace(), kept, labs);
    }
    if (!keptIds.empty() && result->GetPatchCount() == keptIds.size()) result->SetSampleIds(keptIds);
    return result;
}

// Places the knots of each channel curve. With a discontinuity transformation the knots go through
// it first, because the working chart that the curves are fitted to uses transformed coordinates.
void qvSpectralChartBasedModelBuilder::InitChannelCurves(const ModelPtr& m, const std::vector<double>& knots) {
    const uint32_t n = m->GetNumChannels();
    const qvDeviceCoordTransformation* t = m_DiscontinuityTransformation.Get();
    if (t == nullptr) {
        m->m_Curves.resize(n);
        for (uint32_t c = 0; c < n; ++c) m->ResetChannelCurve(c, knots);
        return;
    }
    for (uint32_t c = 0; c < n; ++c) {
        // Without a discontinuity for this channel the start is 0, and the knots enter the
        // transformation unchanged.
        const double xc = t->DiscontinuityType != 0 && c < t->XDiscontinuities.GetNumChannels()
                              ? t->XDiscontinuities[c]
                              : 0.0;
        std::vector<double> positions{0.0};
        qvDeviceCoord d(n);
        for (double k : knots) {
            // Squeezes the knots into the range above the discontinuity: with a start of 0.1, knot
            // 0 becomes 0.1, knot 0.2 becomes 0.28 and knot 1 stays 1.
            d[c] = xc + (1.0 - xc) * k;
            qvDeviceCoord out(n);
            t->DeviceToDevice(d, out);
            d = out;
            // The list already begins with 0, so the lower limit of 1e-6 keeps a knot that maps to
            // 0 from repeating that position. Eight knots thus give nine positions.
            positions.push_back(std::min(1.0, std::max(1e-6, d[c])));
        }
        m->ResetChannelCurve(c, positions);
    }
}

// Starts with everything fixed and covers the derived builder's parts too. firstModelPart must be
// set beforehand, and each listed index must lie inside the mask, as it is not checked.
std::vector<bool> qvSpectralChartBasedModelBuilder::Mask(std::initializer_list<uint32_t> parts) {
    std::vector<bool> mask(firstModelPart + GetModelPartCount(), false);
    for (uint32_t part : parts) mask[part] = true;
    return mask;
}

// Both ends are included, which is why callers pass first + n - 1 for n parts.
std::vector<bool> qvSpectralChartBasedModelBuilder::RangeMask(uint32_t first, uint32_t last) {
    std::vector<bool> mask = Mask({});
    for (uint32_t part = first; part <= last; ++part) mask[part] = true;
    return mask;
}

qvCountedPointer<qvForwardModel> qvSpectralChartBasedModelBuilder::FitPhysicalModel(
    const qvSpectralChartData& source) {
    const uint32_t n = source.GetDeviceSpace().GetNumChannels();
    // Set ahead of the full layout because CreateInitialModel runs before SetPartLayout below, and
    // Mask takes its length from this value.
    firstModelPart = 2 * n + 2;
    SetProgress(2.0);

    // A cellular model of the same chart, for the primary correction and as
    // the reference of the spectral correction. Its failure only costs this
    // build those steps; a cancellation ends the build.
    bool cellular = useCellularModel;
    qvCountedPointer<qvCellularForwardModel> reference;
    if (cellular) {
        qvSpectralBuilderSilentProgress silent;
        qvProgressFunction& progress = m_ProgressFunction != nullptr ? *m_ProgressFunction : silent;
        const double start = progress.m_RangeStart;
        const double end = progress.m_RangeEnd;
        try {
            qvCellularModelBuilder builder;
            builder.m_DiscontinuityAutoDetect = m_DiscontinuityAutoDetect;
            // Gives the cellular build 2 to 50 percent of the caller's progress range. The range
            // lives in the caller's progress object, so it is put back after the build and in both
            // handlers.
            progress.m_RangeStart = start + (end - start) * 0.02;
            progress.m_RangeEnd = start + (end - start) * 0.5;
            const qvCountedPointer<qvForwardModel> built = builder.BuildForwardModel(source, progress);
            progress.m_RangeStart = start;
            progress.m_RangeEnd = end;
            reference = qvCountedPointerCast<qvCellularForwardModel>(built);
            if (reference.IsEmpty()) {
                // The builder can return the cellular model wrapped in a transformed one; the
                // inner model is then used as the reference.
                const auto transformed = qvCountedPointerCast<qvTransformedForwardModel>(built);
                if (!transformed.IsEmpty()) {
                    reference = qvCountedPointerCast<qvCellularForwardModel>(transformed->GetForwardModel());
                }
            }
            SetProgress(50.0);
        } catch (const qvCancelledException&) {
            progress.m_RangeStart = start;
            progress.m_RangeEnd = end;
            throw;
        } catch (const qvException&) {
            progress.m_RangeStart = start;
            progress.m_RangeEnd = end;
            cellular = false;
        }
        // A build that succeeds but yields another kind of model also turns the cellular steps
        // off.
        if (reference.IsEmpty()) cellular = false;
    }
    SetProgressTarget(100.0);

    const ChartPtr spectralCopy(new qvSpectralChartData(source));
    const ChartPtr averaged = AverageDuplicatePatches(spectralCopy);
    const ChartPtr working = TransformChartDeviceCoords(spectralCopy, m_DiscontinuityTransformation);
    const auto* averagedSpectral = dynamic_cast<const qvSpectralChartData*>(averaged.Get());
    if (averagedSpectral == nullptr) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    const qvSpectralConvert& convert = averagedSpectral->GetReflectiveConvert();
    qvSpectralPrediction prediction(convert.GetIlluminant(), convert.GetObserver());

    const qvCountedPointer<qvSpectralChartData> primaries =
        qvCountedPointerCast<qvSpectralChartData>(SelectPatches(averaged, IsPrimaryOrSingleColorant));
    if (cellular && !primaries.IsEmpty() && primaries->GetPatchCount() > 0) {
        std::vector<qvStdSpectrum> spectra = primaries->GetSpectra();
        const std::vector<qvDeviceCoord>& coords = primaries->GetDeviceCoords();
        for (uint32_t k = 0; k < primaries->GetPatchCount(); ++k) {
            // Solids and paper keep their measured spectra. The remaining patches, tints such as
            // (0.4, 0, 0, 0) and overprints such as (1, 1, 0, 0), are refitted to the Lab the
            // cellular model predicts, starting from the measured spectrum.
            if (qvSpectralBuilderIsSolid(coords[k]) || qvSpectralBuilderNonZero(coords[k]) == 0) continue;
            qvLabTriple lab;
            reference->Evaluate(coords[k], lab);
            spectra[k] = prediction.Fit(spectra[k], lab);
            StepProgress();
        }
        primaries->SetSpectralData(primaries->GetDeviceSpace(), coords, spectra);
    }

    const ModelPtr m = CreateInitialModel(primaries);
    if (m.IsEmpty()) throw qvNullPointerException("", QV_HERE);
    const ChartPtr oneColorant = SelectPatches(working, IsAtMostOneColorant);
    // This chart and the next split the working chart: each patch is in exactly one of them.
    const ChartPtr process = SelectPatches(working, HasNoExtraColorant);
    const ChartPtr extra = SelectPatches(working, HasExtraColorant);
    InitChannelCurves(m, optimizeCurves ? std::vector<double>(std::begin(kSpectralBuilderCurveKnots),
                                                              std::end(kSpectralBuilderCurveKnots))
                                        : std::vector<double>{0.0, 1.0});
    // Needed before the first mask below, since the masks are built from these indices.
    SetPartLayout(n);

    qvCompositeParameterVector parameters;
    OptimizeInitialModel(m, working, parameters);
    if (optimizeTR015) {
        // Goes from coarse to fine. One shared curve is fitted on paper and single colorants and
        // written to all channels, so the separate curves of the next stage start from a common
        // value.
        RunOptimizationStage(Mask({globalTR015Part, saundersonPart}), oneColorant, m, parameters);
        RunOptimizationStage(RangeMask(firstTR015Part, firstTR015Part + n - 1), working, m, parameters);
    }
    // Runs even when the TR015 curves are not optimised; the third Saunderson coefficient is thus
    // fitted in every build.
    RunOptimizationStage(Mask({saundersonPart}), working, m, parameters);
    if (optimizeTR015) {
        std::vector<bool> mask = RangeMask(firstTR015Part, firstTR015Part + n - 1);
        mask[saundersonPart] = true;
        RunOptimizationStage(mask, working, m, parameters);
    }
    OptimizeModel(m, working, parameters);
    if (cellular) {
        if (optimizeCurves) {
            // The first four curves are fitted on patches without extra colorants, the later ones
            // on patches that have some. With six channels the stages free parts 0 to 3, then 4
            // and 5.
            RunOptimizationStage(RangeMask(firstCurvePart, firstCurvePart + std::min(n, 4u) - 1), process, m,
                                 parameters);
            if (n >= 5) {
                RunOptimizationStage(RangeMask(firstCurvePart + 4, firstCurvePart + n - 1), extra, m, parameters);
            }
        }
        ComputeSpectralCorrectionGrid(m, working, reference);
    }
    if (optimizeCurves) {
        // Comes after the correction grid, so the curves are fitted once more, all together, with
        // the corrections in place.
        RunOptimizationStage(RangeMask(firstCurvePart, firstCurvePart + n - 1), working, m, parameters);
    }

    qvCountedPointer<qvForwardModel> result = BehindDiscontinuities(qvCountedPointer<qvForwardModel>(m));
    SetProgressTarget(100.0);
    StepProgress();
    return result;
}

void qvSpectralChartBasedModelBuilder::ComputeCoarseSpectralCorrection(const ModelPtr& m, const ChartPtr& c) {
    const qvSpectralConvert& own = m->m_SpectralConvert;
    qvSpectralPrediction prediction(own.GetIlluminant(), own.GetObserver());
    const uint32_t n = m->GetNumChannels();
    // Runs only while all correction values are still 1; a model that already has a correction
    // keeps it.
    for (double v : m->m_SpecCorr.GetKnotValues()) {
        if (v != 1.0) return;
    }
    qvGridIndices grid(n);
    // Four channels give 81 nodes, 16 of them corners. The other 65 must each exist as a patch, or
    // FindPatchIndex raises its exception and this function lets it through.
    grid.SetAllChannelsGridSpec({0.0, 0.4, 1.0});
    if (!m_DiscontinuityTransformation.IsEmpty()) {
        for (uint32_t ch = 0; ch < n; ++ch) {
            qvDeviceCoord d(n);
            d[ch] = 0.4;
            qvDeviceCoord out(n);
            m_DiscontinuityTransformation->DeviceToDevice(d, out);
            // The chart's coordinates were transformed, so the middle node has to move the same
            // way to match a patch.
            grid.SetChannelGridSpec(ch, {0.0, out[ch], 1.0});
        }
    }
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(c.Get());
    const uint64_t count = grid.GetNumElements();
    std::vector<double> values(static_cast<size_t>(count) * qvSpectralPhysicalForwardModel::kCorrectionNodes, 1.0);
    for (uint64_t k = 0; k < count; ++k) {
        const qvDeviceCoord d = qvSpectralBuilderCoord(grid.GetNodeCoordinates(k));
        bool corner = true;
        for (uint32_t ch = 0; ch < n && corner; ++ch) corner = d[ch] == 0.0 || d[ch] == 1.0;
        // Corners keep the factor 1 and need no patch in the chart.
        if (corner) continue;
        const uint32_t patch = FindPatchIndex(d, c);
        qvStdSpectrum target;
        if (spectral != nullptr) {
            target = spectral->GetSpectra()[patch];
        } else {
            // With Lab values only, a target spectrum is made by fitting the model's own
            // prediction to the measured Lab.
            qvStdSpectrum start;
            m->EvaluateSpectrum(d, start);
            qvSpectralBuilderClamp(start);
            target = prediction.Fit(start, c->GetLabValues()[patch]);
        }
        qvSpectralBuilderClamp(target);
        const std::vector<double>& factors = m->ComputeCorrection(d, target);
        std::copy(factors.begin(), factors.end(), values.begin() + k * qvSpectralPhysicalForwardModel::kCorrectionNodes);
        StepProgress();
    }
    // The factors are set only after the loop, so every node is computed against the same state of
    // the model.
    m->SetCorrectionGrid(grid);
    m->SetCorrectionParameters(values);
}

void qvSpectralChartBasedModelBuilder::ComputeSpectralCorrectionGrid(
    const ModelPtr& m, const ChartPtr& c, const qvCountedPointer<qvCellularForwardModel>& reference) {
    if (m.IsEmpty() || c.IsEmpty()) throw qvArgumentNullException("Null parameter specified", QV_HERE);
    // The coarse correction comes first, so the model compared with the reference below already
    // includes it. Without a reference it stays as the final one.
    ComputeCoarseSpectralCorrection(m, c);
    if (reference.IsEmpty()) return;
    const qvSpectralConvert& own = m->m_SpectralConvert;
    qvSpectralPrediction prediction(own.GetIlluminant(), own.GetObserver());
    qvGridIndices grid = reference->GetGrid().GetGrid();
    const uint32_t channels = grid.GetNumChannels();
    const uint64_t count = grid.GetNumElements();
    std::vector<double> values(static_cast<size_t>(count) * qvSpectralPhysicalForwardModel::kCorrectionNodes, 1.0);
    // Node 0 and the single solids keep the factor 1. Unlike the coarse pass, this one also
    // corrects overprints such as (1, 1, 0, 0).
    for (uint64_t k = 1; k < count; ++k) {
        const qvDeviceCoord d = qvSpectralBuilderCoord(grid.GetNodeCoordinates(k));
        if (qvSpectralBuilderIsSolid(d)) continue;
        qvLabTriple labRef;
        reference->Evaluate(d, labRef);
        qvStdSpectrum p;
        m->EvaluateSpectrum(d, p);
        qvLabTriple labModel;
        m->Evaluate(d, labModel);
        const double black = channels >= 4 ? d[3] : 0.0;
        // Weight of the reference against the model: 1 without black, 0.775 at black 0.5 and 0.4
        // at full black. With a model L* of 50 and a reference L* of 54, full black gives a target
        // of 51.6.
        const double f = 1.0 - 0.6 * black * black * (2.0 - black);
        const qvLabTriple target{labModel.L + f * (labRef.L - labModel.L), labModel.a + f * (labRef.a - labModel.a),
                                 labModel.b + f * (labRef.b - labModel.b)};
        const qvStdSpectrum fitted = prediction.Fit(p, target);
        const std::vector<double>& factors = m->ComputeCorrection(d, fitted);
        std::copy(factors.begin(), factors.end(), values.begin() + k * qvSpectralPhysicalForwardModel::kCorrectionNodes);
        StepProgress();
    }
    // Replaces the coarse grid and its values. Both must change together, since the values are
    // laid out as one block per node of this grid.
    m->SetCorrectionGrid(grid);
    m->SetCorrectionParameters(values);
}
