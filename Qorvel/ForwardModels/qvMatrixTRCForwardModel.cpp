/*
 * Turns RGB device values into Lab by running three channels through tone curves, a 3x3 colorant
 * matrix to XYZ, and the base class's white-relative Lab conversion. SetColorants, fed by the
 * profile constructor, and Load fill the matrix and curves and raise the initialized flag that
 * EvaluateXYZ and PrepareBytes test. Evaluate handles one colour, while EvaluateMany works in
 * groups of sixteen. EvaluateManyBytes replaces the curves with tables for 8-bit input, so
 * PrepareBytes must have succeeded first, and must run again after the curves change. Both paths
 * share one matrix routine and one group conversion to Lab.
 */
#include "ForwardModels/qvMatrixTRCForwardModel.h"

#include "ColorSpaces/qvColorPersistence.h"
#include "ColorSpaces/qvLabCurve.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCNumbers.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DFunctionFactory.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

QV_REGISTER_FORWARD_MODEL(qvMatrixTRCForwardModel);

// The bool exists so that its initialiser runs the lambda during static initialisation, which puts
// the profile constructor in the factory under kClassCode. The constructor returns a raw pointer
// from new, so ownership passes to the caller.
static const bool qvMatrixTRCForwardModelProfileRegistered = [] {
    qvForwardModelFactory::RegisterProfileConstructor(
        qvMatrixTRCForwardModel::kClassCode,
        [](const qvICCProfile& profile, uint32_t intent) -> qvForwardModel* {
            return new qvMatrixTRCForwardModel(profile, intent);
        });
    return true;
}();

// The colorant matrix applied to linear R, G, B, each row summed in one
// fixed order, so that every evaluation path gives the same bits.
static inline qvXYZ qvMatrixTRCForwardModelApply(const double* m, double r, double g, double b) {
    // m is row-major, the layout SetColorants writes: m[0], m[1] and m[2] weigh r, g and b into X,
    // the next three into Y and the last three into Z.
    double x = 0.0;
    x += m[0] * r;
    x += m[1] * g;
    x += m[2] * b;
    double y = 0.0;
    y += m[3] * r;
    y += m[4] * g;
    y += m[5] * b;
    double z = 0.0;
    z += m[6] * r;
    z += m[7] * g;
    z += m[8] * b;
    return qvXYZ(x, y, z);
}

// Starts with a zero matrix and one linear interpolator shared by all three channels. As
// initialized is false, evaluation returns false until SetColorants or Load has completed.
qvMatrixTRCForwardModel::qvMatrixTRCForwardModel()
    : qvForwardModel(qvDeviceSpace::RGBSpace, qvConnectSpace::XYZSpace),
      initialized(false),
      isScaledToMediaWhite(false),
      renderingIntent(kNoIntent),
      matrix(9, 0.0) {
    const qvCountedPointer<qv1DFunction> identity(new qv1DLinearInterpolator());
    curves.assign(3, identity);
}

// Accepts RGB profiles of three device classes and hands their colorants, curves and whites to
// SetColorants. A missing or malformed required tag throws, so no half-built model results.
qvMatrixTRCForwardModel::qvMatrixTRCForwardModel(const qvICCProfile& profile, uint32_t intent)
    : qvForwardModel(qvDeviceSpace::RGBSpace, qvConnectSpace::XYZSpace),
      initialized(false),
      isScaledToMediaWhite(false),
      renderingIntent(kNoIntent),
      matrix(9, 0.0) {
    const qvICCProfileHeader& header = profile.GetHeader();
    if (header.GetColorSpace() != qvICCSignature("RGB ")) {
        throw qvArgumentInvalidException("Not an ICC Matrix/TRC profile", QV_HERE);
    }
    try {
        // The tag types are registered before the first GetTag call, because the readers below
        // depend on getting those concrete types from their casts.
        RegisterTagFactories(true);
        const uint32_t deviceClass = header.GetDeviceClass();
        if (deviceClass != qvICCSignature("mntr") && deviceClass != qvICCSignature("scnr") &&
            deviceClass != qvICCSignature("spac")) {
            throw qvArgumentInvalidException("Not an supported ICC profile", QV_HERE);
        }
        qvICCXYZConverter converter;
        const qvXYZ illuminant = converter.FromFixedXYZ(header.GetIlluminant());
        m_ConvertXYZLab.SetReferenceWhite(illuminant);
        const qvXYZ reference = m_ConvertXYZLab.GetReferenceWhite();
        renderingIntent = intent;
        qvXYZ media = reference;
        // The media white differs from the illuminant only for ICC-absolute intent (3) on a
        // profile that is not a display profile. In that case 'wtpt' becomes a required tag;
        // otherwise it is not read.
        if (deviceClass != qvICCSignature("mntr") && intent == 3) {
            media = ReadXYZTag(profile, qvICCSignature("wtpt"));
        }
        m_MediaWhite = media;
        const qvXYZ red = ReadXYZTag(profile, qvICCSignature("rXYZ"));
        const qvXYZ green = ReadXYZTag(profile, qvICCSignature("gXYZ"));
        const qvXYZ blue = ReadXYZTag(profile, qvICCSignature("bXYZ"));
        const qvCountedPointer<qv1DFunction> redCurve = ReadCurveTag(profile, qvICCSignature("rTRC"));
        const qvCountedPointer<qv1DFunction> greenCurve =
            ReadCurveTag(profile, qvICCSignature("gTRC"));
        const qvCountedPointer<qv1DFunction> blueCurve =
            ReadCurveTag(profile, qvICCSignature("bTRC"));
        // The final false scales the matrix to the reference white. The media white is merely
        // stored, even for intent 3.
        SetColorants(reference, media, red, redCurve, green, greenCurve, blue, blueCurve, false);

        const uint32_t chartTags[2] = {qvICCSignature("targ"), qvICCSignature("CIED")};
        for (uint32_t signature : chartTags) {
            if (!profile.HasTag(signature)) continue;
            qvICCConstTagPtr tag = profile.GetTag(signature);
            const auto* text = dynamic_cast<const qvICCTextTag*>(tag.Get());
            if (text != nullptr) {
                SetChartData(qvCountedPointer<std::string>(new std::string(text->GetString())));
            }
            // The first of the two tags that is present ends the search, even if it is not a text
            // tag; then no chart data is set.
            break;
        }
    } catch (const qvException&) {
        // The library's own exceptions pass through with their type and message intact; anything
        // else, such as a failed allocation, becomes qvUnknownException.
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

// Clones the curves rather than sharing them, so the copy evaluates function objects of its own.
// The byte tables are not copied here: call PrepareBytes on the copy before EvaluateManyBytes.
qvMatrixTRCForwardModel::qvMatrixTRCForwardModel(const qvMatrixTRCForwardModel& other)
    : qvForwardModel(other),
      initialized(other.initialized),
      isScaledToMediaWhite(other.isScaledToMediaWhite),
      renderingIntent(other.renderingIntent),
      matrix(other.matrix) {
    curves.reserve(other.curves.size());
    for (const auto& curve : other.curves) {
        if (curve.IsEmpty()) throw qvNullPointerException(QV_HERE);
        curves.push_back(qvICCCurveFactory::CloneFunction(*curve));
    }
}

qvMatrixTRCForwardModel::qvMatrixTRCForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::RGBSpace, qvConnectSpace::XYZSpace),
      initialized(false),
      isScaledToMediaWhite(false),
      renderingIntent(kNoIntent) {
    // The qualified name fixes which Load runs, as virtual dispatch in a constructor would not
    // reach a derived class anyway. The matrix stays empty until Load fills it.
    qvMatrixTRCForwardModel::Load(dictionary);
}

qvMatrixTRCForwardModel::~qvMatrixTRCForwardModel() = default;

void qvMatrixTRCForwardModel::RegisterTagFactories(bool withText) {
    const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
    registry->Register(qvICCTagFactoryClass<qvICCCurveTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCParametricCurveTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCXYZArrayTag>::GetInstance());
    if (withText) registry->Register(qvICCTagFactoryClass<qvICCTextTag>::GetInstance());
}

qvXYZ qvMatrixTRCForwardModel::ReadXYZTag(const qvICCProfile& profile, uint32_t signature) {
    if (!profile.HasTag(signature)) {
        throw qvFormatException("Required tag not found in ICC profile", QV_HERE);
    }
    qvICCConstTagPtr tag = profile.GetTag(signature);
    const auto* xyz = dynamic_cast<const qvICCXYZArrayTag*>(tag.Get());
    // A tag of another type and an XYZ array with zero or several entries are both refused, so
    // entry 0 is known to exist below.
    if (xyz == nullptr || xyz->GetCount() != 1) {
        throw qvFormatException("Invalid colorant tag in ICC profile", QV_HERE);
    }
    qvICCXYZConverter converter;
    return converter.FromFixedXYZ(xyz->GetXYZ(0));
}

qvCountedPointer<qv1DFunction> qvMatrixTRCForwardModel::ReadCurveTag(const qvICCProfile& profile,
                                                                     uint32_t signature) {
    if (!profile.HasTag(signature)) {
        throw qvFormatException("Required tag not found in ICC profile", QV_HERE);
    }
    qvICCConstTagPtr tag = profile.GetTag(signature);
    // The cast is to the interface CreateFunction takes, so this code need not know which concrete
    // curve type the profile holds.
    const auto* curve = dynamic_cast<const qvICCCurveFunctionTag*>(tag.Get());
    if (curve == nullptr) throw qvFormatException("Invalid curve tag in ICC profile", QV_HERE);
    return qvICCCurveFactory::CreateFunction(*curve);
}

qvCountedPointer<qvForwardModel> qvMatrixTRCForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvMatrixTRCForwardModel(*this));
}

void qvMatrixTRCForwardModel::SetColorants(const qvXYZ& referenceWhite, const qvXYZ& mediaWhite,
                                           const qvXYZ& red,
                                           const qvCountedPointer<qv1DFunction>& redCurve,
                                           const qvXYZ& green,
                                           const qvCountedPointer<qv1DFunction>& greenCurve,
                                           const qvXYZ& blue,
                                           const qvCountedPointer<qv1DFunction>& blueCurve,
                                           bool scaleToMediaWhite) {
    // Cleared before any check, so a throw below leaves a model that refuses to evaluate instead
    // of one mixing old and new data.
    initialized = false;
    curves.clear();
    m_ConvertXYZLab.SetReferenceWhite(referenceWhite);
    m_MediaWhite = mediaWhite;
    const double sX = red.x + green.x + blue.x;
    const double sY = red.y + green.y + blue.y;
    const double sZ = red.z + green.z + blue.z;
    // The row sums are divisors below, so an exact zero in any of them must stop here.
    if (sX == 0.0 || sY == 0.0 || sZ == 0.0) {
        throw qvDivideByZeroException("Bad matrix in ICC profile", QV_HERE);
    }
    if (redCurve.IsEmpty() || greenCurve.IsEmpty() || blueCurve.IsEmpty()) {
        throw qvArgumentNullException(QV_HERE);
    }
    isScaledToMediaWhite = scaleToMediaWhite;
    // Each matrix row is scaled so that it sums to the chosen white, which makes linear RGB (1, 1,
    // 1) land on that white. For X colorants 0.4, 0.3 and 0.1 with a white X of 0.96, kX is 0.96 /
    // 0.8 = 1.2 and the row becomes 0.48, 0.36, 0.12.
    const qvXYZ w = scaleToMediaWhite ? m_MediaWhite : m_ConvertXYZLab.GetReferenceWhite();
    const double kX = w.x / sX;
    const double kY = w.y / sY;
    const double kZ = w.z / sZ;
    matrix.assign({red.x * kX, green.x * kX, blue.x * kX, red.y * kY, green.y * kY, blue.y * kY,
                   red.z * kZ, green.z * kZ, blue.z * kZ});
    curves.push_back(redCurve);
    curves.push_back(greenCurve);
    curves.push_back(blueCurve);
    initialized = true;
}

// Sets xyz to zero before the checks, so a caller that ignores a false result still reads a
// defined value. Channels beyond the third are ignored.
bool qvMatrixTRCForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    xyz = qvXYZ(0.0, 0.0, 0.0);
    if (!initialized || curves.size() != 3 || matrix.size() != 9 || device.GetNumChannels() < 3) {
        return false;
    }
    double linear[3];
    for (int c = 0; c < 3; ++c) {
        const qv1DFunction* curve = curves[c].Get();
        if (curve == nullptr) return false;
        // An evaluator is attached again only when it does not already serve this curve, which
        // spares repeated calls the setup. This changes the model's state, so calls on one model
        // must not overlap across threads.
        if (!trcEvaluators[c].Serves(curve)) trcEvaluators[c].Attach(curve);
        linear[c] = trcEvaluators[c].Evaluate(device[c]);
    }
    const double r = linear[0];
    const double g = linear[1];
    const double b = linear[2];
    xyz = qvMatrixTRCForwardModelApply(matrix.data(), r, g, b);
    return true;
}

bool qvMatrixTRCForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    qvXYZ xyz;
    const bool ok = EvaluateXYZ(device, xyz);
    // lab is written even on failure, from the zero XYZ; the return value alone tells the two
    // cases apart.
    lab = qvTRCXYZtoLab(m_ConvertXYZLab, xyz);
    return ok;
}

// n must not exceed 16, the number of colours the local buffer f can hold; both callers pass
// groups of at most that size.
void qvMatrixTRCForwardModel::LabOfMany(const qvXYZ* xyz, uint32_t n, qvLabTriple* labs) {
    // The converter's XYZ to Lab, written out so that the group's cube roots
    // run side by side: the same operations in the same order.
    if (!m_ConvertXYZLab.GetVisualCorrection().IsEmpty()) {
        for (uint32_t i = 0; i < n; ++i) labs[i] = qvTRCXYZtoLab(m_ConvertXYZLab, xyz[i]);
        return;
    }
    // Brings XYZ to a scale where Y runs to 100 before dividing by the white: a Y scale of 1 gives
    // s = 100, a Y scale of 100 gives s = 1.
    const double s = 100.0 / m_ConvertXYZLab.GetYscale();
    const qvXYZ& inv = m_ConvertXYZLab.GetInvReferenceWhite();
    double f[3 * 16];
    for (uint32_t i = 0; i < n; ++i) {
        f[3 * i] = qvLabCurve::Forward(xyz[i].x * s * inv.x);
        f[3 * i + 1] = qvLabCurve::Forward(xyz[i].y * s * inv.y);
        f[3 * i + 2] = qvLabCurve::Forward(xyz[i].z * s * inv.z);
    }
    for (uint32_t i = 0; i < n; ++i) {
        qvLabTriple& lab = labs[i];
        // Exact black gets Lab zero directly, since the general formula could leave a tiny
        // rounding residue in L.
        if (xyz[i].x == 0.0 && xyz[i].y == 0.0 && xyz[i].z == 0.0) {
            lab = qvLabTriple{0.0, 0.0, 0.0};
            continue;
        }
        // With fx = 0.6, fy = 0.5 and fz = 0.4, L is 58 - 16 = 42, a is 50 and b is 20.
        const double fx = f[3 * i], fy = f[3 * i + 1], fz = f[3 * i + 2];
        lab.L = 116.0 * fy - 16.0;
        lab.a = (fx - fy) * 500.0;
        lab.b = (fy - fz) * 200.0;
    }
}

void qvMatrixTRCForwardModel::EvaluateMany(const qvDeviceCoord* devices, uint32_t count, qvLabTriple* labs) {
    constexpr uint32_t kGroup = 16;
    qvXYZ xyz[kGroup];
    for (uint32_t first = 0; first < count; first += kGroup) {
        // The last group takes what remains: a count of 40 runs as 16, 16 and 8, and a count of 0
        // writes nothing.
        const uint32_t n = count - first < kGroup ? count - first : kGroup;
        // The result flag is dropped, so a colour that cannot be evaluated enters the conversion
        // as zero XYZ and the rest of the batch carries on.
        for (uint32_t i = 0; i < n; ++i) EvaluateXYZ(devices[first + i], xyz[i]);
        LabOfMany(xyz, n, labs + first);
    }
}

// Tabulates each curve at the 256 byte values, so that EvaluateManyBytes needs no curve
// evaluation. The tables are a snapshot: SetColorants and Load do not refresh them. On false they
// must not be used.
bool qvMatrixTRCForwardModel::PrepareBytes() {
    if (!initialized || curves.size() != 3 || matrix.size() != 9) return false;
    for (int c = 0; c < 3; ++c) {
        const qv1DFunction* curve = curves[c].Get();
        if (curve == nullptr) return false;
        if (!trcEvaluators[c].Serves(curve)) trcEvaluators[c].Attach(curve);
        // Byte k stands for the device value k / 255, so 0 maps to 0.0, 51 to 0.2 and 255 to 1.0.
        for (int k = 0; k < 256; ++k) byteLinear[c][k] = trcEvaluators[c].Evaluate(static_cast<double>(k) / 255.0);
    }
    return true;
}

// Performs no checks of its own and relies on an earlier successful PrepareBytes. Each pointer in
// colours must lead to at least three bytes, in the order R, G, B.
void qvMatrixTRCForwardModel::EvaluateManyBytes(const uint8_t* const* colours, uint32_t count, qvLabTriple* labs) {
    constexpr uint32_t kGroup = 16;
    qvXYZ xyz[kGroup];
    const double* m = matrix.data();
    for (uint32_t first = 0; first < count; first += kGroup) {
        const uint32_t n = count - first < kGroup ? count - first : kGroup;
        for (uint32_t i = 0; i < n; ++i) {
            // The same sums as EvaluateXYZ.
            const uint8_t* colour = colours[first + i];
            const double r = byteLinear[0][colour[0]];
            const double g = byteLinear[1][colour[1]];
            const double b = byteLinear[2][colour[2]];
            xyz[i] = qvMatrixTRCForwardModelApply(m, r, g, b);
        }
        LabOfMany(xyz, n, labs + first);
    }
}

void qvMatrixTRCForwardModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    int32_t storedInitialized = 0;
    int32_t intent = 0;
    const std::vector<double>* storedMatrix = nullptr;
    uint32_t count = 0;
    // These entries are all required, and a nonzero status means the lookup failed. Nothing in the
    // model has changed yet if one is absent.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetSInt32("initialized", storedInitialized) != 0 ||
        dictionary.GetSInt32("renderingIntent", intent) != 0 ||
        dictionary.GetDoubleList("matrix", storedMatrix) != 0 || storedMatrix == nullptr ||
        dictionary.GetUInt32("curveCount", count) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    // The model is defined for three curves and nine matrix values only.
    if (count != 3 || storedMatrix->size() != 9) throw qvFileFormatException("", QV_HERE);
    qvForwardModel::Load(*base);
    renderingIntent = static_cast<uint32_t>(intent);
    // Taken from the dictionary before the curves are read, which is why both failure paths in the
    // loop must reset it: a partial curve list must not pass as a ready model.
    initialized = storedInitialized != 0;
    matrix = *storedMatrix;
    curves.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const qvDictionary* curve = nullptr;
        if (dictionary.GetDictionary(qvFormatString("curve%d", static_cast<int>(i)), curve) != 0 ||
            curve == nullptr) {
            initialized = false;
            throw qvFileFormatException(qvFormatString("COULDN'T GET curve%d of %d",
                                                       static_cast<int>(i),
                                                       static_cast<int>(count)),
                                        QV_HERE);
        }
        try {
            curves.push_back(qv1DFunctionFactory::CreateFromDictionary(*curve));
        } catch (...) {
            initialized = false;
            throw;
        }
    }
    int32_t scaled = 0;
    // This entry is optional: when it is absent, or holds anything but 1, the flag becomes false.
    isScaledToMediaWhite =
        dictionary.GetSInt32("isScaledToMediaWhite", scaled) == 0 && scaled == 1;
}

void qvMatrixTRCForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvForwardModel::Save(base);
    // Each add runs only while the status is still 0, so the first failure is kept and thrown once
    // after the chain.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddSInt32("initialized", initialized ? 1 : 0);
    if (status == 0) {
        status = dictionary.AddSInt32("isScaledToMediaWhite", isScaledToMediaWhite ? 1 : 0);
    }
    if (status == 0) {
        status = dictionary.AddSInt32("renderingIntent", static_cast<int32_t>(renderingIntent));
    }
    if (status == 0) status = dictionary.AddDoubleList("matrix", matrix, true);
    if (status == 0) {
        // A model whose SetColorants call threw has no curves and stores a count of 0, which Load
        // then refuses because it requires 3.
        status = dictionary.AddUInt32("curveCount", static_cast<uint32_t>(curves.size()));
    }
    if (status != 0) throw qvException(status, QV_HERE);
    for (size_t i = 0; i < curves.size(); ++i) {
        // A null curve throws after the earlier entries have been added, so the caller should
        // discard the dictionary when Save fails.
        if (curves[i].IsEmpty()) throw qvArgumentNullException(QV_HERE);
        qvDictionary curve;
        curves[i]->Save(curve);
        status = dictionary.AddDictionary(qvFormatString("curve%d", static_cast<int>(i)), curve);
        if (status != 0) throw qvException(status, QV_HERE);
    }
}
