/*
 * Checks a dictionary of requested paper, solid and tint adjustments, and reads the matching
 * values out of an existing Neugebauer model under the same keys. ValidateSpecification tests
 * conflicts and shapes through the check helpers, which skip an absent key and throw on a
 * malformed list. GetModelParameters evaluates the model at paper, then at the solid and the tint
 * of one channel at a time, and turns the spectra into Lab, density and tone value increase with
 * the shared converters. Its solid and tint lists hold one entry per channel, the count the checks
 * ask for.
 */
#include "ForwardModels/qvAdjustableModelBuilder.h"

#include <cmath>
#include <string>

#include "ForwardModels/qvSpectralNeugebauerForwardModel.h"
#include "ForwardModels/qvTransformedSpectralForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// An empty list passes, so callers compare the length first; NaN and both infinities fail.
bool AdjustmentValuesFinite(const std::vector<double>& values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The rows of a two-dimensional key: none when absent or of another type.
const std::vector<std::vector<double>>* AdjustmentRows(const qvDictionary& dictionary, const char* key) {
    const std::vector<std::vector<double>>* rows = nullptr;
    return dictionary.GetDouble2DList(key, rows) == 0 ? rows : nullptr;
}

const std::vector<double>* AdjustmentValues(const qvDictionary& dictionary, const char* key) {
    const std::vector<double>* values = nullptr;
    return dictionary.GetDoubleList(key, values) == 0 ? values : nullptr;
}

// Row count first, then each row's length (and finite values).
void CheckAdjustmentRows(const qvDictionary& specification, const char* key, size_t rows, size_t length,
               const char* countMessage, const char* rowMessage) {
    const std::vector<std::vector<double>>* list = AdjustmentRows(specification, key);
    if (list == nullptr) return;
    if (list->size() != rows) throw qvArgumentInvalidException(countMessage, QV_HERE);
    for (const std::vector<double>& row : *list) {
        if (row.size() != length || !AdjustmentValuesFinite(row)) throw qvArgumentInvalidException(rowMessage, QV_HERE);
    }
}

void CheckAdjustmentValues(const qvDictionary& specification, const char* key, size_t count, const char* message,
                 bool finite) {
    const std::vector<double>* list = AdjustmentValues(specification, key);
    if (list == nullptr) return;
    // The count is enforced even when finite is false; that flag relaxes just the test of the
    // values.
    if (list->size() != count || (finite && !AdjustmentValuesFinite(*list))) {
        throw qvArgumentInvalidException(message, QV_HERE);
    }
}

std::vector<double> ParameterRow(const qvStdSpectrum& spectrum) { return spectrum.GetSamples(); }

std::vector<double> ParameterRow(const qvLabTriple& lab) { return {lab.L, lab.a, lab.b}; }

}  // namespace

qvAdjustableModelBuilder::qvAdjustableModelBuilder()
    : densityType(qvDensityStatusT), densityConvert(qvDensityStatusT) {}

qvAdjustableModelBuilder::~qvAdjustableModelBuilder() = default;

// Accepts a Neugebauer model itself or a transformed model that directly wraps one. One level is
// unwrapped, so a transform around another transform is turned down, as is a null pointer.
bool qvAdjustableModelBuilder::IsAdjustableModel(const SpectralModelPtr& model) {
    if (model.Get() == nullptr) return false;
    if (dynamic_cast<qvSpectralNeugebauerForwardModel*>(model.Get()) != nullptr) return true;
    const auto* transformed = dynamic_cast<const qvTransformedSpectralForwardModel*>(model.Get());
    return transformed != nullptr &&
           dynamic_cast<qvSpectralNeugebauerForwardModel*>(transformed->GetSpectralModel().Get()) != nullptr;
}

// Within each group the clash between alternative keys is tested before the shapes, so a
// specification with both paper keys reports the clash even if its spectrum is malformed too. With
// four channels, AdjustSolidLab needs 4 rows of 3 numbers and AdjustSolidDensity needs 4 numbers,
// while the paper keys need a single row whatever the channel count.
void qvAdjustableModelBuilder::ValidateSpecification(const uint32_t& channels, const qvDictionary& specification) {
    const size_t n = channels;
    if (specification.FindItem("AdjustPaperLab") && specification.FindItem("AdjustPaperSpect")) {
        throw qvArgumentInvalidException("Only one paper adjustment specification allowed", QV_HERE);
    }
    CheckAdjustmentRows(specification, "AdjustPaperSpect", 1, qvStdSpectrum::kNumSamples,
              "Incorrect number of paper spectra specified", "Incorrect paper spectrum specified");
    CheckAdjustmentRows(specification, "AdjustPaperLab", 1, 3, "Incorrect number of paper Labs specified",
              "Incorrect paper Lab specified");
    // A present key adds 1, so Lab and density together give 2 and are refused, while 0 or 1
    // passes.
    const int solids = int{specification.FindItem("AdjustSolidLab")} +
                       int{specification.FindItem("AdjustSolidDensity")} +
                       int{specification.FindItem("AdjustSolidSpect")};
    if (solids > 1) throw qvArgumentInvalidException("Only one solid adjustment specification allowed", QV_HERE);
    CheckAdjustmentRows(specification, "AdjustSolidSpect", n, qvStdSpectrum::kNumSamples,
              "Incorrect number of solid spectral channels", "Incorrect solid spectrum");
    CheckAdjustmentRows(specification, "AdjustSolidLab", n, 3, "Incorrect number of solid Lab channels", "Incorrect solid Lab");
    CheckAdjustmentValues(specification, "AdjustSolidDensity", n, "Incorrect number of solid density channels", true);
    if (specification.FindItem("AdjustTintTVI") && specification.FindItem("AdjustTintSpect")) {
        throw qvArgumentInvalidException("Only one TVI adjustment specification allowed", QV_HERE);
    }
    // Tint locations that are not finite are refused by the range tests of
    // their users, with the out-of-range message.
    CheckAdjustmentValues(specification, "AdjustTintX", n, "Incorrect number of TVI x channels", false);
    CheckAdjustmentValues(specification, "AdjustTintTVI", n, "Incorrect number of TVI channels", true);
    CheckAdjustmentRows(specification, "AdjustTintSpect", n, qvStdSpectrum::kNumSamples,
              "Incorrect number of tint spectral channels", "Incorrect tint spectrum");
}

double qvAdjustableModelBuilder::SolidDensity(const qvStdSpectrum& paper, const qvStdSpectrum& solid,
                                              uint32_t channel) const {
    // A channel below kNumDensities reads the density component with its own index. Later channels
    // have no such component, so they, like narrow-band density, take the solid's density at the
    // one wavelength that FindMaxDensityWavelength picks from the paper and solid pair.
    if (channel < qvDensity::kNumDensities && densityType != qvDensityNarrowBand) {
        return densityConvert.SpectralToDensity(solid)[channel];
    }
    return densityConvert.SpectralToDensityAtWavelength(solid,
                                                        densityConvert.FindMaxDensityWavelength(paper, solid));
}

// Applies the Murray-Davies relation, which places the tint between paper (0) and solid (1) by its
// density. Subtracting the nominal tint from the result gives the tone value increase that
// GetModelParameters stores.
double qvAdjustableModelBuilder::DotArea(const qvStdSpectrum& paper, const qvStdSpectrum& solid,
                                         const qvStdSpectrum& tint, uint32_t channel) const {
    return qvDensity::MurrayDaviesDotArea(densityConvert.SpectralToDensity(paper),
                                          densityConvert.SpectralToDensity(solid),
                                          densityConvert.SpectralToDensity(tint), static_cast<int32_t>(channel),
                                          qvDeviceSpace::NoneSpace);
}

qvCountedPointer<qvDictionary> qvAdjustableModelBuilder::GetModelParameters(const SpectralModelPtr& model,
                                                                            const std::vector<double>& tintLocations,
                                                                            int32_t& type) {
    if (!IsAdjustableModel(model)) throw qvArgumentInvalidException("Invalid forward model", QV_HERE);
    if (type < qvDensityStatusA || type > qvDensityNarrowBand) {
        throw qvArgumentInvalidException("Invalid density specification", QV_HERE);
    }
    const uint32_t n = model->GetNumChannels();
    if (!tintLocations.empty()) {
        if (tintLocations.size() != n) throw qvArgumentInvalidException("Incorrect number of channels", QV_HERE);
        for (double x : tintLocations) {
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is refused too.
            if (!(x >= kMinTintX && x <= kMaxTintX)) {
                throw qvArgumentOutOfRangeException("Specified tint inking for TVI calculation out of range",
                                                    QV_HERE);
            }
        }
    }
    qvCountedPointer<qvDictionary> result(new qvDictionary());
    qvSpectralForwardModel& m = *model;

    qvStdSpectrum paper;
    m.EvaluateSpectrum(qvDeviceCoord(n), paper);
    // The result holds both paper keys, and further down all three solid keys and both the tint
    // spectra and the TVI. ValidateSpecification allows one of each group, so a caller has to
    // choose before handing these values back as a specification.
    result->AddDouble2DList("AdjustPaperSpect", {ParameterRow(paper)});
    result->AddDouble2DList("AdjustPaperLab", {ParameterRow(spectralConvert.SpectralToLab(paper))});
    const std::vector<double> x = tintLocations.empty() ? std::vector<double>(n, 0.5) : tintLocations;
    result->AddDoubleList("AdjustTintX", x, false);

    std::vector<std::vector<double>> solidSpectra, solidLabs, tintSpectra;
    std::vector<double> solidDensities, tvis;
    for (uint32_t c = 0; c < n; ++c) {
        // A new coordinate per channel keeps the other channels at their initial value, so the
        // solid and the tint belong to one ink by itself. The solid must be evaluated before the
        // same coordinate is lowered to the tint location.
        qvDeviceCoord d(n);
        d[c] = 1.0;
        qvStdSpectrum solid;
        m.EvaluateSpectrum(d, solid);
        solidSpectra.push_back(ParameterRow(solid));
        solidLabs.push_back(ParameterRow(spectralConvert.SpectralToLab(solid)));
        solidDensities.push_back(SolidDensity(paper, solid, c));
        d[c] = x[c];
        qvStdSpectrum tint;
        m.EvaluateSpectrum(d, tint);
        tintSpectra.push_back(ParameterRow(tint));
        // A dot area of 0.62 at a location of 0.5 is stored as 0.12; a tint that prints lighter
        // than nominal gives a negative entry.
        tvis.push_back(DotArea(paper, solid, tint, c) - x[c]);
    }
    result->AddDouble2DList("AdjustSolidSpect", solidSpectra);
    result->AddDouble2DList("AdjustSolidLab", solidLabs);
    result->AddDoubleList("AdjustSolidDensity", solidDensities, false);
    result->AddDouble2DList("AdjustTintSpect", tintSpectra);
    result->AddDoubleList("AdjustTintTVI", tvis, false);
    return result;
}
