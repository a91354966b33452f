/*
 * Gives the Lab colour of a single tint by reading three Hermite curves, and fills those curves
 * from measured samples, a grey ICC profile or a saved dictionary. The profile route turns the
 * tone curve into 256 neutral samples and hands them to SetFromData, the same entry that measured
 * data uses. SetFromData sorts the samples, measures the length of their path through Lab, may add
 * a start section that leads to the white, and exchanges all five curves together. The media white
 * comes last, because it is read back from the finished curves.
 */
#include "ForwardModels/qvMonochromaticForwardModel.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ColorSpaces/qvColorPersistence.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DFunction.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvMonochromaticForwardModel);

namespace {

// Dictionary keys, indexed by the curve enumeration of the class. Save and Load both walk this
// table, so a changed order or spelling would attach stored curves to the wrong role or make saved
// models unreadable.
const char* const kMonoCurveKeys[qvMonochromaticForwardModel::kCurveCount] = {
    "LCurve", "ACurve", "BCurve", "ArcLengthCurve", "DCForNormArcLenCurve"};

// Number of equal steps over 0..1 when a colour curve is rebuilt, which makes 1081 knots about
// 0.00093 apart. Even the shortest start section, 0.0025 wide, then holds three of them: 0, 1/1080
// and 2/1080.
constexpr uint32_t kMonoSectionKnots = 1080;
// Tone curve readings taken from a profile. They are spaced 1/255 apart, so tints 0 and 1 are both
// read exactly.
constexpr uint32_t kMonoProfileSamples = 256;

// Returns one knotless curve per role, so that indexing by the enumeration is valid before data
// arrives.
std::vector<qv1DHermiteInterpolator> qvMonoFreshCurves() {
    std::vector<qv1DHermiteInterpolator> curves(qvMonochromaticForwardModel::kCurveCount);
    for (qv1DHermiteInterpolator& c : curves) c.SetNoOvershoot(false);
    return curves;
}

void qvMonoSetCurve(qv1DHermiteInterpolator& curve, const std::vector<double>& x,
                    const std::vector<double>& y) {
    curve.SetNoOvershoot(false);
    curve.SetKnots(x, y);
}

}  // namespace

qvMonochromaticForwardModel::qvMonochromaticForwardModel(const qvDeviceSpace& space)
    : qvForwardModel(space, qvConnectSpace::LabSpace), curves(qvMonoFreshCurves()) {
    // Evaluate accepts one channel and nothing else, so a model on a wider space would refuse the
    // coordinates of its own space.
    if (space.GetNumChannels() != 1) {
        throw qvInvalidOperationException(
            "Multichannel device space passed to monochromatic forward model.\n", QV_HERE);
    }
}

qvMonochromaticForwardModel::qvMonochromaticForwardModel(const qvICCProfile& profile,
                                                         uint32_t intent)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace) {
    // The base starts without spaces; BuildFromProfile sets them from the header. Library
    // exceptions keep their type on the way out, while anything else, such as std::bad_alloc,
    // leaves as qvUnknownException.
    try {
        BuildFromProfile(profile, intent);
    } catch (const qvException&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

qvMonochromaticForwardModel::qvMonochromaticForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace),
      curves(qvMonoFreshCurves()) {
    // A virtual call inside a constructor runs this class's Load, not an override in a derived
    // class.
    Load(dictionary);
}

qvMonochromaticForwardModel::qvMonochromaticForwardModel(const qvMonochromaticForwardModel& other)
    : qvForwardModel(other), curves(other.curves) {}

qvMonochromaticForwardModel::~qvMonochromaticForwardModel() = default;

qvCountedPointer<qvForwardModel> qvMonochromaticForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvMonochromaticForwardModel(*this));
}

bool qvMonochromaticForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    if (device.GetNumChannels() != 1) return false;
    // The tint is passed on as it stands, without clamping, so values beyond the knots are left to
    // the interpolator.
    const double t = device[0];
    lab.L = curves[kLCurve].EvaluateDirect(t);
    lab.a = curves[kACurve].EvaluateDirect(t);
    lab.b = curves[kBCurve].EvaluateDirect(t);
    return true;
}

// Rebuilds one colour curve on an even grid over 0..1 so that it has the value target at tint 0.
// Up to the join point d a cubic Hermite section leads from target to the old curve; from d on the
// values are readings of the old curve. SetFromData calls it once per Lab component, each with its
// own knot lists.
void qvMonochromaticForwardModel::InsertCubicSection(std::vector<double>& x,
                                                     std::vector<double>& y, double target) {
    // A component that already starts at the target keeps its original knots, even when the other
    // two are rebuilt.
    if (y[0] == target) return;
    qv1DHermiteInterpolator f;
    f.SetNoOvershoot(false);
    f.SetKnots(x, y);
    // The join is the first knot, held within 0.0025..1. The lower limit matters when the first
    // tint is 0: the section then replaces the first 0.0025 of the curve, and the divisions by d
    // below stay defined.
    double d = x[0];
    if (d < 0.0025) d = 0.0025;
    if (d > 1.0) d = 1.0;
    const double yd = f.Evaluate(d);
    // Slope of the old curve just after the join, taken towards higher tints because no knot lies
    // below the first one. The section ends with this slope and so meets the curve without a kink.
    const double m1 = (f.Evaluate(d + 0.001) - yd) / 0.001;
    // The start slope is 5 percent steeper than the straight line to the join. With target 95, yd
    // 90 and d 0.1 the line falls by 50 per unit of tint, and m0 becomes -52.5.
    const double m0 = 1.05 * (yd - target) / d;
    std::vector<double> u(kMonoSectionKnots + 1);
    std::vector<double> v(kMonoSectionKnots + 1);
    for (uint32_t k = 0; k <= kMonoSectionKnots; ++k) {
        u[k] = static_cast<double>(k) / kMonoSectionKnots;
        if (u[k] >= d) {
            v[k] = f.Evaluate(u[k]);
        } else {
            // h runs from 0 to 1 over the section. The slopes are per unit of tint, hence their
            // factor d. At h = 0 the other three weights vanish and the knot is exactly target;
            // towards h = 1 the sum approaches yd.
            const double h = u[k] / d;
            const double h2 = h * h;
            const double h3 = h2 * h;
            v[k] = (2 * h3 - 3 * h2 + 1) * target + (h3 - 2 * h2 + h) * d * m0 +
                   (3 * h2 - 2 * h3) * yd + (h3 - h2) * d * m1;
        }
    }
    x.swap(u);
    y.swap(v);
}

// Everything is computed in local lists and fresh curves, so an exception raised on bad data
// leaves the held curves as they were.
void qvMonochromaticForwardModel::SetFromData(const qvLabTriple& white,
                                              const std::vector<qvDeviceCoord>& tints,
                                              const std::vector<qvLabTriple>& colours) {
    if (tints.empty() || colours.empty() || tints.size() != colours.size()) {
        throw qvInvalidOperationException("Invalid data sizes; must have equal knot x & y vectors",
                                          QV_HERE);
    }
    // The sort and the loops below read channel 0 without checking. Further channels are ignored.
    for (const qvDeviceCoord& d : tints) {
        if (d.GetNumChannels() < 1) {
            throw qvInvalidOperationException(
                "Invalid data sizes; must have equal knot x & y vectors", QV_HERE);
        }
    }
    // Stable order by tint: equal tints keep their input order.
    std::vector<size_t> order(tints.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tints[a][0] < tints[b][0]; });
    std::vector<double> t;
    std::vector<double> l, a, b;
    for (size_t i : order) {
        // Knots need increasing tints, so of several samples at one tint the first listed wins.
        // Tints 0, 0.5, 0.5 with L* 95, 60, 58 keep 95 and 60.
        if (!t.empty() && tints[i][0] == t.back()) continue;
        t.push_back(tints[i][0]);
        l.push_back(colours[i].L);
        a.push_back(colours[i].a);
        b.push_back(colours[i].b);
    }
    const size_t m = t.size();
    // s[j] is the sum of the straight Lab distances from the first sample to sample j. The colours
    // (95, 0, 0), (92, 4, 0) and (92, 4, 12) give 0, 5 and 17.
    std::vector<double> s(m, 0.0);
    for (size_t j = 1; j < m; ++j) {
        s[j] = s[j - 1] + std::sqrt((l[j] - l[j - 1]) * (l[j] - l[j - 1]) +
                                    (a[j] - a[j - 1]) * (a[j] - a[j - 1]) +
                                    (b[j] - b[j - 1]) * (b[j] - b[j - 1]));
    }
    const double length = s[m - 1];
    // Zero length occurs with a single distinct tint or with samples that are all one colour, and
    // could not be normalised below. The negated test also catches a NaN from the input.
    if (!(length > 0.0)) {
        throw qvDivideByZeroException(
            "Zero arc length encountered for monochromatic model space curve.", QV_HERE);
    }
    // Each component needs a tint list of its own, since InsertCubicSection may replace the knots
    // of one and leave those of another. The originals in t stay as measured for the two length
    // curves.
    std::vector<double> tl = t, ta = t, tb = t;
    const qvLabTriple& first = colours[0];
    // The comparison takes the first colour as listed. BuildFromProfile lists its samples from
    // tint 0 upwards, so there it is the colour at tint 0.
    if (white.L != first.L || white.a != first.a || white.b != first.b) {
        InsertCubicSection(tl, l, white.L);
        InsertCubicSection(ta, a, white.a);
        InsertCubicSection(tb, b, white.b);
    }
    std::vector<qv1DHermiteInterpolator> fresh = qvMonoFreshCurves();
    qvMonoSetCurve(fresh[kLCurve], tl, l);
    qvMonoSetCurve(fresh[kACurve], ta, a);
    qvMonoSetCurve(fresh[kBCurve], tb, b);
    // The length curves run over the measured samples; a start section inserted above adds nothing
    // to the length.
    qvMonoSetCurve(fresh[kArcLengthCurve], t, s);
    const double inverse = 1.0 / length;
    std::vector<double> normalised(m);
    // Fractions of the whole length become the knots of the inverse curve, with the tints as its
    // values. Lengths 0, 5 and 17 become 0, 0.294 and 1.
    for (size_t j = 0; j < m; ++j) normalised[j] = s[j] * inverse;
    qvMonoSetCurve(fresh[kDCForNormArcLenCurve], normalised, t);
    curves.swap(fresh);
    // Must follow the swap, because it evaluates the model and would otherwise see the old curves.
    UpdateMediaWhite();
}

bool qvMonochromaticForwardModel::DeviceCoordForNormArcLength(qvDeviceCoord& device,
                                                              double fraction) const {
    if (device.GetNumChannels() == 0) return false;
    // Keeps the reading inside the knots, which span 0..1. If the tints 0, 0.5 and 1 lie at the
    // fractions 0, 0.294 and 1, the fraction 0.294 gives tint 0.5.
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    device[0] = curves[kDCForNormArcLenCurve].EvaluateDirect(fraction);
    return true;
}

// Takes the lighter of no tint and full tint, judged by Y, so the result is right whether the
// channel darkens or lightens. With equal Y the full tint is taken.
void qvMonochromaticForwardModel::UpdateMediaWhite() {
    const uint32_t n = GetNumChannels();
    qvDeviceCoord zero(n);
    qvDeviceCoord one(n);
    for (uint32_t c = 0; c < n; ++c) one[c] = 1.0;
    qvXYZ atZero, atOne;
    EvaluateXYZ(zero, atZero);
    EvaluateXYZ(one, atOne);
    m_MediaWhite = atZero.y > atOne.y ? atZero : atOne;
}

qvCountedPointer<qv1DFunction> qvMonochromaticForwardModel::CurveFunctionFromTag(
    const qvICCProfile& profile, uint32_t signature) {
    qvICCConstTagPtr tag = profile.GetTag(signature);
    // The cast yields nullptr both for a null tag and for a tag of another type, so one test
    // covers the two cases.
    const auto* curve = dynamic_cast<const qvICCCurveFunctionTag*>(tag.Get());
    if (curve == nullptr) throw qvFormatException("Invalid curve tag in ICC profile", QV_HERE);
    return qvICCCurveFactory::CreateFunction(*curve);
}

// Checks the header, sets the spaces and whites, samples the tone curve, renders the samples for
// the intent and passes them to SetFromData. Members change before the later checks are made; the
// constructor is the caller, so a failure discards the whole object.
void qvMonochromaticForwardModel::BuildFromProfile(const qvICCProfile& profile, uint32_t intent) {
    const qvICCProfileHeader& header = profile.GetHeader();
    const uint32_t space = header.GetColorSpace();
    if (space != qvICCSignature("GRAY") && space != qvICCSignature("1CLR")) {
        throw qvArgumentInvalidException(
            "Incorrect ICC profile color space for monochromatic forward model generation", QV_HERE);
    }
    const uint32_t pcs = header.GetPCS();
    if (pcs != qvICCSignature("Lab ") && pcs != qvICCSignature("XYZ ")) {
        throw qvArgumentInvalidException("ICC profile PCS not recognized", QV_HERE);
    }
    curves = qvMonoFreshCurves();
    m_DeviceSpace = qvDeviceSpace::FromSignature(space);
    m_ConnectSpace = qvConnectSpace(pcs);
    // Must come before the first GetTag, as the casts below expect tags of their concrete types.
    // The argument true includes the text types, which the chart data at the end needs.
    qvMatrixTRCForwardModel::RegisterTagFactories(true);
    if (!profile.HasTag(qvICCSignature("kTRC"))) {
        throw qvFormatException("Required GrayTRC tag not found in ICC profile", QV_HERE);
    }
    qvICCXYZConverter converter;
    m_ConvertXYZLab.SetReferenceWhite(converter.FromFixedXYZ(header.GetIlluminant()));
    const qvXYZ reference = m_ConvertXYZLab.GetReferenceWhite();
    const uint32_t deviceClass = header.GetDeviceClass();
    // Scanner, display, printer and colour space profiles pass; other classes, such as device
    // links, are refused.
    if (deviceClass != qvICCSignature("scnr") && deviceClass != qvICCSignature("mntr") &&
        deviceClass != qvICCSignature("prtr") && deviceClass != qvICCSignature("spac")) {
        throw qvArgumentInvalidException("Not an ICC device profile", QV_HERE);
    }
    // Displays and colour spaces keep the reference as their media white. Scanners and printers
    // must carry a white point tag with exactly one entry.
    qvXYZ media = reference;
    if (deviceClass == qvICCSignature("scnr") || deviceClass == qvICCSignature("prtr")) {
        if (!profile.HasTag(qvICCSignature("wtpt"))) {
            throw qvFormatException("Required white point tag not found in ICC profile", QV_HERE);
        }
        qvICCConstTagPtr tag = profile.GetTag(qvICCSignature("wtpt"));
        const auto* xyz = dynamic_cast<const qvICCXYZArrayTag*>(tag.Get());
        if (xyz == nullptr || xyz->GetCount() != 1) {
            throw qvFormatException("Invalid white point tag in ICC profile", QV_HERE);
        }
        media = converter.FromFixedXYZ(xyz->GetXYZ(0));
    }
    m_MediaWhite = media;
    const qvCountedPointer<qv1DFunction> g = CurveFunctionFromTag(profile, qvICCSignature("kTRC"));
    std::vector<qvDeviceCoord> tints(kMonoProfileSamples, qvDeviceCoord(1));
    std::vector<double> v(kMonoProfileSamples);
    for (uint32_t i = 0; i < kMonoProfileSamples; ++i) {
        tints[i][0] = static_cast<double>(i) / (kMonoProfileSamples - 1);
        v[i] = g->Evaluate(tints[i][0]);
    }
    // A GrayTRC value is L* / 100 with a Lab PCS and the luminance relative to
    // the PCS white with an XYZ PCS; the colour is neutral.
    qvCIELabConvert relative(reference);
    // A value of 0.5 becomes L* 50 with a Lab PCS. With an XYZ PCS 0.18 becomes about 49.5,
    // because the luminance goes through the cube root of CIELAB.
    auto lightness = [&](double value) {
        if (pcs == qvICCSignature("Lab ")) return 100.0 * value;
        const qvXYZ xyz(value * reference.x, value * reference.y, value * reference.z);
        return relative.XYZtoLab(xyz).L;
    };
    std::vector<qvLabTriple> samples(kMonoProfileSamples);
    switch (intent) {
        case 0:
        case 2: {
            // Perceptual and saturation rendering stretch the curve to the full range: the value
            // at tint 0 goes to L* 100 and the value at tint 1 to L* 0. With 0.9 and 0.1 at the
            // ends, 0.5 lands on 50.
            const double first = v[0];
            const double last = v[kMonoProfileSamples - 1];
            if (first == last) {
                throw qvDivideByZeroException("Encountered zero L* range in GrayTRC curve.", QV_HERE);
            }
            for (uint32_t i = 0; i < kMonoProfileSamples; ++i) {
                samples[i] = {100.0 * (v[i] - last) / (first - last), 0.0, 0.0};
            }
            break;
        }
        case 1:
        case 3: {
            for (uint32_t i = 0; i < kMonoProfileSamples; ++i) samples[i] = {lightness(v[i]), 0.0, 0.0};
            if (intent == 3) {
                // Absolute colorimetric starts from the relative samples and moves them from the
                // reference white to the media white.
                qvRelativeToAbsoluteConnector connector(reference, media);
                const qvDeviceCoord none(0);
                for (qvLabTriple& lab : samples) {
                    qvLabTriple out;
                    connector.Convert(none, lab, out);
                    lab = out;
                }
            }
            break;
        }
        default:
            throw qvArgumentInvalidException("Invalid ICC rendering intent requested.", QV_HERE);
    }
    qvCIELabConvert onReference(reference);
    qvLabTriple white = onReference.XYZtoLab(media);
    // The start section pins tint 0 to the white, as for ink on paper. The
    // colorimetric intents give the profile's own colours: where tint 0 is
    // the dark end (a display's or scanner's grey, 0 = black), pinning it to
    // the white would turn black into white, so its own colour stays.
    if ((intent == 1 || intent == 3) && samples[0].L < samples[kMonoProfileSamples - 1].L) white = samples[0];
    // When white equals the first sample, SetFromData adds no start section. The call also
    // replaces the media white stored above by the lighter end of the finished curves.
    SetFromData(white, tints, samples);
    const uint32_t chartTags[2] = {qvICCSignature("targ"), qvICCSignature("CIED")};
    // The first of the two tags that is present ends the search, so the second is looked at only
    // when the first is absent.
    for (uint32_t signature : chartTags) {
        if (!profile.HasTag(signature)) continue;
        qvICCConstTagPtr tag = profile.GetTag(signature);
        const auto* text = dynamic_cast<const qvICCTextTag*>(tag.Get());
        if (text != nullptr) {
            // The text is copied into a string that the model shares by counted pointer,
            // independent of the tag held here.
            SetChartData(qvCountedPointer<std::string>(new std::string(text->GetString())));
        }
        break;
    }
}

void qvMonochromaticForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvForwardModel::Save(base);
    // The first failing status stops the additions that follow and is raised once at the end.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    for (uint32_t i = 0; i < kCurveCount && status == 0; ++i) {
        qvDictionary curve;
        curves[i].Save(curve);
        status = dictionary.AddDictionary(kMonoCurveKeys[i], curve);
    }
    if (status != 0) throw qvException(status, QV_HERE);
}

void qvMonochromaticForwardModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    qvForwardModel::Load(*base);
    // The loop below assigns by index and needs one slot per key.
    if (curves.size() != kCurveCount) curves = qvMonoFreshCurves();
    for (uint32_t i = 0; i < kCurveCount; ++i) {
        const qvDictionary* stored = nullptr;
        if (dictionary.GetDictionary(kMonoCurveKeys[i], stored) != 0 || stored == nullptr) {
            throw qvFileFormatException("", QV_HERE);
        }
        // Each stored curve is read into a temporary and checked before it takes its place in the
        // model.
        qv1DHermiteInterpolator curve;
        curve.Load(*stored);
        // A curve needs two knots and one y per x.
        if (curve.GetXArray().size() < 2 || curve.GetXArray().size() != curve.GetYArray().size()) {
            throw qvFileFormatException("", QV_HERE);
        }
        curves[i] = curve;
    }
}
