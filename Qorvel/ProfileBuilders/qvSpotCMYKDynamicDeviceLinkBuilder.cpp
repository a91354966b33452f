/*
 * Builds a device link that turns tints of a one-channel spot colour into CMYK, with an optional
 * white channel, by matching Lab colours through two forward models. Initialize prepares a
 * separator that searches cyan, magenta and yellow while a transformation adds black as a fixed
 * fraction. Build then walks the grid from full tint down to none, each node starting from its
 * neighbour's solution. The transformation is shared with the model being searched, so setting its
 * fraction changes what the separator sees. Models, recipes and white options must be in place
 * before Initialize, and Initialize must precede Build.
 */
#include "ProfileBuilders/qvSpotCMYKDynamicDeviceLinkBuilder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Curves/qvCurve.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvDetectDiscontinuity.h"
#include "Minimization/qvParameterVector.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// A node matched closer than this keeps its black fraction.
constexpr double kSpotLinkMatched = 0.01;
// Above this the black-fraction search restarts from the previous node.
constexpr double kSpotLinkRestart = 0.5;
// The resolution of the black search and also its cost: each step is one full separation, so
// moving from 0.3 to 0 takes up to 300 of them for one node.
constexpr double kSpotLinkFractionStep = 0.001;

// A model followed by the connector to Lab relative to a media white.
qvForwardModelPtr SpotLinkRelative(const qvForwardModelPtr& model, const qvXYZ& mediaWhite) {
    qvCountedPointer<qvAbsoluteToRelativeConnector> connector(new qvAbsoluteToRelativeConnector());
    connector->SetMediaWhite(mediaWhite);
    return qvForwardModelPtr(new qvConnectedForwardModel(model, qvCountedPointer<qvConnector>(connector)));
}

// The input curves of a lookup-table model that evaluates its table without
// them, so that the link can apply them in its place; null otherwise.
const qvLutCurveList* SpotLinkModelCurves(const qvForwardModel& model) {
    const auto* lut = dynamic_cast<const qvLutAtoBForwardModel*>(&model);
    // With doACurveEval on, the model applies these curves itself, and putting them in the link as
    // well would apply them twice.
    if (lut == nullptr || lut->GetInterpolator().doACurveEval) return nullptr;
    const qvLutCurveList& curves = lut->GetInterpolator().GetACurves();
    if (curves.empty() || curves.size() != model.GetNumChannels()) return nullptr;
    for (const auto& c : curves)
        if (c.IsEmpty()) return nullptr;
    return &curves;
}

}  // namespace

qvSpotCMYKDynamicDeviceLinkBuilder::qvSpotCMYKDynamicDeviceLinkBuilder() {
    m_Description = "link.icc";
    m_Header.SetDeviceClass(qvICCSignature("link"));
    m_Header.SetRenderingIntent(3);
}

qvSpotCMYKDynamicDeviceLinkBuilder::~qvSpotCMYKDynamicDeviceLinkBuilder() {
    // Lets go of the separator first and the two models last, so that users are released before
    // the objects they were built on.
    cmySeparator = qvSearchBasedSeparatorPtr();
    cmyDestinationModel = qvForwardModelPtr();
    kFractionTransform = qvCountedPointer<qvAddFixedKFracDeviceCoordTransformation>();
    relativeSourceModel = qvForwardModelPtr();
    whiteOpacityToTint = qvCountedPointer<qv1DFunction>();
    substrateRecipe = qvCountedPointer<qvDeviceCoord>();
    solidRecipe = qvCountedPointer<qvDeviceCoord>();
    destinationModel = qvForwardModelPtr();
    sourceModel = qvForwardModelPtr();
}

void qvSpotCMYKDynamicDeviceLinkBuilder::SetParameters(const qvDictionary& options) {
    qvProfileBuilder::SetParameters(options);
    int32_t quality = 0;
    // A return of 0 means the option was found; without it gridPoints keeps its value.
    if (options.GetSInt32("Quality", quality) == 0) {
        if (quality != 0 && quality != 1) {
            printStackTrace();
            throw qvArgumentOutOfRangeException("Unknown quality setting", QV_HERE);
        }
        // The grid size depends on the number of source channels, so the source model should be
        // set before this call; with none set, four channels are assumed.
        const uint32_t n = sourceModel.IsEmpty() ? 4u : sourceModel->GetNumChannels();
        gridPoints = qvDeviceLinkBuilder::GridPointsFor(static_cast<uint32_t>(quality), n);
    }
    const std::vector<double>* tints = nullptr;
    const std::vector<double>* opacities = nullptr;
    // If either list is absent the white settings stay as they were.
    if (options.GetDoubleList("WhiteOpacityTints", tints) != 0 || tints == nullptr) return;
    if (options.GetDoubleList("WhiteOpacities", opacities) != 0 || opacities == nullptr) return;
    if (tints->size() != opacities->size()) {
        printStackTrace();
        throw qvArgumentInvalidException("Opacity vectors are different lengths", QV_HERE);
    }
    for (const std::vector<double>* list : {tints, opacities})
        for (double v : *list)
            if (!std::isfinite(v)) {
                printStackTrace();
                throw qvArgumentInvalidException("Opacity vectors hold values that are not numbers", QV_HERE);
            }
    qvCountedPointer<qv1DLinearInterpolator> table(new qv1DLinearInterpolator());
    // Opacities are the inputs and tints the outputs, so the table answers which white tint gives
    // a wanted opacity.
    table->SetKnots(*opacities, *tints);
    whiteOpacityToTint = qvCountedPointer<qv1DFunction>(table);
    // Set last, so that a raise above does not switch white on without a table. Initialize picks
    // the PCS field by this flag, so a later change needs a new Initialize.
    useWhite = true;
}

void qvSpotCMYKDynamicDeviceLinkBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    qvReportProgressIfGiven(progress, 0.0);
    if (sourceModel.IsEmpty()) {
        printStackTrace();
        throw qvArgumentInvalidException("Invalid source model specified", QV_HERE);
    }
    m_Header.SetColorSpace(sourceModel->m_DeviceSpace.GetICCDeviceSpace());
    if (destinationModel.IsEmpty()) {
        printStackTrace();
        throw qvArgumentInvalidException("Invalid destination model specified", QV_HERE);
    }
    m_Header.SetPCS(useWhite ? qvICCSignature("5CLR") : destinationModel->m_DeviceSpace.GetICCDeviceSpace());

    // Intent 3 compares the models' Lab values as they are; the other intents take both sides
    // relative to their own media white. Source and destination must be treated alike, or the
    // separator would search for a target on another scale.
    const bool absolute = m_Header.GetRenderingIntent() == 3;
    relativeSourceModel = absolute ? sourceModel : SpotLinkRelative(sourceModel, sourceModel->m_MediaWhite);

    if (solidRecipe.IsEmpty()) {
        printStackTrace();
        throw qvArgumentInvalidException("Solid recipe unspecified", QV_HERE);
    }
    const qvDeviceCoord& solid = *solidRecipe;
    if (substrateRecipe.IsEmpty())
        substrateRecipe = qvCountedPointer<qvDeviceCoord>(new qvDeviceCoord(solid.GetNumChannels()));
    if (solid.GetNumChannels() < 4) {
        printStackTrace();
        throw qvArgumentInvalidException("Solid recipe needs four values", QV_HERE);
    }

    // The solid's black fraction of its total ink.
    double sum = 0.0;
    for (uint32_t c = 0; c < solid.GetNumChannels(); ++c) sum += solid[c];
    // A solid of 0.6, 0.4, 0.2 and 0.3 sums to 1.5 and gives a black fraction of 0.2. Channels
    // after the fourth count in the sum, and a recipe without ink gives 0 instead of a division by
    // zero.
    const double fraction = sum > 0.0 ? std::clamp(solid[3] / sum, 0.0, 1.0) : 0.0;

    kFractionTransform = qvCountedPointer<qvAddFixedKFracDeviceCoordTransformation>(
        new qvAddFixedKFracDeviceCoordTransformation(fraction));
    // The transformation is shared, not copied: each later SetKFraction on kFractionTransform
    // takes effect inside this model and thus in the separator's next search.
    cmyDestinationModel = qvForwardModelPtr(new qvTransformedForwardModel(
        qvDeviceCoordTransformationPtr(kFractionTransform), destinationModel));
    const qvForwardModelPtr searched =
        absolute ? cmyDestinationModel : SpotLinkRelative(cmyDestinationModel, destinationModel->m_MediaWhite);
    cmySeparator = qvSearchBasedSeparatorPtr(new qvSearchBasedSeparator(searched, false));

    // Cyan, magenta and yellow, each searched in 0..1.
    qvParameterVector space(3u);
    // Black is not a search parameter; it follows from the three values and the current fraction.
    for (uint32_t c = 0; c < 3; ++c) space.SetParameter(c, 0.0, qvParameterFree, 0.0, 1.0);
    cmySeparator->SetParameterVector(space);
}

void qvSpotCMYKDynamicDeviceLinkBuilder::Build(const qvICCProfilePtr& profile,
                                               const qvProgressFunctionPtr& progress) {
    const uint32_t version = m_Header.GetVersion();
    // Both are created by Initialize, so this catches a Build without it.
    if (relativeSourceModel.IsEmpty() || cmySeparator.IsEmpty()) {
        printStackTrace();
        throw qvArgumentNullException("Unable to build device link", QV_HERE);
    }
    qvReportProgressIfGiven(progress, 1.0);
    if (relativeSourceModel->GetNumChannels() != 1) {
        printStackTrace();
        throw qvArgumentOutOfRangeException("Unsupported number of source channels", QV_HERE);
    }

    // The table's own 0 to 100 is mapped into this part of the whole; the full range is restored
    // afterwards for the closing reports.
    qvSetProgressRange(progress, 5.0, 98.0);
    profile->SetTag(qvICCSignature("A2B0"), BuildLinkTable(version, progress));
    qvSetProgressRange(progress, 0.0, 100.0);

    qvAddColorantTableTag(qvICCSignature("clrt"), version, *sourceModel, profile);
    if (useWhite) {
        qvICCColorantTableTagPtr colorants = qvICCColorantTableTag::Create();
        // The order must be that of the output channels: BuildLinkTable writes white after the
        // destination's inks.
        for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "White"}) {
            qvICCColorantTableEntry entry;
            entry.SetName(name);
            colorants->AddEntry(entry);
        }
        profile->SetTag(qvICCSignature("clot"), colorants);
    }
    qvReportProgressIfGiven(progress, 99.0);
    profile->SetTag(qvICCSignature("pseq"), qvDeviceLinkBuilder::AnonymousProfileSequence(version));
    qvReportProgressIfGiven(progress, 100.0);
}

void qvSpotCMYKDynamicDeviceLinkBuilder::Finish(const qvProgressFunctionPtr& progress) {
    qvReportProgressIfGiven(progress, 100.0);
}

// Walks the black fraction in small steps towards a smaller colour distance and stops at the first
// step that brings no gain, so it finds a nearby minimum and not necessarily the best of the whole
// range. On entry r0 must be the distance reached at fraction k, with the transformation set to k.
// The result is the best distance found, and k receives its fraction.
double qvSpotCMYKDynamicDeviceLinkBuilder::SearchBlackFraction(const qvLabTriple& target, qvDeviceCoord& cmy,
                                                               const qvDeviceCoord& previous, double r0,
                                                               double& k) {
    qvAddFixedKFracDeviceCoordTransformation& transform = *kFractionTransform;
    // One search at fraction g, restarted from the previous node when the
    // best match so far is poor.
    auto searchAt = [&](double g, double best) {
        transform.SetKFraction(g);
        if (best > kSpotLinkRestart) cmy = previous;
        return cmySeparator->Separate(target, cmy);
    };

    const double f = k;
    double best = r0, current = f;
    bool down;
    // At either end of the range only one direction is left, so no probe is needed to choose it.
    if (f == 0.0) {
        down = false;
    } else if (f == 1.0) {
        down = true;
    } else {
        const double probe = f > kSpotLinkFractionStep ? f - kSpotLinkFractionStep : 0.0;
        const double r1 = searchAt(probe, r0);
        // The probe is already good enough, and the transformation still holds its fraction.
        if (r1 <= kSpotLinkMatched) {
            k = probe;
            return r1;
        }
        // Less black helps: the probe becomes the new starting point and the walk goes on
        // downwards, unless it has already reached 0.
        if (r1 < r0) {
            best = r1;
            current = probe;
            if (!(probe > 0.0)) {
                k = 0.0;
                return r1;
            }
            down = true;
        } else if (r1 > r0) {
            // Less black hurts, so the transformation goes back to the starting fraction and the
            // walk goes up from there with r0 still the distance to beat.
            transform.SetKFraction(f);
            down = false;
        } else {
            // No change either way: the transformation keeps the probe.
            return r0;
        }
    }

    const double limit = down ? 0.0 : 1.0;
    // From k = 0.3 with distance 0.2, a probe of 0.15 at 0.299, then 0.12 at 0.298 and 0.13 at
    // 0.297, the loop ends with k = 0.298 and returns 0.12. Each round moves towards the limit, so
    // it terminates.
    for (;;) {
        double next;
        if (down)
            next = current > kSpotLinkFractionStep ? current - kSpotLinkFractionStep : 0.0;
        else
            next = current < 1.0 - kSpotLinkFractionStep ? current + kSpotLinkFractionStep : 1.0;
        const double r = searchAt(next, best);
        // Written as a negation so that an equal distance, or one that is not a number, also ends
        // the walk. The transformation had already moved on to the failed step and is set back.
        if (!(r < best)) {
            transform.SetKFraction(current);
            break;
        }
        best = r;
        current = next;
        // The last step is set to exactly 0 or 1 above, which makes the comparison with the limit
        // exact.
        if (next == limit || r < kSpotLinkMatched) break;
    }
    k = current;
    return best;
}

// Fills the link's curves and grid. Input curves spread the tints over the grid and are inverted
// to learn which tint a node stands for; output curves are inverted into encoders, so that the
// stored value gives the wanted ink after the curve. Each node's tint is evaluated by the source
// model, matched by the separator and encoded. The fraction k is carried from node to node, so the
// result depends on the order of the loop.
qvICCLookupTableTagPtr qvSpotCMYKDynamicDeviceLinkBuilder::BuildLinkTable(uint32_t version,
                                                                         const qvProgressFunctionPtr& progress) {
    qvForwardModel& source = *sourceModel;
    qvForwardModel& relative = *relativeSourceModel;
    const uint32_t nIn = source.GetNumChannels();
    const uint32_t nDst = destinationModel->GetNumChannels();
    const uint32_t nOut = useWhite ? nDst + 1 : nDst;
    const bool discontinuous = source.m_DiscontinuityType == 1;
    // Channel and point counts are narrowed to eight bits when the tags are created, and the black
    // handling needs at least four destination channels.
    if (nIn < 1 || nIn > 15 || nDst < 4 || nOut > 15 || gridPoints < 2 || gridPoints > 255)
        throw qvArgumentOutOfRangeException("Unsupported link table size", QV_HERE);
    if (discontinuous && source.m_XDiscontinuities.GetNumChannels() < nIn)
        throw qvArgumentInvalidException("Source discontinuities missing", QV_HERE);

    const qvLutCurveList* modelCurves = SpotLinkModelCurves(relative);
    uint32_t eIn = discontinuous ? 4081u : 256u;
    if (modelCurves != nullptr) {
        const auto* knots = dynamic_cast<const qv1DInterpolator*>((*modelCurves)[0].Get());
        // The first curve's knot count sets the size for all input channels, so sampling meets
        // that curve's knots when they are evenly spaced.
        if (knots != nullptr) eIn = knots->GetNumKnots();
    }
    const uint32_t eOut = 256;
    qvReportProgressIfGiven(progress, 0.0);

    qvICCLookupTableTagPtr tag;
    if (version < 0x04000000u) {
        // This tag type stores 2 to 4096 entries per input curve, so the limit concerns this
        // branch alone.
        if (eIn < 2 || eIn > 4096) throw qvArgumentOutOfRangeException("Unsupported input curve size", QV_HERE);
        tag = qvICCLut16Tag::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut),
                                    static_cast<uint8_t>(gridPoints), static_cast<uint16_t>(eIn),
                                    static_cast<uint16_t>(eOut));
    } else {
        tag = qvICCLutAtoBTag::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut));
    }

    // Input curves, and their inverses from table input back to tint.
    std::vector<qvCountedPointer<qvCurve>> inverse(nIn);
    std::vector<double> list;
    for (uint32_t c = 0; c < nIn; ++c) {
        if (modelCurves != nullptr) {
            const qv1DFunction& curve = *(*modelCurves)[c];
            list.assign(eIn, 0.0);
            for (uint32_t j = 0; j < eIn; ++j) list[j] = curve.Evaluate(j / (eIn - 1.0));
            tag->SetInputCurve(c, qvICCCurveTag::Create(list));
            // The model evaluates its table without these curves, so it takes node coordinates
            // directly and no input curve has to be undone.
            inverse[c] = qvCountedPointer<qvCurve>(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
            continue;
        }
        const double x1 = discontinuous ? source.m_XDiscontinuities[c] : 0.0;
        if (discontinuous)
            CreateDiscontinuousDDECurve(relative, true, c, eIn, list, gridPoints, x1);
        else
            CreateDDECurve(relative, true, c, eIn, list);
        tag->SetInputCurve(c, qvICCCurveTag::Create(list));
        std::vector<double> X;
        qvMakeEquallySpacedKnots(X, eIn, 0.0, 1.0);
        // A discontinuous source passes the position of its jump and the size of one grid step,
        // 1/32 for 33 points; a continuous one passes 0 for both.
        const qvCurve forward(false, X, list, qvCurve::ALLOW_BOTH, 0.0, x1,
                              discontinuous ? 1.0 / (gridPoints - 1.0) : 0.0, 1.0);
        inverse[c] = forward.CreateInverseCurve(true, 4081);
    }

    // Output curves, and the encoders from device value to table output.
    std::vector<qv1DLinearInterpolator> encoders(nOut);
    std::vector<double> steps(eOut);
    double y = 0.0;
    for (uint32_t j = 0; j < eOut; ++j, y += 1.0 / (eOut - 1.0)) steps[j] = y;
    for (uint32_t c = 0; c < nDst; ++c) {
        CreateDDECurve(*destinationModel, false, c, eOut, list);
        tag->SetOutputCurve(c, qvICCCurveTag::Create(list));
        // Knots and values are swapped against the output curve, which makes the encoder its
        // inverse: where the curve gives 0.25 at input 0.5, the encoder turns 0.25 into 0.5.
        encoders[c].SetKnots(list, steps);
    }
    if (useWhite) {
        // White gets a straight curve, so its tint can be written to the table without encoding.
        for (uint32_t j = 0; j < eOut; ++j) list[j] = j / (eOut - 1.0);
        tag->SetOutputCurve(nDst, qvICCCurveTag::Create(list));
        encoders[nDst].SetKnots(std::vector<double>{0.0, 1.0}, std::vector<double>{0.0, 1.0});
    }

    qvICCLookupTablePtr table = qvICCLookupTable::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut),
                                                         static_cast<uint8_t>(gridPoints), 2);
    qvGridIndices grid = table->GetGridIndices();
    const uint64_t N = grid.GetNumElements();
    const uint64_t step = std::max<uint64_t>(N / 100, 1);
    uint32_t counter = 0;

    const qvDeviceCoord& solid = *solidRecipe;
    const qvDeviceCoord& substrate = *substrateRecipe;
    qvDeviceCoord cmy(3), previous(3), cmyk(nDst), tint(nIn);
    // The walk begins at the last node, full tint, where the solid recipe is the natural first
    // guess. The black fraction likewise starts from the one Initialize took from the solid.
    for (uint32_t c = 0; c < 3; ++c) cmy[c] = previous[c] = solid[c];
    qvAddFixedKFracDeviceCoordTransformation& transform = *kFractionTransform;
    double k = transform.GetKFraction();
    double substrateSum = 0.0;
    for (uint32_t c = 0; c < nDst && c < substrate.GetNumChannels(); ++c) substrateSum += substrate[c];
    // A substrate without ink, or with fewer than four channels, counts as having no black.
    const double kSub = substrateSum > 0.0 && substrate.GetNumChannels() > 3
                            ? std::clamp(substrate[3] / substrateSum, 0.0, 1.0)
                            : 0.0;
    double H = 0.0;
    // The sum of 1/j for j below N, used as the total weight when the black fraction is moved
    // towards the substrate's; four nodes give 1 + 1/2 + 1/3 = 1.8333.
    for (uint64_t j = 1; j < N; ++j) H += 1.0 / static_cast<double>(j);

    std::vector<double> values(N * nOut, 0.0);
    // The decrement happens inside the test, so the unsigned index runs from N - 1 down to 0
    // without wrapping within the body.
    for (uint64_t n = N; n-- > 0;) {
        const std::vector<double>& coordinates = grid.GetNodeCoordinates(n);
        for (uint32_t c = 0; c < nIn; ++c) tint[c] = std::clamp(inverse[c]->Evaluate(coordinates[c]), 0.0, 1.0);
        qvLabTriple target{0.0, 0.0, 0.0};
        relative.Evaluate(tint, target);
        double r = cmySeparator->Separate(target, cmy);
        // The costly black search runs only where the carried fraction misses the target by more
        // than the match limit. It may restart from the previous node's inks, so previous is
        // updated after it.
        if (r > kSpotLinkMatched) r = SearchBlackFraction(target, cmy, previous, r, k);
        previous = cmy;

        // Adds black at the fraction the transformation holds now. This must come before the
        // adjustment at the end of the loop, which prepares the fraction for the next node.
        transform.DeviceToDevice(cmy, cmyk);
        double* out = &values[n * nOut];
        for (uint32_t c = 0; c < nDst; ++c) {
            double v = cmyk[c];
            // Values within 7.5e-06 of either end become exactly 0 or 1, so tiny remainders of the
            // search leave no trace of ink.
            if (v < 7.5e-06) v = 0.0;
            else if (v > 0.9999925) v = 1.0;
            out[c] = std::clamp(encoders[c].Evaluate(v), 0.0, 1.0);
        }
        if (useWhite) out[nDst] = whiteOpacityToTint->Evaluate(source.GetOpacity(tint));

        if (n % step == 0) {
            qvReportProgressIfGiven(progress, std::min(counter, 100u));
            ++counter;
        }
        // Node 0 has no successor, and its index would be a divisor of zero below.
        if (n != 0) {
            const double i = static_cast<double>(n);
            if (r <= kSpotLinkMatched) {
                // Moves k towards the substrate's fraction by shares in proportion to 1/n. With
                // four nodes, k = 0.4 and a substrate fraction of 0, the weights 0.18, 0.33 and 1
                // give 0.327, 0.218 and 0, so node 0 starts from the substrate's own fraction.
                const double w = 1.0 / (i * H);
                k = w * kSub + (1.0 - w) * k;
                transform.SetKFraction(std::clamp(k, 0.0, 1.0));
            }
            // Taken off also for unmatched nodes, which keep the fraction they found, so that the
            // weights still reach 1 at node 1.
            H -= 1.0 / i;
        }
    }

    table->SetValues(values);
    tag->SetCLUT(table);
    qvReportProgressIfGiven(progress, 100.0);
    return tag;
}
