/*
 * Turns one tint into XYZ, Lab or opacity by mixing substrate and solid in linear XYZ.
 * Construction and Load follow the same order: the two end colours, then SetupGainCurve, then
 * SetupTintColors, which reads the paper, the solid and the gains. Evaluation sends the tint
 * through EffectiveTint and mixes with the result, adding a weighted deviation when tint colours
 * exist. Save writes the source lists, not the fitted curves, so a restored model fits them again.
 */
#include "ForwardModels/qvSpotForwardModel.h"

#include <algorithm>
#include <cmath>

#include "Connectors/qvLocalLabConvert.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvSpotForwardModel);

namespace {

// A list of doubles under the key, in either list form; null when absent.
const std::vector<double>* qvSpotList(const qvDictionary& dictionary, const char* key) {
    const std::vector<double>* list = nullptr;
    if (dictionary.GetDoubleList(key, list) != 0) return nullptr;
    return list;
}

// The first count tints of a list lie strictly between 0 and 1 and none
// repeats its predecessor: the deviations divide by t (1 - t) and the curves
// take no interval of zero width. Order is the curves' own check.
void qvSpotCheckTints(const std::vector<double>& tints, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const double t = tints[i];
        // The range test is negated so that a NaN tint is rejected too.
        if (!(t > 0.0 && t < 1.0)) {
            throw qvArgumentInvalidException("Spot tints must lie strictly between 0 and 1", QV_HERE);
        }
        if (i > 0 && t == tints[i - 1]) {
            throw qvArgumentInvalidException("Spot tints must not repeat", QV_HERE);
        }
    }
}

void qvSpotSetCurve(qv1DHermiteInterpolator& curve, const std::vector<double>& x,
                    const std::vector<double>& y) {
    // x includes knots added by the setup methods, which qvSpotCheckTints has not seen: a gain
    // tint of 0.5001 after one of 0.5 passes there and is caught here.
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i] == x[i - 1]) throw qvArgumentInvalidException("Spot tints must not repeat", QV_HERE);
    }
    curve.SetKnots(x, y);
    curve.SetNoOvershoot(true);
}

// The triples of a flat list, as many as fit whole.
std::vector<qvXYZ> qvSpotTriples(const std::vector<double>& flat) {
    std::vector<qvXYZ> triples;
    triples.reserve(flat.size() / 3);
    // Comparing i + 3 with the size avoids an unsigned subtraction that would wrap for lists
    // shorter than three.
    for (size_t i = 0; i + 3 <= flat.size(); i += 3) {
        triples.emplace_back(flat[i], flat[i + 1], flat[i + 2]);
    }
    return triples;
}

}  // namespace

qvSpotForwardModel::qvSpotForwardModel(const qvLabTriple& solidLab, const qvLabTriple& paperLab,
                                       const qvCountedPointer<qvDictionary>& options)
    : qvForwardModel(qvDeviceSpace(1), qvConnectSpace::LabSpace) {
    m_MediaWhite = qvLocalLabtoXYZ(m_ConvertXYZLab, paperLab);
    solidXYZ = qvLocalLabtoXYZ(m_ConvertXYZLab, solidLab);
    if (options.IsEmpty()) return;
    const qvDictionary& o = *options;
    const std::vector<double>* spotGainTints = qvSpotList(o, "SpotGainTints");
    const std::vector<double>* spotGains = qvSpotList(o, "SpotGains");
    if (spotGainTints != nullptr && spotGains != nullptr) {
        gainTints = *spotGainTints;
        gains = *spotGains;
        // As a restored model does, so that a saved model evaluates as this one.
        SetupGainCurve();
    }
    const std::vector<double>* labTints = qvSpotList(o, "SpotLabTints");
    const std::vector<double>* labs = qvSpotList(o, "SpotLabs");
    if (labTints != nullptr && labs != nullptr) {
        XYZTints = *labTints;
        const std::vector<qvXYZ> triples = qvSpotTriples(*labs);
        XYZs.reserve(triples.size());
        for (const qvXYZ& lab : triples) {
            XYZs.push_back(qvLocalLabtoXYZ(m_ConvertXYZLab, qvLabTriple{lab.x, lab.y, lab.z}));
        }
        // Runs after the gain setup, since RemapsLowTints compares the first gain with the first
        // colour tint.
        SetupTintColors();
    }
    if (o.GetDouble("SpotSolidOpacity", solidOpacity) != 0) solidOpacity = 0.0;
    if (o.GetString("SpotName", name) != 0) name.clear();
}

qvSpotForwardModel::qvSpotForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace) {
    qvSpotForwardModel::Load(dictionary);
}

qvSpotForwardModel::qvSpotForwardModel(const qvSpotForwardModel& other) = default;

qvSpotForwardModel::~qvSpotForwardModel() = default;

qvCountedPointer<qvForwardModel> qvSpotForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvSpotForwardModel(*this));
}

// Bends t into u, which still runs from 0 to 1, takes -u ln u, which is zero at both ends, and
// divides by its value at t = 0.5 to make the result there m. The bend a depends on m, so
// different gains differ in shape as well as height.
double qvSpotForwardModel::GainShape(double m, double t) {
    if (m == 0.0) return 0.0;
    const double a = (-10.691 * m + 3.0485) + 5.338 * m * m;
    auto F = [](double u) { return u == 0.0 ? 0.0 : -u * std::log(u); };
    // The values for a = 0, where the exponential form would be 0 / 0: u is t itself and the norm
    // is -0.5 ln 0.5.
    double u = t;
    double norm = 0.34657359027997264;
    if (a != 0.0) {
        const double scale = std::exp(a) - 1.0;
        u = (std::exp(a * t) - 1.0) / scale;
        norm = F((std::exp(a / 2.0) - 1.0) / scale);
    }
    return m * F(u) / norm;
}

// What the curve holds depends on hasMidGain, and EffectiveTint must read it the same way. Without
// a gain at 0.5 it is the effective tint itself, so a gain of 0.15 at 0.4 gives the knot (0.4,
// 0.55). With one it is the part of each gain that GainShape does not explain, zero at both ends.
void qvSpotForwardModel::SetupGainCurve() {
    gainCount = std::min(gainTints.size(), gains.size());
    qvSpotCheckTints(gainTints, gainCount);
    lowTintOffset = lowTintScale = lowTintRate = 0.0;
    hasMidGain = false;
    midGain = 0.0;
    for (uint64_t i = 0; i < gainCount; ++i) {
        if (gainTints[i] == 0.5) {
            hasMidGain = true;
            midGain = gains[i];
        }
    }
    std::vector<double> x{0.0};
    std::vector<double> y{0.0};
    for (uint64_t i = 0; i < gainCount; ++i) {
        const double t = gainTints[i];
        if (hasMidGain && t == 0.5) {
            // GainShape already gives the whole gain at 0.5, so nothing is left over there; the
            // second knot holds the curve at zero just above it as well.
            x.insert(x.end(), {0.5, 0.5001});
            y.insert(y.end(), {0.0, 0.0});
        } else {
            x.push_back(t);
            y.push_back(hasMidGain ? gains[i] - GainShape(midGain, t) : t + gains[i]);
        }
    }
    x.push_back(1.0);
    y.push_back(hasMidGain ? 0.0 : 1.0);
    qvSpotSetCurve(gainCurve, x, y);
}

// Stores each colour as its distance from the linear mix divided by t (1 - t), which EvaluateXYZ
// multiplies back. With paper Y 80, solid Y 20 and a measured 40 at 0.5, the mix is 50 and the
// stored value is (40 - 50) / 0.25 = -40.
void qvSpotForwardModel::SetupTintColors() {
    tintCount = std::min<uint64_t>(XYZTints.size(), XYZs.size());
    qvSpotCheckTints(XYZTints, tintCount);
    lowTintOffset = lowTintScale = lowTintRate = 0.0;
    if (RemapsLowTints()) {
        // Finds an exponential that meets the identity at x1 with slope 1 and also passes through
        // the first gain point. That requires b k = 1 - exp(-a k), solved by Newton steps from 1 /
        // b, which lies above the wanted root when the gain is positive. For x1 = 0.25 and a gain
        // of 0.05 at 0.1, a is 0.15, b is 0.1 and k falls from 10 to about 5.83, so 0.1 maps to
        // 0.15.
        const double x1 = XYZTints[0];
        const double a = x1 - gainTints[0];
        const double b = a - gains[0];
        double k = 1.0 / b;
        double e = std::exp(-a * k);
        for (int step = 0; step < 5; ++step) {
            k = k - (b * k - (1.0 - e)) / (b - a * e);
            e = std::exp(-a * k);
        }
        lowTintRate = k;
        lowTintScale = std::exp(-x1 * k) / k;
        lowTintOffset = x1 - 1.0 / k;
    }
    if (tintCount == 0) return;
    const size_t n = static_cast<size_t>(tintCount) + 2;
    std::vector<double> x(n);
    std::vector<double> d[3] = {std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    x[0] = 0.0;
    x[n - 1] = 1.0;
    const qvXYZ& P = m_MediaWhite;
    const qvXYZ& S = solidXYZ;
    for (size_t i = 0; i < tintCount; ++i) {
        const double t = XYZTints[i];
        const double w = t * (1.0 - t);
        x[i + 1] = t;
        d[0][i + 1] = (XYZs[i].x - (S.x * t + P.x * (1.0 - t))) / w;
        d[1][i + 1] = (XYZs[i].y - (S.y * t + P.y * (1.0 - t))) / w;
        d[2][i + 1] = (XYZs[i].z - (S.z * t + P.z * (1.0 - t))) / w;
    }
    qv1DHermiteInterpolator* curves[3] = {&tintDeviationX, &tintDeviationY, &tintDeviationZ};
    for (int c = 0; c < 3; ++c) {
        // At 0 and 1 the deviation has no weight and dividing by t (1 - t) is impossible, so the
        // end knots repeat their neighbours.
        d[c][0] = d[c][1];
        d[c][n - 1] = d[c][n - 2];
        qvSpotSetCurve(*curves[c], x, d[c]);
    }
}

// The count tests come first because they guard the [0] accesses; tintCount must therefore be set
// before this is called.
bool qvSpotForwardModel::RemapsLowTints() const {
    return gainCount > 0 && tintCount > 0 && gainTints[0] + gains[0] < XYZTints[0];
}

// Measured colours already contain the dot gain, so with them the tint passes unchanged, except
// below the first one, where the first gain steers the remap.
double qvSpotForwardModel::EffectiveTint(double t) const {
    if (tintCount > 0) {
        if (RemapsLowTints() && t < XYZTints[0]) {
            return lowTintScale * std::exp(lowTintRate * t) + lowTintOffset;
        }
        return t;
    }
    if (!hasMidGain) return gainCurve.Evaluate(t);
    const double s = t + GainShape(midGain, t) + gainCurve.Evaluate(t);
    // Tint and gain together can pass 1, as 0.9 with 0.12 would, and the mix weights must stay
    // within 0 to 1.
    return std::clamp(s, 0.0, 1.0);
}

// A coordinate without channels counts as tint 0, and the exact ends return the stored colours
// unmixed. Without tint colours, an effective tint of 0.55 between paper Y 80 and solid Y 20 gives
// 20 x 0.55 + 80 x 0.45 = 47.
bool qvSpotForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    const double t = device.GetNumChannels() > 0 ? device[0] : 0.0;
    if (t == 0.0) {
        xyz = m_MediaWhite;
        return true;
    }
    if (t == 1.0) {
        xyz = solidXYZ;
        return true;
    }
    const double s = EffectiveTint(t);
    const qvXYZ& P = m_MediaWhite;
    const qvXYZ& S = solidXYZ;
    if (tintCount > 0) {
        const double w = s * (1.0 - s);
        xyz = qvXYZ(tintDeviationX.Evaluate(s) * w + S.x * s + P.x * (1.0 - s),
                    tintDeviationY.Evaluate(s) * w + S.y * s + P.y * (1.0 - s),
                    tintDeviationZ.Evaluate(s) * w + S.z * s + P.z * (1.0 - s));
    } else {
        xyz = qvXYZ(S.x * s + P.x * (1.0 - s), S.y * s + P.y * (1.0 - s), S.z * s + P.z * (1.0 - s));
    }
    return true;
}

bool qvSpotForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    qvXYZ xyz;
    const bool ok = EvaluateXYZ(device, xyz);
    // Converted into a local result: a model may be evaluated on several threads.
    if (ok) lab = qvLocalXYZtoLab(m_ConvertXYZLab, xyz);
    return ok;
}

// Dot gain raises the opacity: an effective tint of 0.55 with a solid opacity of 0.8 gives 0.44.
// At or beyond the ends the tint is used as it is.
double qvSpotForwardModel::GetOpacity(const qvDeviceCoord& device) {
    const double t = device.GetNumChannels() > 0 ? device[0] : 0.0;
    if (t <= 0.0 || t >= 1.0) return t * solidOpacity;
    return EffectiveTint(t) * solidOpacity;
}

void qvSpotForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 1;
    // A missing id becomes 0 and is refused below, while a missing version counts as 1 and is
    // accepted.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 1;
    if (id != kClassCode || version != kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* solid = nullptr;
    double opacity = 0.0;
    std::string text;
    // These are read into locals, so a missing entry throws before any member changes.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("solidXYZ", solid) != 0 || solid == nullptr ||
        dictionary.GetDouble("solidOpacity", opacity) != 0 || dictionary.GetString("name", text) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    qvForwardModel::Load(*base);
    // The model reads one tint.
    if (GetNumChannels() != 1) throw qvFileFormatException("", QV_HERE);
    solidXYZ.Load(*solid);
    solidOpacity = opacity;
    name = text;
    // Absent lists skip the setup that would set these counts, so values from an earlier state
    // must be cleared here.
    gainCount = 0;
    tintCount = 0;
    const std::vector<double>* savedGainTints = qvSpotList(dictionary, "gainTints");
    const std::vector<double>* savedGains = qvSpotList(dictionary, "gains");
    if (savedGainTints != nullptr && savedGains != nullptr) {
        gainTints = *savedGainTints;
        gains = *savedGains;
        SetupGainCurve();
    }
    const std::vector<double>* savedTints = qvSpotList(dictionary, "XYZTints");
    const std::vector<double>* savedXYZs = qvSpotList(dictionary, "XYZs");
    if (savedTints != nullptr && savedXYZs != nullptr) {
        XYZTints = *savedTints;
        XYZs = qvSpotTriples(*savedXYZs);
        SetupTintColors();
    }
}

// Triples are written up to tintCount while the other lists go out whole; Load pairs them by the
// shorter length again. The first add that fails stops the rest, and its status is thrown.
void qvSpotForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvForwardModel::Save(base);
    qvDictionary solid;
    solidXYZ.Save(solid);
    std::vector<double> flat;
    flat.reserve(static_cast<size_t>(tintCount) * 3);
    for (uint64_t i = 0; i < tintCount; ++i) flat.insert(flat.end(), {XYZs[i].x, XYZs[i].y, XYZs[i].z});
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("solidXYZ", solid);
    if (status == 0) status = dictionary.AddDouble("solidOpacity", solidOpacity, true);
    if (status == 0) status = dictionary.AddDoubleList("XYZTints", XYZTints, true);
    if (status == 0) status = dictionary.AddDoubleList("XYZs", flat, true);
    if (status == 0) status = dictionary.AddDoubleList("gainTints", gainTints, true);
    if (status == 0) status = dictionary.AddDoubleList("gains", gains, true);
    if (status == 0) status = dictionary.AddString("name", name);
    if (status != 0) throw qvException(status, QV_HERE);
}
