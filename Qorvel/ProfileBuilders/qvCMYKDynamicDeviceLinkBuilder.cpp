/*
 * Sets up and builds device links from a CMYK or gray source to a CMYK destination. The setters
 * refuse other colour spaces and bring the options into range. Initialize then turns both models
 * into media-relative tables, derives the gamut mappings for the rendering intent and makes one
 * separator per worker, partly on a second thread whose results become members only after it has
 * been joined. Build records the settings, leaves the link table to the base class and can
 * resample it between linear curves. Finish releases the grid model, connector and separators that
 * Initialize made.
 */
#include "ProfileBuilders/qvCMYKDynamicDeviceLinkBuilder.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvCompositeConnector.h"
#include "Connectors/qvVisualCorrectionConnector.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvContinuousForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutTags.h"
#include "Interpolation/qvGridIndices.h"
#include "Interpolation/qvLutAtoBInterpolator.h"
#include "PointInversion/qv1DContinuation.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Separators/qvMaintainKSelection.h"
#include "System/qvFunctionTask.h"
#include "System/qvThread.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr uint32_t kDynamicLinkCMYK = 0x434D594Bu;  // 'CMYK'
constexpr uint32_t kDynamicLinkGRAY = 0x47524159u;  // 'GRAY'

// Grid points of the resampled table, by source channel count 1..7.
constexpr uint32_t kDynamicLinkResampledGrid[7] = {129, 65, 17, 17, 9, 9, 9};

// Negative means that no count has been set, so the machine's processor count is used. It is
// atomic because it can be set on one thread while another starts a run.
std::atomic<int32_t> deviceLinkProcessorCount{-1};

// The result lies between 1 and 3: a setting of 8 gives 3, a setting of 0 gives 1, and -1 on a
// machine with two processors gives 2.
uint32_t DynamicLinkWorkers() {
    int32_t count = deviceLinkProcessorCount.load();
    if (count < 0) count = qvGetProcessorCount();
    if (count <= 0) return 1;
    return static_cast<uint32_t>(std::min(count, 3));
}

void DynamicLinkSetRange(qvProgressFunction& progress, double start, double end) {
    progress.m_RangeStart = std::clamp(start, 0.0, 100.0);
    progress.m_RangeEnd = std::clamp(end, 0.0, 100.0);
}

// The model in media-relative Lab, sampled into a version 2 AToB table.
qvForwardModelPtr DynamicLinkRelativeTableModel(const qvForwardModelPtr& model,
                                                qvCountedPointer<qvAbsoluteToRelativeConnector>& connector) {
    // The connector goes back to the caller as well as into the model, since the absolute intent
    // later needs the destination's one by itself.
    connector = qvCountedPointer<qvAbsoluteToRelativeConnector>(new qvAbsoluteToRelativeConnector());
    connector->SetMediaWhite(model->m_MediaWhite);
    const qvForwardModelPtr connected(
        new qvConnectedForwardModel(model, qvCountedPointer<qvConnector>(connector)));
    return qvForwardModelPtr(new qvLutAtoBForwardModel(*connected, 0x02000000u));
}

// Left squared to spare the root, so a tolerance has to be squared too: ΔE 0.25 is compared as
// 0.0625.
double DynamicLinkSquaredDistance(const qvLabTriple& a, const qvLabTriple& b) {
    const double dL = a.L - b.L, da = a.a - b.a, db = a.b - b.b;
    return dL * dL + da * da + db * db;
}

}  // namespace

// Initialize reads the count once, so a change made during a run takes effect at the next
// Initialize.
void qvSetDeviceLinkProcessorCount(int32_t count) { deviceLinkProcessorCount.store(count); }

qvCMYKDynamicDeviceLinkBuilder::qvCMYKDynamicDeviceLinkBuilder() {
    m_Description = "link_d.icc";
    m_PostProcessTable = true;
}

qvCMYKDynamicDeviceLinkBuilder::~qvCMYKDynamicDeviceLinkBuilder() {}

// A count outside 1 to 7 gives 0, which ResampleLinkTable refuses; 1 channel gives 129 points and
// 4 channels give 17.
uint32_t qvCMYKDynamicDeviceLinkBuilder::ResampledGridPointsFor(uint32_t channels) {
    return channels >= 1 && channels <= 7 ? kDynamicLinkResampledGrid[channels - 1] : 0u;
}

// A null model passes through unchecked. The check comes before the base class is called, so a
// refused model never reaches it.
void qvCMYKDynamicDeviceLinkBuilder::SetSourceModel(const qvForwardModelPtr& model) {
    if (!model.IsEmpty()) {
        const uint32_t space = model->m_DeviceSpace.GetICCDeviceSpace();
        if (space != kDynamicLinkCMYK && space != kDynamicLinkGRAY) {
            printStackTrace();
            throw qvArgumentInvalidException("Unsupported source color space", QV_HERE);
        }
    }
    qvDeviceLinkBuilder::SetSourceModel(model);
}

void qvCMYKDynamicDeviceLinkBuilder::SetDestinationModel(const qvForwardModelPtr& model) {
    if (!model.IsEmpty() && model->m_DeviceSpace.GetICCDeviceSpace() != kDynamicLinkCMYK) {
        printStackTrace();
        throw qvArgumentInvalidException("Destination color space must be CMYK", QV_HERE);
    }
    qvDeviceLinkBuilder::SetDestinationModel(model);
}

void qvCMYKDynamicDeviceLinkBuilder::SetParameters(const qvDictionary& options) {
    qvDeviceLinkBuilder::SetParameters(options);
    double& tac = m_ColorantSelectionSettings.TAC;
    // The limit is a sum of channel fractions, so 4.0 stands for four full inks. A value of 5
    // becomes 4, and -1 becomes 0 and then 0.5. The negated comparison on the next line also
    // catches NaN, which would slip through a plain "less than 0.5".
    tac = tac < 0.0 ? 0.0 : std::min(tac, 4.0);
    if (!(tac >= 0.5)) tac = 0.5;
    // Cleared first, so that an option missing from this dictionary does not keep the value of an
    // earlier call. Only the value 1 switches it on.
    m_Linear1Ds = false;
    int32_t value = 0;
    if (options.GetSInt32("Linear1Ds", value) == 0) m_Linear1Ds = value == 1;
}

void qvCMYKDynamicDeviceLinkBuilder::SetCurves(const qvCurveList& curves) {
    qvProfileBuilder::SetCurves(curves);
    PrepareInkSpaceCurves(true);
}

// Both models must be set, as they are used without a null check. The order matters: settings are
// adjusted before the builders copy them, the destination gamut surfaces are built before the
// separator thread starts, and that thread is joined before its separators are taken over.
void qvCMYKDynamicDeviceLinkBuilder::Initialize(const qvProgressFunctionPtr& given) {
    const qvProgressFunctionPtr progress = given.IsEmpty() ? qvProgressFunctionPtr(new qvProgressFunction()) : given;
    qvDeviceLinkBuilder::Initialize(progress);
    // A run starts with no separators of an earlier one.
    m_Separators.clear();
    m_BlackLimitSeparator = qvSeparatorPtr();

    const uint32_t intent = m_Header.GetRenderingIntent();
    // Both gamut mapping builders get this same black lightness, chosen by the header version:
    // 3.13 from version 4 on, 0 before.
    const double blackL = m_Header.GetVersion() >= 0x04000000u ? 3.13 : 0.0;
    const qvForwardModelPtr sourceModel = m_SourceModel;
    const uint32_t N = sourceModel->GetNumChannels();
    const qvCountedPointer<qvPolytopeBounds> sourceBounds(new qvPolytopeBounds(N));

    // The destination through the inverse ink-space curves, for this set-up.
    const qvForwardModelPtr callersDestination = m_DestinationModel;
    const uint32_t D = callersDestination->GetNumChannels();
    // The curves count only when there is one per destination channel; otherwise the destination
    // is used as it is. Build applies the same test before it writes the curves tag.
    if (m_InverseCurves.size() == D) {
        const qvDeviceCoordTransformationPtr curves(
            new qvCurveDeviceCoordTransformation(callersDestination->m_DeviceSpace, m_InverseCurves));
        m_DestinationModel = qvForwardModelPtr(new qvTransformedForwardModel(curves, callersDestination));
    }
    const qvForwardModelPtr destinationModel = m_DestinationModel;

    // Identical models: within ΔE 0.25 at 3 nodes per channel.
    bool identical = false;
    // A gray source can never count as identical, because its channel count differs from the
    // destination's. For CMYK the grid has 3^4 = 81 nodes, and the loop ends at the first one
    // beyond the tolerance.
    if (N == D) {
        qvGridIndices grid(N);
        grid.SetUniformGrid(3);
        qvDeviceCoord device(N);
        identical = true;
        const uint64_t nodes = grid.GetNumElements();
        for (uint64_t k = 0; k < nodes && identical; ++k) {
            const std::vector<double>& x = grid.GetNodeCoordinates(k);
            for (uint32_t c = 0; c < N; ++c) device[c] = x[c];
            qvLabTriple a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
            sourceModel->Evaluate(device, a);
            destinationModel->Evaluate(device, b);
            identical = DynamicLinkSquaredDistance(a, b) <= 0.0625;
        }
        // This has to happen before the settings are copied into G1, G2 and the separators'
        // selections, and before the test for the soft-shell mapping, so that they all work with
        // the same method.
        if (identical && intent == 1) {
            qvGamutMappingSettings copy(m_GamutMappingSettings);
            copy.mappingMethod = qvGamutMappingSettings::kSmoothedMinDistanceMapping;
            m_GamutMappingSettings = copy;
        }
    }

    // The source and the destination in media-relative Lab, as tables; with
    // more than one worker the source is sampled on a thread meanwhile (each
    // table samples a copy of its own model).
    const uint32_t W = DynamicLinkWorkers();
    qvCountedPointer<qvAbsoluteToRelativeConnector> sourceConnector, destinationConnector;
    qvForwardModelPtr sourceTableMade, destinationTable;
    // Each of the two lambdas writes only its own table and connector, which is what lets them run
    // side by side.
    auto makeSourceTable = [&]() { sourceTableMade = DynamicLinkRelativeTableModel(sourceModel, sourceConnector); };
    auto makeDestinationTable = [&]() {
        destinationTable = DynamicLinkRelativeTableModel(destinationModel, destinationConnector);
    };
    if (W > 1) {
        qvRunBeside(makeSourceTable, makeDestinationTable);
    } else {
        makeSourceTable();
        makeDestinationTable();
    }
    const qvForwardModelPtr sourceTable = sourceTableMade;

    // Source-side gamut.
    qvGamutMappingBuilder G1;
    G1.ClearMappings();
    G1.settings = m_GamutMappingSettings;
    // Intent 3 is absolute colorimetric and works on the model's own Lab values; the other intents
    // use the media-relative table.
    const qvForwardModelPtr& sourceSide = intent == 3 ? sourceModel : sourceTable;
    // A gamut-mapping builder reads its source model for one thing only: the
    // source gamut of the soft-shell mapping. Without that mapping the
    // source surface would be built and never read, so no source is set.
    const bool sourceGamutRead = m_GamutMappingSettings.mappingMethod == qvGamutMappingSettings::kSoftShellMapping;
    if (sourceGamutRead) G1.SetSourceModel(sourceSide->Clone());
    G1.SetGamutDefinition(sourceSide->Clone(), sourceBounds);
    m_GridModel = sourceSide->Clone();
    G1.dstBlackL = blackL;

    // Ink limits of the destination.
    qvColorantSelectionSettings& s = m_ColorantSelectionSettings;
    // The ink sum cannot exceed one full ink per channel. Since s refers to the member itself, the
    // lowered value also reaches the separators set up below.
    if (s.TAC > D) {
        qvColorantSelectionSettings copy(s);
        copy.TAC = D;
        s = copy;
    }
    std::vector<double> minimum(D, 0.0), maximum(D, 1.0);
    // Channels without an entry keep the limit 1.0, and surplus entries are ignored.
    for (uint32_t i = 0; i < D && i < s.ChannelLimits.size(); ++i) maximum[i] = s.ChannelLimits[i];
    uint32_t k = 3;
    // The index is set to 3 again after a failed search, so the result does not depend on what the
    // search left in k.
    if (!destinationModel->m_DeviceSpace.FindColorant(qvColorantBlack, k)) k = 3;
    // The tighter of the two black limits wins: a channel limit of 0.9 with a BlackMax of 0.8
    // gives 0.8. A negative channel limit becomes 0.
    if (k < D) maximum[k] = maximum[k] < 0.0 ? 0.0 : std::min(maximum[k], s.BlackMax);
    const qvCountedPointer<qvPolytopeBounds> destinationBounds(new qvPolytopeBounds(minimum, maximum, D, s.TAC));
    if (s.BendPosition > 0.0) destinationBounds->blackBendFlags = 1;

    // Destination-side gamut.
    qvGamutMappingBuilder G2;
    G2.ClearMappings();
    G2.settings = m_GamutMappingSettings;
    if (s.BlackGenType == 0) {
        G2.useRestrictedGamut = s.RestrictedGamutSurface;
        G2.restrictedGamutOptions = s.RestrictedGamutOptions;
    }
    if (intent == 3) {
        if (sourceGamutRead) G2.SetSourceModel(sourceModel->Clone());
        G2.SetGamutDefinition(destinationModel->Clone(), destinationBounds);
    } else {
        if (sourceGamutRead) G2.SetSourceModel(sourceTable->Clone());
        G2.SetGamutDefinition(destinationTable->Clone(), destinationBounds);
    }

    // Visual correction, shared by both sides and the grid build.
    if (!m_VisualCorrection.IsEmpty())
        G1.visualCorrection = m_VisualCorrection->Clone();
    else
        m_VisualCorrection = G1.visualCorrection->Clone();
    // Taken after the choice above, so G2 works with the same correction as G1 whether it was
    // given beforehand or came from G1.
    G2.visualCorrection = m_VisualCorrection->Clone();
    G2.dstBlackL = blackL;
    G2.perceptualSettings = m_PerceptualSettings;

    // Constraints.
    auto on = [](int32_t v) { return v == 1 || v == 2; };
    // Both 1 and 2 switch a constraint on; the difference reaches the selections later as the "==
    // 2" argument. MaintainBlack100 differs: only 2 counts there.
    const bool pureBlack = on(s.PureBlack), pureChromatic = on(s.PureChromatic),
               pureRichChromatic = on(s.PureRichChromatic), noAddBlack = on(s.NoAddBlack),
               pureYellow = on(s.PureYellow), maintainBlack100 = s.MaintainBlack100 == 2;
    // The neutral form of pure black stands alone and needs BlackGenType 0. PureBlackNeutral 2
    // together with PureYellow 1, for example, is refused.
    if (s.PureBlackNeutral == 2) {
        if (pureBlack || pureChromatic || pureRichChromatic || noAddBlack || pureYellow || maintainBlack100) {
            printStackTrace();
            throw qvArgumentInvalidException("Invalid constraint combination specified", QV_HERE);
        }
        if (s.BlackGenType != 0) {
            printStackTrace();
            throw qvArgumentInvalidException("Pure Neutral constraint only valid with GCR separation", QV_HERE);
        }
    }

    // A destination without planar discontinuities for the separators.
    if (destinationTable->m_XDiscontinuities.GetNumChannels() == D) {
        // G2 took its clone of the table earlier, so the gamut still follows the original table
        // and only the separators see the continuous one. If no continuous model comes back, the
        // original table stays in use.
        qvForwardModelPtr continuous;
        qvCreateContinuousForwardModel(destinationTable, continuous, m_DiscontinuityRemovalMethod);
        if (!continuous.IsEmpty()) destinationTable = continuous;
    }

    // The source paper, relative to the destination paper.
    qvCIELabConvert toDestinationWhite(destinationModel->m_MediaWhite);
    // Needed for intent 3 only, where the source paper is itself reproduced in ink. If both papers
    // are equal, this is L 100, a 0, b 0.
    const qvLabTriple sourceWhite = toDestinationWhite.XYZtoLab(sourceModel->m_MediaWhite);

    // One separator per worker, and the strict pure-black separator.
    if (s.BlackGenType < 0 || s.BlackGenType > 2) {
        // Checked before the separator thread exists, so this refusal leaves nothing to join.
        printStackTrace();
        throw qvArgumentInvalidException("Invalid link type specified", QV_HERE);
    }
    // The separator thread fills these two variables, so they must not be read until
    // joinSeparators has returned.
    std::vector<qvSeparatorPtr> made;
    qvSeparatorPtr strictSeparator;
    auto makeSeparators = [&]() {
    qvCountedPointer<qvColorimetricGCRSelection> firstSelection;
    // Passes 0 to W - 1 make the workers' separators, and pass W the strict one. With W = 3, a
    // PureBlack of 2 gives four passes and a PureBlack of 1 gives three.
    const uint32_t last = s.PureBlack == 2 ? W : W - 1;
    for (uint32_t u = 0; u <= last; ++u) {
        const qvForwardModelPtr M = u == 0 ? destinationTable : destinationTable->Clone();
        qvCountedPointer<qvPolytopeBounds> B;
        if (u == 0) {
            B = destinationBounds;
        } else if (u < W) {
            B = qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(*destinationBounds));
        } else {
            // The strict separator may use black up to 1.0 whatever BlackMax or the channel limit
            // says; the ink sum and the other channel limits still hold.
            std::vector<double> max = destinationBounds->maximum;
            if (k < max.size()) max[k] = 1.0;
            B = qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(
                destinationBounds->minimum, max, destinationBounds->maxActiveChannels, destinationBounds->sumLimit));
        }
        qvCountedPointer<qvCMYKSeparator> S(new qvCMYKSeparator());
        S->markBlackAdjustment = true;
        qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
        continuation->SetForwardModel(M);
        S->SetContinuationMethod(continuation);
        S->SetSourceDeviceSpace(sourceModel->m_DeviceSpace);
        qvDeviceCoord paper(D);

        if (s.BlackGenType == 0) {
            qvCountedPointer<qvColorimetricGCRSelection> gcr;
            if (u > 0 && u < W) {
                // The first worker's selection on this worker's model: the
                // same black curve and the same (read-only) potential gamut,
                // which is the costly part of the set-up.
                gcr = firstSelection->Clone(M);
            } else {
                // Pass W also comes here instead of cloning, because its bounds differ from those
                // the first selection was initialized with.
                gcr = qvCountedPointer<qvColorimetricGCRSelection>(new qvColorimetricGCRSelection());
                gcr->SetForwardModel(M, B);
                gcr->gamutMappingSettings = m_GamutMappingSettings;
                gcr->settings = s;
                if (pureBlack) gcr->SetPureBlack(s.PureBlack == 2);
                gcr->Initialize();
            }
            // Kept only after Initialize, so the later passes clone a selection that is already
            // set up.
            if (u == 0) firstSelection = gcr;
            S->SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(gcr));
            if (intent == 3) {
                // Separating the source white yields the ink values of the simulated paper, which
                // the selection is then told. The selection must already be initialized and
                // attached to S for this.
                S->Separate(sourceWhite, paper);
                gcr->SetMediaWhiteDeviceCoord(paper);
            }
        } else if (s.BlackGenType == 1 || s.BlackGenType == 2) {
            qvCountedPointer<qvInkSaverSelection> saver(new qvInkSaverSelection());
            // Each selection evaluates its own copy of the source table.
            saver->SetSourceModel(sourceTable->Clone());
            saver->SetDestinationModel(M, B);
            if (s.BlackGenType == 1) {
                saver->blackStrength = 0.0;
            } else {
                // The strength is held to 0 to 1 and the start to 0 to 0.6, so a BlackStart of 0.8
                // becomes 0.6.
                saver->blackStrength = s.BlackStrength < 0.0 ? 0.0 : std::min(s.BlackStrength, 1.0);
                saver->blackStart = s.BlackStart < 0.0 ? 0.0 : std::min(s.BlackStart, 0.6);
            }
            // Runs before any constraint is set, so that the paper of intent 3 is separated
            // without them. Initialize runs a second time once the constraints are in place.
            saver->Initialize();
            S->SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(saver));
            if (intent == 3) {
                S->Separate(sourceWhite, paper);
                saver->SetMediaWhiteDeviceCoord(paper);
            }
            if (pureBlack) saver->SetPureBlack(s.PureBlack == 2);
            if (pureChromatic) {
                // The tolerance form is used only for BlackGenType 2, with 0.05, or with 0 when
                // the source's discontinuity type is 1.
                if (s.BlackGenType == 2)
                    saver->SetPureChromaticWithTolerance(s.PureChromatic == 2,
                                                         sourceModel->m_DiscontinuityType == 1 ? 0.0 : 0.05);
                else
                    saver->SetPureChromatic(s.PureChromatic == 2);
            }
            if (pureRichChromatic) saver->SetPureRichChromatic(s.PureRichChromatic == 2);
            if (pureYellow) saver->SetPureYellow(s.PureYellow == 2);
            if (maintainBlack100) saver->SetMaintainBlack100();
            if (noAddBlack) saver->SetNoAddBlack(s.NoAddBlack == 2);
            saver->Initialize();
        } else {
            printStackTrace();
            throw qvArgumentInvalidException("Invalid link type specified", QV_HERE);
        }
        if (u < W)
            made.push_back(qvSeparatorPtr(S));
        else
            strictSeparator = qvSeparatorPtr(S);
    }
    };
    // The destination surface of the mapping comes first: its faces are
    // triangulated on several threads, while the potential field made from
    // it afterwards takes one, beside the separators' own set-up.
    if (intent <= 3 && (intent == 1 || !identical)) G2.BuildGamutSurfaces(true);
    // With more than one worker the separators are made on a worker while
    // this thread builds the mappings; they share no object.
    qvCountedPointer<qvFunctionTask> task;
    // The task works on this function's local variables by reference, so the thread must have
    // ended before the function is left, by an exception as well.
    std::unique_ptr<qvThread> thread;
    if (W > 1) {
        task = qvCountedPointer<qvFunctionTask>(new qvFunctionTask(makeSeparators));
        thread = std::make_unique<qvThread>(qvCountedPointer<qvRunnable>(task));
        thread->Start();
    } else {
        makeSeparators();
    }
    // Does nothing with a single worker, where the separators are made directly. Otherwise it
    // waits, then raises the task's exception on this thread, so a failed set-up is not mistaken
    // for an empty one.
    auto joinSeparators = [&]() {
        if (!thread) return;
        thread->Wait();
        thread.reset();
        task->Rethrow();
        if (!task->completed) throw qvInvalidOperationException("Separator set-up did not complete", QV_HERE);
    };
    // The wrapped destination was needed for this set-up only. The tables, G2 and the separators
    // no longer go through the member, so the caller's model can return to it.
    m_DestinationModel = callersDestination;

    if (intent >= 4) {
        if (thread) thread->Wait();
        printStackTrace();
        throw qvArgumentInvalidException("Invalid rendering intent specified", QV_HERE);
    }

    try {
        MakeMappings(intent, identical, G1, G2, destinationConnector, progress);
    } catch (...) {
        // The thread still uses local variables, so it is awaited before the exception leaves. The
        // mapping error is the one passed on; an error from the separator task is not raised as
        // well.
        if (thread) thread->Wait();
        throw;
    }
    joinSeparators();
    // The members are filled only after a successful join. After a failed set-up m_Separators is
    // therefore empty, not partly filled.
    for (const qvSeparatorPtr& separator : made) m_Separators.push_back(separator);
    m_BlackLimitSeparator = strictSeparator;
}

// Intents 0 and 2 pair an inverse mapping of the source side with a mapping of the destination
// side, intent 1 needs only the destination mapping, and intent 3 puts a connector chain before
// it. For identical models, intents 0 and 2 assign neither member here.
void qvCMYKDynamicDeviceLinkBuilder::MakeMappings(uint32_t intent, bool identical, qvGamutMappingBuilder& G1,
                                                  qvGamutMappingBuilder& G2, const qvCountedPointer<qvConnector>& destinationConnector,
                                                  const qvProgressFunctionPtr& progress) {
    // Mappings of the intent.
    qvProgressFunction& p = *progress;
    // Saved because the steps below narrow the range. A range of 20 to 60 is split into 20 to 40
    // and 40 to 60, and is set back to 20 to 60 at the end.
    const double lo = p.m_RangeStart, hi = p.m_RangeEnd;
    if ((intent == 0 || intent == 2) && !identical) {
        DynamicLinkSetRange(p, lo, lo + (hi - lo) * 0.5);
        m_BlackPointConnector =
            intent == 0 ? G1.GetInversePerceptualMapping(progress) : G1.GetInverseSaturationMapping(progress);
        // The old end is passed by value, so it is read before the call overwrites it and becomes
        // the start of the second half.
        DynamicLinkSetRange(p, p.m_RangeEnd, hi);
        m_GamutMapping = intent == 0 ? G2.GetPerceptualMapping(progress) : G2.GetSaturationMapping(progress);
    } else if (intent == 1) {
        // Built for identical models too; Initialize has then switched the method to the smoothed
        // minimum distance mapping.
        m_GamutMapping = G2.GetColorimetricMapping(progress);
    } else if (intent == 3) {
        // With intent 3 the grid model delivers absolute Lab, and the destination's connector
        // brings it to the destination's media-relative Lab. The chain is made for identical
        // models too; only the gamut mapping is skipped. The order of the children is the order of
        // the steps.
        qvCountedPointer<qvCompositeConnector> chain(new qvCompositeConnector());
        chain->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(m_VisualCorrection, 1)));
        chain->AppendChild(qvCountedPointer<qvConnector>(destinationConnector));
        chain->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(m_VisualCorrection, 0)));
        m_BlackPointConnector = qvCountedPointer<qvConnector>(chain);
        if (!identical) m_GamutMapping = G2.GetColorimetricMapping(progress);
    }
    DynamicLinkSetRange(p, lo, hi);
}

// The settings are collected before the base class builds, so the dictionary shows them as they
// stood at that point, although the tag itself is written near the end.
void qvCMYKDynamicDeviceLinkBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    const uint32_t D = m_DestinationModel.IsEmpty() ? 0u : m_DestinationModel->GetNumChannels();
    qvDictionary info;
    m_ColorantSelectionSettings.Write(info);
    const uint32_t intent = m_Header.GetRenderingIntent();
    if (intent == 0 || intent == 2) m_PerceptualSettings.Write(info);
    m_GamutMappingSettings.Write(info);
    info.AddString("Version", "Auto 1.1.0.4561");
    info.AddSInt32("LinkType", 0);
    if (m_ForceWhitePoint) info.AddSInt32("ForceWhitePoint", 1);
    // The count is 0 without a destination model, so an empty curve list cannot pass for a match.
    if (D != 0 && D == m_InverseCurves.size()) {
        AddInkSpaceCurvesTag(profile);
        info.AddSInt32("InkSpaceTAC", 1);
    }

    qvDeviceLinkBuilder::Build(profile, progress);
    // Has to follow the base class's Build, which makes the table. Resampling is optional: if it
    // raises a qvException, that is at most logged, and the profile keeps the table it had.
    if (m_Linear1Ds && profile->HasTag(qvICCSignature("A2B0"))) {
        try {
            ResampleLinkTable(profile);
        } catch (const qvException& e) {
            if (qvLogger::IsLogged(2))
                qvLogger::Log(2, "Link table resampling dropped: " + e.GetDescription());
        }
    }
    SetDictionaryTag(profile, kBuildInfoTag, info);
    SetMachineInfoTag(profile);
}

// Evaluates the existing link at each node of a new uniform grid and stores the results between
// identity curves. Four source channels take 17^4 = 83521 nodes.
void qvCMYKDynamicDeviceLinkBuilder::ResampleLinkTable(const qvICCProfilePtr& profile) const {
    const uint32_t N = m_SourceModel->GetNumChannels();
    const uint32_t D = m_DestinationModel->GetNumChannels();
    const uint32_t G = ResampledGridPointsFor(N);
    if (G < 2) throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);
    std::vector<double> ramp(256);
    // The ramp runs from exactly 0 to exactly 1, so the input and output curves leave values
    // unchanged.
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = i / 255.0;
    qvICCLookupTableTagPtr tag = qvICCLut16Tag::Create(static_cast<uint8_t>(N), static_cast<uint8_t>(D),
                                                       static_cast<uint8_t>(G), 256, 256);
    for (uint32_t c = 0; c < N; ++c) tag->SetInputCurve(c, qvICCCurveTag::Create(ramp));
    for (uint32_t o = 0; o < D; ++o) tag->SetOutputCurve(o, qvICCCurveTag::Create(ramp));
    const qvICCConstTagPtr old = static_cast<const qvICCProfile&>(*profile).GetTag(qvICCSignature("A2B0"));
    // The cast gives null for a tag of another type, which is then refused. The counted pointer
    // keeps the old tag alive while the evaluator reads from it.
    const auto* lut = dynamic_cast<const qvICCLookupTableTag*>(old.Get());
    if (lut == nullptr) throw qvArgumentInvalidException("The link table is not a lookup table", QV_HERE);
    qvLutAtoBInterpolator evaluator;
    evaluator.SetLutTag(*lut);
    qvICCLookupTablePtr table =
        qvICCLookupTable::Create(static_cast<uint8_t>(N), static_cast<uint8_t>(D), static_cast<uint8_t>(G), 2);
    qvGridIndices grid = table->GetGridIndices();
    const uint64_t nodes = grid.GetNumElements();
    std::vector<double> in(N), out(D);
    for (uint64_t k = 0; k < nodes; ++k) {
        const std::vector<uint32_t>& idx = grid.GetNodeIndices(k);
        // Index 8 of 17 points gives 8 / 16 = 0.5. The divisor cannot be 0, because grids below 2
        // points were refused above.
        for (uint32_t c = 0; c < N; ++c) in[c] = idx[c] / (G - 1.0);
        evaluator.Interpolate(in, out);
        table->SetGridPointValues(idx, out);
    }
    tag->SetCLUT(table);
    // Replacing the tag is the last step, so an exception anywhere earlier leaves the profile's
    // table untouched.
    profile->SetTag(qvICCSignature("A2B0"), tag);
}

// The base class finishes first, while these members still exist. Initialize has to run again
// before they can be used for another link.
void qvCMYKDynamicDeviceLinkBuilder::Finish(const qvProgressFunctionPtr& progress) {
    qvDeviceLinkBuilder::Finish(progress);
    m_GridModel = qvForwardModelPtr();
    m_BlackPointConnector = qvCountedPointer<qvConnector>();
    m_BlackLimitSeparator = qvSeparatorPtr();
    m_Separators.clear();
}
