/*
 * Predicts the reflectance of overprinted inks from the built-in paper and solid spectra.
 * SetSpectra turns surface reflectances into the paper term m_Rp and one absorption spectrum per
 * ink in m_Ks; EvaluateSpectrum weights those by the device values, sums them and converts the sum
 * back to a reflectance. Both directions use the same surface term made from k1 and k2, so a
 * change to one formula needs the matching change in the other. Entries of m_Ks stand in device
 * channel order. Save and Load carry the derived spectra themselves, so a restored model does not
 * pass through SetSpectra.
 */
#include "ForwardModels/qvTestModel.h"

#include <cmath>

#include "ColorSpaces/qvColorPersistence.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

QV_REGISTER_FORWARD_MODEL(qvTestModel);
QV_REGISTER_SUBCHANNEL_MODEL(qvTestModel);

namespace {

// Reflectance factors at 380, 390, ... 730 nm.
const double qvTestModelPaper[36] = {
      0.65501, 0.67298, 0.70892, 0.74487, 0.81675, 0.86215, 0.87144, 0.87393, 0.87602, 0.87648,
      0.87522, 0.87363, 0.86907, 0.86484, 0.86091, 0.85548, 0.85392, 0.85336, 0.84953, 0.85169,
      0.8544, 0.85972, 0.86143, 0.86124, 0.86213, 0.86658, 0.87566, 0.88441, 0.89169, 0.89143,
      0.88861, 0.88742, 0.88891, 0.89296, 0.89568, 0.90043,};

// Solid inks of Cyan, Magenta, Yellow, Black, Red, Green, Blue, Orange and
// Violet (Purple prints as Violet).
const double qvTestModelSolids[9][36] = {
    {
      0.30377, 0.32263, 0.36037, 0.3981, 0.47353, 0.54083, 0.61403, 0.67147, 0.69573, 0.70333,
      0.6957, 0.6729, 0.63337, 0.57623, 0.49963, 0.4088, 0.31563, 0.22327, 0.14027, 0.08763,
      0.06343, 0.05263, 0.0444, 0.03923, 0.0398, 0.0447, 0.05263, 0.06487, 0.07867, 0.08427,
      0.07743, 0.06857, 0.06087, 0.05803, 0.06637, 0.08907,},
    // Magenta
    {
      0.35, 0.32, 0.29, 0.26, 0.23, 0.2, 0.05, 0.05001, 0.05002, 0.05004, 0.05008, 0.05019,
      0.05044, 0.05102, 0.05234, 0.05535, 0.06221, 0.07756, 0.11069, 0.1771, 0.29235, 0.45,
      0.60765, 0.7229, 0.78931, 0.82244, 0.83779, 0.84465, 0.84766, 0.84898, 0.84956, 0.84981,
      0.84992, 0.84996, 0.84998, 0.84999,},
    // Yellow
    {
      0.04001, 0.04001, 0.04004, 0.0401, 0.04027, 0.04075, 0.04203, 0.04549, 0.05475, 0.07889,
      0.13775, 0.26053, 0.45, 0.63947, 0.76225, 0.82111, 0.84525, 0.85451, 0.85797, 0.85925,
      0.85973, 0.8599, 0.85996, 0.85999, 0.85999, 0.86, 0.86, 0.86, 0.86, 0.86, 0.86, 0.86,
      0.86, 0.86, 0.86, 0.86,},
    // Black
    {
      0.0057, 0.0061, 0.0065, 0.0069, 0.0073, 0.0077, 0.0081, 0.0085, 0.0089, 0.0093, 0.0097,
      0.0101, 0.0105, 0.0109, 0.0113, 0.0117, 0.0121, 0.0125, 0.0129, 0.0133, 0.0137, 0.0141,
      0.0145, 0.0149, 0.0153, 0.0157, 0.0161, 0.0165, 0.0169, 0.0173, 0.0177, 0.0181, 0.0185,
      0.0189, 0.0193, 0.0197,},
    // Red
    {
      0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03001, 0.03002, 0.03006,
      0.03016, 0.03045, 0.03122, 0.0333, 0.0389, 0.05374, 0.09145, 0.17776, 0.33581, 0.53419,
      0.69224, 0.77855, 0.81626, 0.8311, 0.8367, 0.83878, 0.83955, 0.83984, 0.83994, 0.83998,
      0.83999, 0.84, 0.84,},
    // Green
    {
      0.04, 0.04001, 0.04005, 0.04021, 0.04079, 0.0426, 0.04751, 0.05918, 0.08321, 0.12594,
      0.19083, 0.27361, 0.35931, 0.42516, 0.45, 0.42516, 0.35931, 0.27361, 0.19083, 0.12594,
      0.08321, 0.05918, 0.04751, 0.0426, 0.04079, 0.04021, 0.04005, 0.04001, 0.04, 0.04, 0.04,
      0.04, 0.04, 0.04, 0.04, 0.04,},
    // Blue
    {
      0.06291, 0.09253, 0.13766, 0.1979, 0.26724, 0.33368, 0.38217, 0.4, 0.38217, 0.33368,
      0.26724, 0.1979, 0.13766, 0.09253, 0.06291, 0.04569, 0.03678, 0.03265, 0.03094, 0.0303,
      0.03009, 0.03002, 0.03001, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03,
      0.03, 0.03, 0.03,},
    // Orange
    {
      0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03001, 0.03002, 0.03006, 0.03017, 0.03045,
      0.03123, 0.03334, 0.03901, 0.05404, 0.0922, 0.17959, 0.33958, 0.54042, 0.70041, 0.7878,
      0.82596, 0.84099, 0.84666, 0.84877, 0.84955, 0.84983, 0.84994, 0.84998, 0.84999, 0.85,
      0.85, 0.85, 0.85, 0.85,},
    // Violet
    {
      0.17876, 0.24942, 0.32258, 0.37879, 0.4, 0.37879, 0.32258, 0.24942, 0.17876, 0.12337,
      0.08689, 0.06638, 0.05642, 0.05224, 0.05072, 0.05028, 0.05023, 0.05037, 0.0507, 0.05136,
      0.05264, 0.05512, 0.05989, 0.06894, 0.08573, 0.11556, 0.16473, 0.23658, 0.325, 0.41342,
      0.48527, 0.53444, 0.56427, 0.58106, 0.59011, 0.59488,},
};

}  // namespace

// The spectrum is built on the first call and lives until the program ends, so callers may keep
// the reference.
const qvStdSpectrum& qvTestModel::PaperSpectrum() {
    static const qvStdSpectrum paper(qvTestModelPaper);
    return paper;
}

// On false the caller's spectrum is left as it was.
bool qvTestModel::SolidSpectrum(qvColorant colorant, qvStdSpectrum& solid) {
    if (colorant < qvColorantCyan || colorant > qvColorantPurple) return false;
    // Table rows follow the colorant values less two. Purple is sent to row 8, the Violet row, so
    // the table needs no row of its own for it.
    const int row = colorant == qvColorantPurple ? 8 : static_cast<int>(colorant) - 2;
    solid = qvStdSpectrum(qvTestModelSolids[row]);
    return true;
}

// The device space starts as NoneSpace and is set once the colorants have passed the checks. The
// gamma set here stays in force, because SetSpectra replaces k1 and k2 but not m_Gamma.
qvTestModel::qvTestModel(const std::vector<qvColorant>& colorants)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace),
      m_Gamma(1.75),
      m_K1(0.04),
      m_K2(0.6) {
    std::vector<qvStdSpectrum> solids;
    for (size_t i = 0; i < colorants.size(); ++i) {
        // Compares with the colorants already accepted, so {Cyan, Black, Cyan} raises at the third
        // entry.
        for (size_t j = 0; j < i; ++j) {
            if (colorants[j] == colorants[i]) {
                throw qvArgumentInvalidException("Colorant named twice", QV_HERE);
            }
        }
        qvStdSpectrum solid;
        if (!SolidSpectrum(colorants[i], solid)) {
            throw qvArgumentInvalidException("No built-in spectrum for the colorant", QV_HERE);
        }
        // Pushed in the order of the colorants, which makes solids[i] the ink of device channel i.
        solids.push_back(solid);
    }
    m_DeviceSpace = qvDeviceSpace(colorants);
    SetSpectra(PaperSpectrum(), solids, 0.04, 0.6);
}

// m_Absorption is not copied: it is scratch that EvaluateSpectrum starts afresh on each call.
qvTestModel::qvTestModel(const qvTestModel& other)
    : qvForwardModel(other),
      qvSpectralForwardModel(other),
      m_Gamma(other.m_Gamma),
      m_Rp(other.m_Rp),
      m_Ks(other.m_Ks),
      m_K1(other.m_K1),
      m_K2(other.m_K2) {}

// Restricts the model to the channels flagged in keep. The base class reduces the device space
// with the same flags, and the loop here must drop the same inks so that m_Ks still lines up with
// the channels. The paper term and the surface constants do not depend on the inks and are taken
// over whole.
qvTestModel::qvTestModel(const qvTestModel& source, const std::vector<bool>& keep)
    : qvForwardModel(source, keep),
      qvSpectralForwardModel(source),
      m_Gamma(source.m_Gamma),
      m_Rp(source.m_Rp),
      m_K1(source.m_K1),
      m_K2(source.m_K2) {
    for (size_t i = 0; i < keep.size() && i < source.m_Ks.size(); ++i) {
        // Order is preserved: flags {true, false, true, false} on a four-ink model leave the old
        // entries 0 and 2 as the new 0 and 1.
        if (keep[i]) m_Ks.push_back(source.m_Ks[i]);
    }
}

// CMYK and the constants are starting values; Load overwrites the constants with the stored ones
// or raises, in which case no object results.
qvTestModel::qvTestModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace::LabSpace),
      m_Gamma(1.75),
      m_K1(0.04),
      m_K2(0.6) {
    qvTestModel::Load(dictionary);
}

qvTestModel::~qvTestModel() = default;

// Expects the solids in device channel order, since their count and order become those of m_Ks.
// The device space and m_Gamma are left alone. Reflectances must be above zero: a zero sample
// would send the logarithm to minus infinity and make the absorption infinite.
void qvTestModel::SetSpectra(const qvStdSpectrum& paper, const std::vector<qvStdSpectrum>& solids,
                             double k1, double k2) {
    m_K1 = k1;
    m_K2 = k2;
    const double surface = (1 - k2) * (1 - k1);
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        // Removes the surface effect from the paper. With k1 = 0.04 and k2 = 0.6 the surface term
        // is 0.384, so the built-in paper's 0.87648 at 470 nm becomes 0.87648 / (0.525888 +
        // 0.384), about 0.9633.
        m_Rp[i] = paper[i] / (k2 * paper[i] + surface);
    }
    m_Ks.clear();
    for (const qvStdSpectrum& s : solids) {
        qvStdSpectrum k;
        for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
            // Absorption relative to the paper, hence m_Rp must be complete before this loop.
            // Black's 0.0093 at 470 nm becomes about 0.02387 internally; the ratio to 0.9633 is
            // about 0.02478, and minus half its logarithm gives about 1.849.
            k[i] = -0.5 * std::log((s[i] / (k2 * s[i] + surface)) / m_Rp[i]);
        }
        m_Ks.push_back(k);
    }
    qvSpectralConvert standard;
    m_MediaWhite = standard.SpectralToXYZ(paper);
}

// Reproduces the paper when all device values are 0 and an ink's solid when its value alone is 1.
// The sum is built in the member m_Absorption, so two threads must not evaluate the same object at
// once.
bool qvTestModel::EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) {
    m_Absorption = qvStdSpectrum();
    // The samples are read and written through their arrays.
    double* absorption = m_Absorption.Data();
    const uint32_t channels = static_cast<uint32_t>(m_Ks.size());
    const uint32_t given = device.GetNumChannels();
    for (uint32_t c = 0; c < channels; ++c) {
        const double d = c < given ? device[c] : 0.0;
        // The gamma bends the tone scale: a device value of 0.5 counts as 0.5 to the power 1.75,
        // about 0.297 of the solid's absorption, while 0 and 1 stay fixed.
        const double weight = std::pow(d, m_Gamma);
        const double* k = m_Ks[c].Data();
        for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) absorption[i] += weight * k[i];
    }
    const double surface = (1 - m_K2) * (1 - m_K1);
    const double k2 = m_K2;
    const double* rp = m_Rp.Data();
    double* out = spectrum.Data();
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        const double e = std::exp(-2.0 * absorption[i]);
        // Undoes the 0.5 and the logarithm of SetSpectra, then puts the surface effect back. For
        // Black at 0.5 and 470 nm, e is about 0.333 and e * rp about 0.321, which gives a
        // reflectance of about 0.153.
        out[i] = surface * e * rp[i] / (1.0 - e * rp[i] * k2);
    }
    return true;
}

void qvTestModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* rp = nullptr;
    uint32_t count = 0;
    // A missing or unreadable entry ends the load before the base class, the paper term or the ink
    // list has been touched.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("rp", rp) != 0 || rp == nullptr ||
        dictionary.GetDouble("gamma", m_Gamma) != 0 ||
        dictionary.GetUInt32("ksCount", count) != 0 || dictionary.GetDouble("k1", m_K1) != 0 ||
        dictionary.GetDouble("k2", m_K2) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Has to precede the count check below, which relies on GetNumChannels giving the stored
    // device space's channels.
    qvSpectralForwardModel::Load(*base);
    m_Rp.Load(*rp);
    // One absorption spectrum per channel: evaluation reads them by channel.
    if (count != GetNumChannels()) throw qvFileFormatException("", QV_HERE);
    m_Ks.clear();
    for (uint32_t n = 0; n < count; ++n) {
        const qvDictionary* ks = nullptr;
        if (dictionary.GetDictionary(qvFormatString("ks%d", static_cast<int>(n)), ks) != 0 ||
            ks == nullptr) {
            // A gap in the numbering empties the list, so no partial set of inks remains behind
            // the exception.
            m_Ks.clear();
            throw qvFileFormatException("", QV_HERE);
        }
        m_Ks.emplace_back(*ks);
    }
}

// Writes the keys that Load asks for, so the two must change together. After the first failing add
// the remaining ones are skipped, and that status is raised at the end.
void qvTestModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary rp;
    qvSpectralForwardModel::Save(base);
    m_Rp.Save(rp);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDouble("gamma", m_Gamma, true);
    if (status == 0) status = dictionary.AddDictionary("rp", rp);
    if (status == 0) status = dictionary.AddUInt32("ksCount", static_cast<uint32_t>(m_Ks.size()));
    if (status == 0) status = dictionary.AddDouble("k1", m_K1, true);
    if (status == 0) status = dictionary.AddDouble("k2", m_K2, true);
    // Keys run from ks0 to ks(count - 1), matching the ksCount written above.
    for (size_t n = 0; status == 0 && n < m_Ks.size(); ++n) {
        qvDictionary ks;
        m_Ks[n].Save(ks);
        status = dictionary.AddDictionary(qvFormatString("ks%d", static_cast<int>(n)), ks);
    }
    if (status != 0) throw qvException(status, QV_HERE);
}

qvCountedPointer<qvForwardModel> qvTestModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvTestModel(*this));
}
