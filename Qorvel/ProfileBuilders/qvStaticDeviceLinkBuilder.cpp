/*
 * Turns two profiles into the source model, optional black-point connector and single separator
 * that the inherited grid build works with. SetProfiles must come before Initialize, which tries
 * the candidates for each side in order of preference: a failure is logged and the next candidate
 * is tried, and only a side with none left raises an error. Build writes the table through the
 * base class, then adds the sequence, build information and machine information tags, and Finish
 * drops what Initialize made. The rendering intent is held both in the header and in the intent
 * list, and SetRenderingIntent keeps the two in step.
 */
#include "ProfileBuilders/qvStaticDeviceLinkBuilder.h"

#include <cmath>
#include <string>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "Connectors/qvBPCConnector.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvGrayTRCForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "Separators/qvGrayTRCSeparator.h"
#include "Separators/qvLutBtoASeparator.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr uint32_t kStaticLinkRGB = 0x52474220u;   // 'RGB '
constexpr uint32_t kStaticLinkCMYK = 0x434D594Bu;  // 'CMYK'

// Called from catch blocks that swallow the exception, so this log entry is the sole trace of why
// a candidate or the build information was passed over.
void StaticLinkLogDropped(const char* what, const qvException& e) {
    if (qvLogger::IsLogged(2)) qvLogger::Log(2, std::string(what) + " dropped: " + e.GetDescription());
}

// Replaces an item of any type under the key by the given signed integer.
void StaticLinkSetSInt32(qvDictionary& d, const char* key, int32_t value) {
    if (d.FindItem(key)) d.RemoveItem(key);
    // Zero means success here, as it does for GetSInt32 and GetString below.
    if (d.AddSInt32(key, value) != 0)
        throw qvInvalidOperationException(std::string("Unable to record ") + key, QV_HERE);
}

}  // namespace

qvStaticDeviceLinkBuilder::qvStaticDeviceLinkBuilder() { m_Description = "link_s.icc"; }

// Releases the profiles from last to first, an order that clear() would not guarantee.
qvStaticDeviceLinkBuilder::~qvStaticDeviceLinkBuilder() {
    while (!m_Profiles.empty()) m_Profiles.pop_back();
    m_RenderingIntents.clear();
}

void qvStaticDeviceLinkBuilder::SetRenderingIntent(const uint32_t& intent) {
    const uint32_t value = intent;  // intent may be an entry of the list
    qvDeviceLinkBuilder::SetRenderingIntent(value);
    // Overwrites existing entries and adds none, so before SetProfiles the list stays empty and
    // the header alone holds the intent.
    for (uint32_t& i : m_RenderingIntents) i = value;
}

void qvStaticDeviceLinkBuilder::SetParameters(const qvDictionary& options) {
    qvDeviceLinkBuilder::SetParameters(options);
    // The base may have changed the header's intent, so it is read back and passed through the
    // override to bring the list into line.
    const uint32_t intent = m_Header.GetRenderingIntent();
    SetRenderingIntent(intent);
    int32_t value = 0;
    // A missing key, or an intent other than 1, leaves the flag as it was. When the key is read,
    // only the value 1 turns compensation on; 2, for instance, turns it off.
    if (options.GetSInt32("BlackPointCompensation", value) == 0 && m_Header.GetRenderingIntent() == 1)
        m_BlackPointCompensation = value == 1;
}

void qvStaticDeviceLinkBuilder::SetProfiles(const qvICCProfilePtr& source, const qvICCProfilePtr& destination) {
    const std::vector<qvICCProfilePtr> profiles{source, destination};
    // Takes the intent the header holds now, so one set earlier through SetParameters carries over
    // to the list.
    const std::vector<uint32_t> intents{m_Header.GetRenderingIntent()};
    SetProfiles(profiles, intents);
}

void qvStaticDeviceLinkBuilder::SetProfiles(const std::vector<qvICCProfilePtr>& profiles,
                                            const std::vector<uint32_t>& intents) {
    // Runs before any member is touched, so a list refused here leaves the builder as it was.
    CheckProfileList(profiles, intents);
    // Without this copy, the pop loop below would empty the very list that is about to be read.
    const std::vector<qvICCProfilePtr> given = profiles;  // the caller may pass m_Profiles
    if (&intents != &m_RenderingIntents) m_RenderingIntents = intents;
    SetRenderingIntent(m_RenderingIntents.back());
    while (!m_Profiles.empty()) m_Profiles.pop_back();
    for (const qvICCProfilePtr& p : given) {
        // A null entry that gets this far leaves the list short: with a null destination only the
        // source is stored, and Initialize then refuses to run because it needs exactly two.
        if (p.IsEmpty()) throw qvArgumentInvalidException("Invalid profile specified", QV_HERE);
        m_Profiles.push_back(p);
    }
    // These two models are made without an intent. Initialize builds its own source model and
    // separator for the chosen intent and gives those to the grid.
    SetSourceModel(qvForwardModelFactory::CreateFromProfile(*m_Profiles.front()));
    SetDestinationModel(qvForwardModelFactory::CreateFromProfile(*m_Profiles.back()));
}

// Never lets a qvException out: a missing, unreadable or failing tag leaves the caller with an
// empty dictionary, because the information is optional. Initialize and Build each read it afresh
// into a new dictionary.
void qvStaticDeviceLinkBuilder::ReadDestinationBuildInfo(qvDictionary& info) const {
    if (m_Profiles.empty() || m_Profiles.back().IsEmpty()) return;
    try {
        const qvICCProfile& destination = *m_Profiles.back();
        if (destination.HasTag(kBuildInfoTag) && !GetDictionaryTag(destination, kBuildInfoTag, info)) {
            // Drops items that may have been read before the failure, so callers never act on half
            // a dictionary.
            info.RemoveAllItems();
            if (qvLogger::IsLogged(2)) qvLogger::Log(2, "Destination build information ('Tbld') not readable");
        }
    } catch (const qvException& e) {
        info.RemoveAllItems();
        StaticLinkLogDropped("Destination build information ('Tbld')", e);
    }
}

double qvStaticDeviceLinkBuilder::ComputeBlackPointL(const bool& destination, const qvForwardModelPtr& model,
                                                     const qvSeparatorPtr& separator) {
    if (model.IsEmpty()) throw qvArgumentInvalidException("Null model specified", QV_HERE);
    qvForwardModel& m = *model;
    const uint32_t n = m.GetNumChannels();
    qvDeviceCoord device(n);
    qvLabTriple black{0.0, 0.0, 0.0};
    bool found = false;
    if (!separator.IsEmpty()) {
        // Asks for the darkest possible colour and evaluates the device value that comes back,
        // which gives the black the table really reaches rather than the one requested.
        separator->Separate(qvLabTriple{0.0, 0.0, 0.0}, device);
        m.Evaluate(device, black);
        // A lightness outside this range, or one that is not a number, is rejected, and the device
        // extremes below decide instead.
        if (black.L >= 0.0 && black.L <= 70.0) {
            found = true;
            if (destination) {
                // A log line only: whether the midrange keeps close to the
                // requested lightness between the references.
                qvLabTriple W{0.0, 0.0, 0.0}, B{0.0, 0.0, 0.0}, L{0.0, 0.0, 0.0};
                // The probe keeps the black's own a and b, so it runs along the line through that
                // black. It writes to W, B and L only, leaving the result in black unchanged.
                separator->Separate(qvLabTriple{100.0, black.a, black.b}, device);
                m.Evaluate(device, W);
                separator->Separate(qvLabTriple{0.0, black.a, black.b}, device);
                m.Evaluate(device, B);
                // The lowest fifth of the range is exempt, since lightness must flatten out near
                // black. With B.L 10 and W.L 95 the threshold is 27; a request of 40 that returns
                // 45 is then off by 5 and is logged, once.
                const double threshold = B.L + 0.2 * (W.L - B.L);
                for (int i = 0; i <= 100; ++i) {
                    separator->Separate(qvLabTriple{static_cast<double>(i), black.a, black.b}, device);
                    m.Evaluate(device, L);
                    if (L.L > threshold && std::fabs(L.L - i) > 4.0) {
                        qvLogger::Log(2, "BPC with NearlyStraightMidrange = false");
                        break;
                    }
                }
            }
        }
    }
    if (!found) {
        const uint32_t s = m.m_DeviceSpace.GetICCDeviceSpace();
        if (s == kStaticLinkCMYK || s == qvICCSignature("CMY ")) {
            // Full coverage of every ink stands for black in these spaces.
            for (uint32_t c = 0; c < n; ++c) device[c] = 1.0;
            m.Evaluate(device, black);
        } else if (s == kStaticLinkRGB) {
            m.Evaluate(device, black);
        } else if (s == qvICCSignature("GRAY") || s == qvICCSignature("1CLR")) {
            qvLabTriple atZero{0.0, 0.0, 0.0}, atOne{0.0, 0.0, 0.0};
            m.Evaluate(device, atZero);
            for (uint32_t c = 0; c < n; ++c) device[c] = 1.0;
            m.Evaluate(device, atOne);
            // Keeps the darker of the two results, so it does not matter whether the channel
            // counts ink or light.
            black = atZero.L < atOne.L ? atZero : atOne;
        } else if (s == qvICCSignature("3CLR") || s == qvICCSignature("4CLR") || s == qvICCSignature("5CLR") ||
                   s == qvICCSignature("6CLR") || s == qvICCSignature("7CLR")) {
            // Within Initialize this exception is caught and costs only the current candidate; the
            // next one is still tried.
            throw qvArgumentInvalidException("Must have valid B2A0", QV_HERE);
        } else {
            throw qvNotSupportedException("Device color space not supported", QV_HERE);
        }
    }
    // Written as a negated comparison so that a lightness that is not a number also gives 0, as a
    // negative one does.
    if (!(black.L >= 0.0)) return 0.0;
    // A separator black of 62 passes the test up to 70 above but is returned as 50.
    return black.L > 50.0 ? 50.0 : black.L;
}

void qvStaticDeviceLinkBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    if (m_Profiles.size() != 2 || m_RenderingIntents.empty())
        throw qvInvalidOperationException("No profiles to concatenate", QV_HERE);
    qvDeviceLinkBuilder::Initialize(progress);
    // Cleared after the base's Initialize, so that anything the call may have put here does not
    // reach the grid build.
    m_VisualCorrection = qvCountedPointer<qvVisualCorrection>();

    qvDictionary info;
    ReadDestinationBuildInfo(info);
    const qvColorantSelectionSettings fromDestination(info);
    // A destination built with this neutral setting imposes it on the link, together with its
    // threshold held to 0.3..5.0: 0.1 becomes 0.3 and 8 becomes 5. With any other value the link's
    // own settings stand.
    if (fromDestination.PureBlackNeutral == 2) {
        qvColorantSelectionSettings copy(m_ColorantSelectionSettings);
        copy.PureBlackNeutral = 2;
        copy.NeutralThreshold = std::fmin(std::fmax(fromDestination.NeutralThreshold, 0.3), 5.0);
        m_ColorantSelectionSettings = copy;
    }

    const qvICCProfile& sourceProfile = *m_Profiles.front();
    const qvICCProfile& destinationProfile = *m_Profiles.back();
    const uint32_t sourceIntent = m_RenderingIntents.front();
    const uint32_t destinationIntent = m_RenderingIntents.back();
    const qvColorantSelectionSettings& s = m_ColorantSelectionSettings;
    const bool bpc = m_BlackPointCompensation;
    double sourceBlack = 0.0, destinationBlack = 0.0;

    // Source: AToB table, else matrix/TRC, else grey TRC. With
    // compensation on, a side's black point belongs to its candidate: a
    // candidate whose black point cannot be computed is not taken.
    qvForwardModelPtr sourceModel;
    try {
        qvCountedPointer<qvLutAtoBForwardModel> model(new qvLutAtoBForwardModel(sourceProfile, sourceIntent));
        // Must be settled before SetUseDiscontinuities below. The flag is a member, so clearing it
        // also affects the A curves of the destination table, even if this source candidate is
        // dropped afterwards.
        if (model->m_DeviceSpace.GetICCDeviceSpace() == kStaticLinkRGB &&
            (s.PureBlack == 1 || s.PureBlack == 2 || s.PureBlackNeutral == 2))
            m_SuppressDiscontinuities = false;
        if (bpc) {
            qvSeparatorPtr separator;
            // The black is looked up through the B2A0 table whatever the link's intent is. Without
            // that tag the separator stays null and ComputeBlackPointL goes straight to the device
            // extremes.
            if (sourceProfile.HasTag(qvICCSignature("B2A0")))
                separator = qvSeparatorPtr(new qvLutBtoASeparator(sourceProfile, 0));
            sourceBlack = ComputeBlackPointL(false, qvForwardModelPtr(model), separator);
        }
        model->SetUseDiscontinuities(!m_SuppressDiscontinuities);
        // Assigned last, so an exception anywhere above leaves sourceModel empty and the next
        // candidate gets its turn.
        sourceModel = qvForwardModelPtr(model);
    } catch (const qvException& e) {
        StaticLinkLogDropped("Source AToB model", e);
    }
    if (sourceModel.IsEmpty() && sourceProfile.HasTag(qvICCSignature("rTRC"))) {
        try {
            qvForwardModelPtr model(new qvMatrixTRCForwardModel(sourceProfile, sourceIntent));
            if (bpc) sourceBlack = ComputeBlackPointL(false, model, qvSeparatorPtr());
            sourceModel = model;
        } catch (const qvException& e) {
            StaticLinkLogDropped("Source matrix/TRC model", e);
        }
    }
    // No tag is tested first: a profile without a usable grey curve is expected to fail in the
    // constructor, and the handler takes care of it.
    if (sourceModel.IsEmpty()) {
        try {
            qvForwardModelPtr model(new qvGrayTRCForwardModel(sourceProfile, sourceIntent));
            if (bpc) sourceBlack = ComputeBlackPointL(false, model, qvSeparatorPtr());
            sourceModel = model;
        } catch (const qvException& e) {
            StaticLinkLogDropped("Source grey TRC model", e);
        }
    }
    if (sourceModel.IsEmpty()) throw qvInvalidOperationException("Unable to initialize source profile", QV_HERE);
    m_GridModel = sourceModel;

    // Destination: BToA table, else matrix/TRC, else grey TRC.
    qvSeparatorPtr separator;
    try {
        qvCountedPointer<qvLutBtoASeparator> table(new qvLutBtoASeparator(destinationProfile, destinationIntent));
        // The black point is computed through this model, so a table without one is dropped here,
        // and the matrix/TRC and grey candidates follow.
        if (table->forwardModel.IsEmpty())
            throw qvArgumentNullException("Destination table has no forward model", QV_HERE);
        if (bpc) {
            qvSeparatorPtr own;
            // A separate separator is used for the black point, so neither the link's intent nor
            // the pure-black rule set on table below influences it.
            if (destinationProfile.HasTag(qvICCSignature("B2A0")))
                own = qvSeparatorPtr(new qvLutBtoASeparator(destinationProfile, 0));
            destinationBlack = ComputeBlackPointL(true, table->forwardModel, own);
        }
        // While discontinuities are suppressed, the A curves are evaluated only if they are
        // parametric; otherwise they are always evaluated.
        table->GetInterpolator().doACurveEval =
            m_SuppressDiscontinuities ? table->GetInterpolator().GetACurvesAreParametric() : true;
        const uint32_t sourceSpace = sourceModel->m_DeviceSpace.GetICCDeviceSpace();
        // The rule needs a CMYK destination and an RGB or CMYK source; for other pairs the table's
        // constraint is left alone.
        if ((sourceSpace == kStaticLinkRGB || sourceSpace == kStaticLinkCMYK) &&
            table->deviceSpace.GetICCDeviceSpace() == kStaticLinkCMYK)
            SetPureBlackRule(*sourceModel, destinationIntent, *table);
        separator = qvSeparatorPtr(table);
    } catch (const qvException& e) {
        StaticLinkLogDropped("Destination BToA separator", e);
    }
    if (separator.IsEmpty() && destinationProfile.HasTag(qvICCSignature("rTRC"))) {
        try {
            qvSeparatorPtr trc(new qvMatrixTRCSeparator(destinationProfile, destinationIntent));
            if (bpc) destinationBlack = ComputeBlackPointL(true, trc->forwardModel, qvSeparatorPtr());
            separator = trc;
        } catch (const qvException& e) {
            StaticLinkLogDropped("Destination matrix/TRC separator", e);
        }
    }
    if (separator.IsEmpty() && destinationProfile.HasTag(qvICCSignature("kTRC"))) {
        try {
            qvSeparatorPtr grey(new qvGrayTRCSeparator(destinationProfile, destinationIntent));
            if (bpc) destinationBlack = ComputeBlackPointL(true, grey->forwardModel, qvSeparatorPtr());
            separator = grey;
        } catch (const qvException& e) {
            StaticLinkLogDropped("Destination grey TRC separator", e);
        }
    }
    if (separator.IsEmpty())
        throw qvInvalidOperationException("Unable to initialize destination profile", QV_HERE);

    // Added only once both sides are complete, so a failed Initialize leaves no separator behind
    // from here. Finish empties the list again.
    m_Separators.push_back(separator);
    m_SourceBlackL = sourceBlack;
    m_DestinationBlackL = destinationBlack;
    if (bpc)
        m_BlackPointConnector = qvCountedPointer<qvConnector>(
            new qvBPCConnector(sourceModel->m_ConvertXYZLab.GetReferenceWhite(), sourceBlack, destinationBlack, true));
}

void qvStaticDeviceLinkBuilder::SetPureBlackRule(const qvForwardModel& sourceModel, uint32_t intent,
                                                 qvLutBtoASeparator& separator) const {
    const int32_t pureBlack = m_ColorantSelectionSettings.PureBlack;
    qvCountedPointer<qv1DColorantConstraint> rule;
    if (pureBlack == 1 || pureBlack == 2) {
        // The destination value of the source paper under the absolute
        // intent; no ink otherwise.
        qvDeviceCoord paper(separator.deviceSpace.GetNumChannels());
        if (intent == 3) {
            qvCIELabConvert toDestinationWhite(separator.whitePoint);
            const qvLabTriple white = toDestinationWhite.XYZtoLab(sourceModel.m_MediaWhite);
            // Separated before the new constraint is installed at the end, so the paper value is
            // not itself altered by that rule.
            separator.Separate(white, paper);
        }
        qvCountedPointer<qv1DPureBlackColorantConstraint> constraint(
            new qv1DPureBlackColorantConstraint(sourceModel.m_DeviceSpace, separator.deviceSpace));
        constraint->baseCoordinate = paper;
        constraint->blackFloor = pureBlack == 2;
        rule = qvCountedPointer<qv1DColorantConstraint>(constraint);
    }
    // With PureBlack neither 1 nor 2 the rule is null, and setting it removes any constraint the
    // separator had.
    separator.SetColorantConstraint(rule);
}

void qvStaticDeviceLinkBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    qvDictionary info;
    // The record starts from the destination's build information and the link's own entries are
    // laid over it, so destination items that are not replaced carry on into the link.
    ReadDestinationBuildInfo(info);
    const qvColorantSelectionSettings& s = m_ColorantSelectionSettings;
    if (s.PureBlack != qvColorantSelectionSettings::kOptionNotGiven) StaticLinkSetSInt32(info, "PureBlack", s.PureBlack);
    if (m_BlackPointCompensation) StaticLinkSetSInt32(info, "BlackPointCompensation", 1);
    std::string version;
    // A version string inherited from the destination is kept. The default is written only when
    // there is none or when the item is not a string, in which case it is removed first.
    if (info.GetString("Version", version) != 0) {
        if (info.FindItem("Version")) info.RemoveItem("Version");
        if (info.AddString("Version", "Auto 1.1.0.4561") != 0)
            throw qvInvalidOperationException("Unable to record Version", QV_HERE);
    }
    StaticLinkSetSInt32(info, "LinkType", 1);
    if (m_ForceWhitePoint) StaticLinkSetSInt32(info, "ForceWhitePoint", 1);

    qvDeviceLinkBuilder::Build(profile, progress);
    // The header version is read after the base's Build, so the sequence tag follows whatever
    // version that call leaves in the profile.
    const qvICCProfileSequenceDescriptionTagPtr sequence =
        BuildProfileSequence(m_Profiles, profile->GetHeader().GetVersion());
    if (!sequence.IsEmpty()) profile->SetTag(qvICCSignature("pseq"), sequence);
    SetDictionaryTag(profile, kBuildInfoTag, info);
    SetMachineInfoTag(profile);
}

void qvStaticDeviceLinkBuilder::Finish(const qvProgressFunctionPtr& progress) {
    // The base finishes first, while the model, connector and separator still exist. Profiles,
    // intents and the two black lightness values are kept and stay readable afterwards.
    qvDeviceLinkBuilder::Finish(progress);
    m_GridModel = qvForwardModelPtr();
    m_BlackPointConnector = qvCountedPointer<qvConnector>();
    m_Separators.clear();
}
