/*
 * Evaluates two chained device links at the nodes of a regular grid and stores the results as the
 * table of a single new link. Profiles go in through SetDeviceLinks or SetProfileList, which also
 * build the transformations; Initialize then loads the evaluators and picks the grid size, and
 * Build needs both steps done. While walking the grid, the transformations compute the node
 * values, whereas the evaluators supply the outer curves and tell whether the second link has
 * stages that must move into the table. The provenance dictionary collects entries along the way
 * and is written to the profile near the end of Build.
 */
#include "ProfileBuilders/qvDeviceLinkBuilderfrom2DVLs.h"

#include <string>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfileSequenceDescriptionTag.h"
#include "ICC/qvICCTextTags.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kTwoLinksA2B0 = qvICCSignature("A2B0");

// A dictionary's text form, as the build-information tags hold it.
void TwoLinksLoadText(const std::string& text, qvDictionary& dictionary) {
    // The text goes through a memory stream because the dictionary loads from one; without the
    // rewind to 0, loading would start behind the bytes just written.
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    stream->SetPosition(0);
    dictionary.Load(stream);
}

// A curve of the list sampled at 256 points; a missing curve is the identity.
qvICCCurveTagPtr TwoLinksSampledCurve(const qvLutCurveList& curves, uint32_t channel, bool identity) {
    std::vector<double> points(256);
    // The tests run left to right, so the index check protects the element access. A null f stands
    // for the identity, and a non-null one is borrowed from the list, which must outlive this
    // call.
    const qv1DFunction* f =
        identity || channel >= curves.size() || curves[channel].IsEmpty() ? nullptr : curves[channel].Get();
    for (uint32_t i = 0; i < 256; ++i) {
        // Dividing by 255 puts the first sample at exactly 0 and the last at exactly 1. For a
        // curve x*x, entry 51 has x = 0.2 and stores 0.04.
        const double x = double(i) / 255.0;
        points[i] = f == nullptr ? x : f->Evaluate(x);
    }
    return qvICCCurveTag::Create(points);
}

}  // namespace

qvDeviceLinkBuilderfrom2DVLs::qvDeviceLinkBuilderfrom2DVLs() { m_Description = "link_s.icc"; }

qvDeviceLinkBuilderfrom2DVLs::~qvDeviceLinkBuilderfrom2DVLs() {
    // Releases in the reverse of the order in which SetProfileList and Initialize fill the
    // members: evaluators, transformations, then profiles, last one first.
    destinationA2B0 = qvCountedPointer<qvLutAtoBInterpolator>();
    sourceA2B0 = qvCountedPointer<qvLutAtoBInterpolator>();
    destinationTransformation = qvCountedPointer<qvDeviceLinkTransformation>();
    sourceTransformation = qvCountedPointer<qvDeviceLinkTransformation>();
    while (!profileList.empty()) profileList.pop_back();
}

void qvDeviceLinkBuilderfrom2DVLs::SetDeviceLinks(const qvICCProfilePtr& source, const qvICCProfilePtr& destination) {
    // A one-entry list, as CheckProfileList demands one intent for the pair.
    const std::vector<uint32_t> intents{m_Header.GetRenderingIntent()};
    SetProfileList({source, destination}, intents);

    // Dereferencing is possible here because SetProfileList has already thrown for an empty
    // pointer.
    const qvICCProfile& link = *destination;
    if (link.HasTag(kBuildInfoTag)) {
        const qvCountedPointer<const qvICCTextTag> text =
            qvCountedPointerCast<const qvICCTextTag>(link.GetTag(kBuildInfoTag));
        if (!text.IsEmpty()) {
            // What parses is kept; a text that is no dictionary gives an
            // empty one.
            std::string body = text->GetString();
            // Cuts at the first NUL, so a terminator or padding stored in the tag does not reach
            // the dictionary parser.
            const size_t end = body.find('\0');
            if (end != std::string::npos) body.resize(end);
            qvDictionary params;
            TwoLinksLoadText(body, params);
            // Removing the item before adding it lets a repeated call replace the entry of an
            // earlier pair.
            provenance.RemoveItem("DestDVLParams");
            provenance.AddDictionary("DestDVLParams", params);
        }
    }
    const uint32_t creator = link.GetHeader().GetCreator();
    std::string name(4, '\0');
    // Takes the most significant byte first, with shifts 24, 16, 8 and 0: 0x41424344 becomes
    // "ABCD".
    for (int i = 0; i < 4; ++i) name[i] = static_cast<char>((creator >> (24 - 8 * i)) & 0xFFu);
    provenance.RemoveItem("DestDVLCreator");
    provenance.AddString("DestDVLCreator", name);
}

void qvDeviceLinkBuilderfrom2DVLs::SetProfileList(const std::vector<qvICCProfilePtr>& profiles,
                                                  const std::vector<uint32_t>& intents) {
    // Runs before any member changes, so a wrong count of profiles or intents leaves the previous
    // pair in place.
    CheckProfileList(profiles, intents);
    intentList = intents;
    SetRenderingIntent(intentList.back());
    while (!profileList.empty()) profileList.pop_back();
    for (const qvICCProfilePtr& p : profiles) {
        if (p.IsEmpty()) throw qvArgumentInvalidException("Invalid profile specified", QV_HERE);
        profileList.push_back(p);
    }
    // The list holds exactly two entries here, so front and back are the first and second link.
    // The list is kept because Initialize reads tables and headers from it and Build makes the
    // profile sequence from it.
    SetSourceTransformation(qvCountedPointer<qvDeviceLinkTransformation>(
        new qvDeviceLinkTransformation(*profileList.front(), false)));
    SetDestinationTransformation(qvCountedPointer<qvDeviceLinkTransformation>(
        new qvDeviceLinkTransformation(*profileList.back(), false)));
}

void qvDeviceLinkBuilderfrom2DVLs::SetSourceTransformation(
    const qvCountedPointer<qvDeviceLinkTransformation>& transformation) {
    if (transformation.Get() != sourceTransformation.Get()) sourceTransformation = transformation;
    if (!sourceTransformation.IsEmpty()) {
        const uint32_t channels = sourceTransformation->inputDeviceSpace.GetNumChannels();
        // A provisional size from the quality 1 row, for example 17 points for four inputs;
        // Initialize overwrites it using m_Quality. The test against 16 keeps the column index
        // inside the table.
        gridPoints = channels < 16 ? kGridPoints[1][channels] : 0;
    }
}

void qvDeviceLinkBuilderfrom2DVLs::SetDestinationTransformation(
    const qvCountedPointer<qvDeviceLinkTransformation>& transformation) {
    if (transformation.Get() != destinationTransformation.Get()) destinationTransformation = transformation;
}

void qvDeviceLinkBuilderfrom2DVLs::SetRenderingIntent(const uint32_t& intent) {
    for (uint32_t& entry : intentList) entry = intent;
    qvProfileBuilder::SetRenderingIntent(intent);
}

void qvDeviceLinkBuilderfrom2DVLs::SetParameters(const qvDictionary& options) {
    qvDeviceLinkBuilder::SetParameters(options);
    // The base call has put the intent into the header; passing it through the override brings the
    // entries of intentList in line with it.
    SetRenderingIntent(m_Header.GetRenderingIntent());
    // Copies the options into the provenance by saving and reloading them, so later changes to the
    // caller's dictionary do not reach it.
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    if (options.Save(stream) != 0) throw qvIOException("Unable to write the parameters", QV_HERE);
    stream->SetPosition(0);
    provenance.Load(stream);
    provenance.RemoveItem("RenderingIntent");
    provenance.RemoveItem("ICCversion");
}

qvCountedPointer<qvLutAtoBInterpolator> qvDeviceLinkBuilderfrom2DVLs::ReadLinkA2B0(const qvICCProfile& profile) {
    if (profile.GetHeader().GetDeviceClass() != qvICCSignature("link"))
        throw qvArgumentInvalidException("Not an ICC device link profile", QV_HERE);
    // Registration comes before the tag is fetched, so the table types are known when it is cast
    // below.
    qvDeviceLinkTransformation::RegisterTableTagFactories();
    if (!profile.HasTag(kTwoLinksA2B0))
        throw qvFormatException("Requested A2B0 tag not found in ICC device link profile", QV_HERE);
    const qvCountedPointer<const qvICCLookupTableTag> table =
        qvCountedPointerCast<const qvICCLookupTableTag>(profile.GetTag(kTwoLinksA2B0));
    // The cast yields an empty pointer when the tag exists but is not a lookup table, which is
    // reported separately from a missing tag.
    if (table.IsEmpty()) throw qvFormatException("Invalid A2B0 tag in ICC device link profile", QV_HERE);
    qvCountedPointer<qvLutAtoBInterpolator> evaluator(new qvLutAtoBInterpolator());
    evaluator->SetLutTag(*table);
    return evaluator;
}

void qvDeviceLinkBuilderfrom2DVLs::ReadSourceLinkA2B0(const qvICCProfile& profile) {
    sourceA2B0 = ReadLinkA2B0(profile);
}

void qvDeviceLinkBuilderfrom2DVLs::ReadDestinationLinkA2B0(const qvICCProfile& profile) {
    destinationA2B0 = ReadLinkA2B0(profile);
}

// Does not call the base's Initialize, which checks forward models; this builder works from links
// and sets none.
void qvDeviceLinkBuilderfrom2DVLs::Initialize(const qvProgressFunctionPtr& progress) {
    qvReportProgressIfGiven(progress, 0.0);
    if (sourceTransformation.IsEmpty())
        throw qvArgumentInvalidException("Invalid source Device Link specified", QV_HERE);
    if (destinationTransformation.IsEmpty())
        throw qvArgumentInvalidException("Invalid destination Device Link specified", QV_HERE);
    ReadSourceLinkA2B0(*profileList.front());
    ReadDestinationLinkA2B0(*profileList.back());
    // The first link's outputs feed the second link's inputs.
    if (sourceA2B0->GetNumOutputChannels() != destinationA2B0->GetNumInputChannels() ||
        sourceTransformation->outputDeviceSpace.GetNumChannels() !=
            destinationTransformation->inputDeviceSpace.GetNumChannels())
        throw qvArgumentInvalidException("Device links do not chain", QV_HERE);
    // In a device link the PCS field names the output device space, so an RGB to CMYK link
    // followed by a CMYK to CMYK one gives colour space RGB and PCS CMYK.
    m_Header.SetColorSpace(profileList.front()->GetHeader().GetColorSpace());
    m_Header.SetPCS(profileList.back()->GetHeader().GetPCS());
    // Must precede the lookup below, where m_Quality selects one of three rows.
    if (m_Quality > 2) throw qvArgumentOutOfRangeException("Unknown quality setting", QV_HERE);
    const uint32_t channels = sourceTransformation->inputDeviceSpace.GetNumChannels();
    gridPoints = channels < 16 ? kGridPoints[m_Quality][channels] : 0;
}

void qvDeviceLinkBuilderfrom2DVLs::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    // Set here rather than with the parameters, so options of the same names cannot survive into
    // the written build information.
    provenance.RemoveItem("Version");
    provenance.AddString("Version", "Auto 1.1.0.4561");
    provenance.RemoveItem("Sources");
    provenance.AddString("Sources", "ConcatenatedFrom2DVL");
    if (sourceTransformation.IsEmpty() || destinationTransformation.IsEmpty())
        throw qvArgumentNullException("Unable to build device link from Two Device Links", QV_HERE);
    qvReportProgressIfGiven(progress, 1.0);
    const uint32_t version = m_Header.GetVersion();
    const uint32_t nIn = sourceTransformation->inputDeviceSpace.GetNumChannels();
    // These are the channel counts with a nonzero entry in kGridPoints.
    if (nIn < 1 || nIn > 7) throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);

    // The table build reports 0 to 100 on its own scale, which this range maps to 5 to 98; the
    // full range is restored afterwards so that the final 100 means the end.
    qvSetProgressRange(progress, 5.0, 98.0);
    profile->SetTag(kTwoLinksA2B0, BuildConcatenatedA2B0(version, progress));

    qvSetProgressRange(progress, 0.0, 100.0);
    qvICCProfileSequenceDescriptionTagPtr sequence = BuildProfileSequence(profileList, version);
    profile->SetTag(qvICCSignature("pseq"), sequence);
    const bool v4 = (version >> 24) >= 4;
    for (int blank = 0; blank < 2; ++blank) {
        qvICCStringTagPtr manufacturer, model;
        // The description type has to match the profile version, as in the entries
        // BuildProfileSequence makes. New tags are created on both passes, so the blank entries
        // share no objects.
        if (v4) {
            manufacturer = qvICCMultiLocalizedUnicodeTag::Create();
            model = qvICCMultiLocalizedUnicodeTag::Create();
        } else {
            manufacturer = qvICCTextDescriptionTag::Create();
            model = qvICCTextDescriptionTag::Create();
        }
        sequence->AddDescription(qvICCProfileDescription(0, 0, {0, 0}, 0, manufacturer, model));
    }
    profile->SetTag(qvICCSignature("pseq"), sequence);
    if (!progress.IsEmpty()) progress->Update(100.0);

    // This is the tag SetDeviceLinks reads, so using the result as the second link of another
    // build nests this provenance under "DestDVLParams".
    SetDictionaryTag(profile, kBuildInfoTag, provenance);
    SetMachineInfoTag(profile);
}

// Keeps the links, transformations and evaluators; they go when replaced or in the destructor.
void qvDeviceLinkBuilderfrom2DVLs::Finish(const qvProgressFunctionPtr& progress) {
    qvDeviceLinkBuilder::Finish(progress);
}

qvICCLookupTableTagPtr qvDeviceLinkBuilderfrom2DVLs::BuildConcatenatedA2B0(uint32_t version,
                                                                            const qvProgressFunctionPtr& progress) {
    qvLutAtoBInterpolator& first = *sourceA2B0;
    qvLutAtoBInterpolator& second = *destinationA2B0;
    const qvDeviceLinkTransformation& firstLink = *sourceTransformation;
    const qvDeviceLinkTransformation& secondLink = *destinationTransformation;
    const uint32_t nIn = firstLink.inputDeviceSpace.GetNumChannels();
    const uint32_t nMid = firstLink.outputDeviceSpace.GetNumChannels();
    const uint32_t nOut = secondLink.outputDeviceSpace.GetNumChannels();
    if (nMid != secondLink.inputDeviceSpace.GetNumChannels())
        throw qvArgumentInvalidException("Device links do not chain", QV_HERE);
    qvDeviceCoord in(nIn), mid(nMid), out(nOut);
    qvReportProgressIfGiven(progress, 0.0);

    const uint8_t G = static_cast<uint8_t>(gridPoints & 0xFFu);
    // Rejects the zero entries of kGridPoints and keeps the divisor G - 1 of the node spacing
    // above zero.
    if (G < 2) throw qvArgumentOutOfRangeException("Unsupported number of grid points", QV_HERE);
    const bool v4 = (version >> 24) >= 4;
    qvICCLookupTableTagPtr tag;
    // The major version is the top byte: 0x04200000 gives 4 and this type, 0x02400000 gives 2 and
    // the 16-bit one, whose 256-entry curve tables match the sampled curves.
    if (v4) tag = qvICCLutAtoBTag::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut));
    else tag = qvICCLut16Tag::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut), G, 256, 256);
    const qvICCLookupTablePtr table =
        qvICCLookupTable::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut), G, 2);

    // The second link's M curves and matrix have no place outside the
    // table: its stages after the table then run inside it.
    const bool secondStagesInTable = !second.GetMCurves().empty() || !second.GetMatrix().empty();
    // The first link's input curves stay outside the table, so grid coordinates are values that
    // have already passed them. That is why the loop below starts with ApplyTable and not with the
    // input curves.
    for (uint32_t c = 0; c < nIn; ++c) tag->SetInputCurve(c, TwoLinksSampledCurve(first.GetACurves(), c, false));
    for (uint32_t c = 0; c < nOut; ++c)
        tag->SetOutputCurve(c, TwoLinksSampledCurve(second.GetBCurves(), c, secondStagesInTable));

    // Grows as G to the power nIn: seven inputs at 9 points give 4782969 nodes, each holding nOut
    // doubles.
    uint64_t nodes = 1;
    for (uint32_t c = 0; c < nIn; ++c) nodes *= G;
    std::vector<double> values(static_cast<size_t>(nodes) * nOut);
    // Node indices, the last input varying fastest.
    uint32_t index[16] = {};
    const double step = 1.0 / double(G - 1);
    qvDeviceCoord tableOut(nOut);
    for (uint64_t k = 0; k < nodes; ++k) {
        for (uint32_t c = 0; c < nIn; ++c) in[c] = double(index[c]) * step;
        firstLink.ApplyTable(in, mid);
        // Works in place on mid, as does the next call: the first link's device values become the
        // second link's table coordinates.
        firstLink.ApplyOutputStages(mid, mid);
        secondLink.ApplyInputCurves(mid, mid);
        if (secondStagesInTable) {
            secondLink.ApplyTable(mid, tableOut);
            secondLink.ApplyOutputStages(tableOut, out);
        } else {
            // Stops before the second link's output curves because the tag applies them. Including
            // them here too would apply them twice: a curve x*x would turn 0.5 into 0.0625 instead
            // of 0.25.
            secondLink.ApplyTable(mid, out);
        }
        double* node = values.data() + k * nOut;
        for (uint32_t c = 0; c < nOut; ++c) node[c] = out[c];
        // Counts up like an odometer, keeping index in step with k. With G = 3 and two inputs,
        // node 2 at (0, 2) is followed by node 3 at (1, 0): the last digit wraps and carries into
        // the one before.
        for (uint32_t c = nIn; c-- > 0;) {
            if (++index[c] < G) break;
            index[c] = 0;
        }
    }
    table->SetValues(values);
    tag->SetCLUT(table);
    qvReportProgressIfGiven(progress, 100.0);
    return tag;
}
