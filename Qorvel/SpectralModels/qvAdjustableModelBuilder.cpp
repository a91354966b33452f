/*
 * Reads the printing characteristics of a spectral Neugebauer model and changes them to a
 * requested specification. ModifyModel checks the specification, clears earlier adjustments,
 * measures the bare model with GetModelParameters and then applies paper, solids and tints in that
 * order, because each step builds on what the one before left in the model. The tint locations and
 * the density type are members shared by the measuring and adjusting methods. If a step refuses
 * its request with a qvException, the former deltas and curves are put back.
 */
#include "SpectralModels/qvAdjustableModelBuilder.h"

#include <cmath>
#include <string>

#include "SpectralModels/qvPaperSpectralPrediction.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

namespace {

// The rows of a two-dimensional key: none when absent or of another type.
const std::vector<std::vector<double>>* AdjustmentRows(const qvDictionary& dictionary, const char* key) {
    // A return value of 0 means the key was found with this type. The result points at the list
    // rather than copying it, so the dictionary has to stay alive while the rows are in use.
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
    // An absent list is not an error, as each adjustment is optional.
    if (list == nullptr) return;
    if (list->size() != rows) throw qvArgumentInvalidException(countMessage, QV_HERE);
    for (const std::vector<double>& row : *list) {
        if (row.size() != length || !qvAllFinite(row)) throw qvArgumentInvalidException(rowMessage, QV_HERE);
    }
}

// With finite set to false only the count is checked, and values that are not finite are left to a
// later range test.
void CheckAdjustmentValues(const qvDictionary& specification, const char* key, size_t count, const char* message,
                 bool finite) {
    const std::vector<double>* list = AdjustmentValues(specification, key);
    if (list == nullptr) return;
    if (list->size() != count || (finite && !qvAllFinite(*list))) {
        throw qvArgumentInvalidException(message, QV_HERE);
    }
}

// The two overloads give spectra and Lab values the same row form, so measured and requested
// values can be compared entry by entry.
std::vector<double> ParameterRow(const qvStdSpectrum& spectrum) { return spectrum.GetSamples(); }

std::vector<double> ParameterRow(const qvLabTriple& lab) { return {lab.L, lab.a, lab.b}; }

}  // namespace

// The density type and the converter have to name the same status, because SolidDensity picks its
// method by the one and computes with the other.
qvAdjustableModelBuilder::qvAdjustableModelBuilder()
    : densityType(qvDensityStatusT), densityConvert(qvDensityStatusT) {}

qvAdjustableModelBuilder::~qvAdjustableModelBuilder() = default;

// Accepts a Neugebauer model or a transformed model directly around one. Only one level is
// unwrapped, so a transformed model inside another is refused, as is one without an inner model.
bool qvAdjustableModelBuilder::IsAdjustableModel(const SpectralModelPtr& model) {
    if (model.Get() == nullptr) return false;
    if (dynamic_cast<qvSpectralNeugebauerForwardModel*>(model.Get()) != nullptr) return true;
    const auto* transformed = dynamic_cast<const qvTransformedSpectralForwardModel*>(model.Get());
    return transformed != nullptr &&
           dynamic_cast<qvSpectralNeugebauerForwardModel*>(transformed->GetSpectralModel().Get()) != nullptr;
}

// Checks what can be judged without the model's colours: rival keys, counts, row lengths and
// finite numbers. How far a request may move the model is tested later in ModifyModel, against
// measured values.
void qvAdjustableModelBuilder::ValidateSpecification(const uint32_t& channels, const qvDictionary& specification) {
    const size_t n = channels;
    if (specification.FindItem("AdjustPaperLab") && specification.FindItem("AdjustPaperSpect")) {
        throw qvArgumentInvalidException("Only one paper adjustment specification allowed", QV_HERE);
    }
    CheckAdjustmentRows(specification, "AdjustPaperSpect", 1, qvStdSpectrum::kNumSamples,
              "Incorrect number of paper spectra specified", "Incorrect paper spectrum specified");
    CheckAdjustmentRows(specification, "AdjustPaperLab", 1, 3, "Incorrect number of paper Labs specified",
              "Incorrect paper Lab specified");
    // Adding up the three tests catches any pair of solid specifications as well as all three
    // together. ModifyModel relies on at most one being present.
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

// Reads the density in the filter with the channel's own index. Channels beyond the filters, and
// every channel in narrow-band mode, are read at the wavelength where the solid stands out most
// from the paper.
double qvAdjustableModelBuilder::SolidDensity(const qvStdSpectrum& paper, const qvStdSpectrum& solid,
                                              uint32_t channel) const {
    if (channel < qvDensity::kNumDensities && densityType != qvDensityNarrowBand) {
        return densityConvert.SpectralToDensity(solid)[channel];
    }
    return densityConvert.SpectralToDensityAtWavelength(solid,
                                                        densityConvert.FindMaxDensityWavelength(paper, solid));
}

double qvAdjustableModelBuilder::DotArea(const qvStdSpectrum& paper, const qvStdSpectrum& solid,
                                         const qvStdSpectrum& tint, uint32_t channel) const {
    return qvDensity::MurrayDaviesDotArea(densityConvert.SpectralToDensity(paper),
                                          densityConvert.SpectralToDensity(solid),
                                          densityConvert.SpectralToDensity(tint), static_cast<int32_t>(channel),
                                          qvDeviceSpace::NoneSpace);
}

// Measures the model as it prints now and stores the results under the same keys a specification
// uses. The dictionary as a whole is not a valid specification, since it holds both forms of paper
// and all three forms of solid, which ValidateSpecification refuses together.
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
            // Written as a negated range so that a location that is not a number is refused too.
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
    result->AddDouble2DList("AdjustPaperSpect", {ParameterRow(paper)});
    result->AddDouble2DList("AdjustPaperLab", {ParameterRow(spectralConvert.SpectralToLab(paper))});
    // Without given locations each channel's tint is measured at 50 %.
    const std::vector<double> x = tintLocations.empty() ? std::vector<double>(n, 0.5) : tintLocations;
    result->AddDoubleList("AdjustTintX", x, false);

    std::vector<std::vector<double>> solidSpectra, solidLabs, tintSpectra;
    std::vector<double> solidDensities, tvis;
    for (uint32_t c = 0; c < n; ++c) {
        qvDeviceCoord d(n);
        d[c] = 1.0;
        qvStdSpectrum solid;
        m.EvaluateSpectrum(d, solid);
        solidSpectra.push_back(ParameterRow(solid));
        solidLabs.push_back(ParameterRow(spectralConvert.SpectralToLab(solid)));
        solidDensities.push_back(SolidDensity(paper, solid, c));
        // The same coordinate is reused with the channel lowered from solid to its tint location,
        // so the other channels stay at 0.
        d[c] = x[c];
        qvStdSpectrum tint;
        m.EvaluateSpectrum(d, tint);
        tintSpectra.push_back(ParameterRow(tint));
        // TVI is the dot area less the nominal value: an area of 0.68 at location 0.5 gives 0.18.
        tvis.push_back(DotArea(paper, solid, tint, c) - x[c]);
    }
    result->AddDouble2DList("AdjustSolidSpect", solidSpectra);
    result->AddDouble2DList("AdjustSolidLab", solidLabs);
    result->AddDoubleList("AdjustSolidDensity", solidDensities, false);
    result->AddDouble2DList("AdjustTintSpect", tintSpectra);
    result->AddDoubleList("AdjustTintTVI", tvis, false);
    return result;
}

// Applies a specification to the bare model, not on top of earlier adjustments. An adjustment
// missing from the specification is therefore dropped, and giving the same specification again
// starts from the same base. A Neugebauer model is changed in place; a transformed one is replaced
// by a new model in the caller's pointer.
void qvAdjustableModelBuilder::ModifyModel(const qvDictionary& specification, SpectralModelPtr& model) {
    if (model.Get() == nullptr) throw qvArgumentNullException("Invalid model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    ValidateSpecification(n, specification);

    // Tint locations.
    if (const std::vector<double>* x = AdjustmentValues(specification, "AdjustTintX")) {
        for (double v : *x) {
            if (!(v >= kMinTintX && v <= kMaxTintX)) {
                throw qvArgumentOutOfRangeException("TVI x location out of allowed range", QV_HERE);
            }
        }
        // Stored only once every location has passed. The member outlives the call, so a later
        // specification without AdjustTintX uses these locations again.
        tviX = *x;
    }
    if (tviX.empty()) tviX.assign(n, 0.5);
    // Refuses locations kept from an earlier call when the present model has another number of
    // channels.
    if (tviX.size() != n) throw qvArgumentInvalidException("Incorrect number of channels", QV_HERE);
    // For a plain Neugebauer model the inner and outer locations are the same; only a transform
    // makes them differ.
    innerTviX = tviX;

    // The Neugebauer model: the model itself, or a copy of the inner model
    // of a transformed one behind a new transformed model.
    NeugebauerModelPtr neugebauer = qvCountedPointerCast<qvSpectralNeugebauerForwardModel>(model);
    if (neugebauer.Get() == nullptr) {
        const auto* transformed = dynamic_cast<const qvTransformedSpectralForwardModel*>(model.Get());
        if (transformed == nullptr) throw qvArgumentNullException("Invalid model", QV_HERE);
        const qvDeviceCoordTransformationPtr transform = transformed->GetTransform();
        if (transform.Get() == nullptr || transformed->GetSpectralModel().Get() == nullptr) {
            throw qvArgumentNullException("Invalid model", QV_HERE);
        }
        // The inner model is cloned so that others who hold the original transformed model do not
        // see the adjustments.
        neugebauer = qvCountedPointerCast<qvSpectralNeugebauerForwardModel>(transformed->GetSpectralModel()->Clone());
        if (neugebauer.Get() == nullptr) throw qvArgumentNullException("Invalid model", QV_HERE);
        // The caller's pointer has to lead to the copy, because the measurement below goes through
        // model while the adjustments go to neugebauer. The transform itself is shared with the
        // former model.
        model = SpectralModelPtr(
            new qvTransformedSpectralForwardModel(transform, qvCountedPointer<qvSpectralForwardModel>(neugebauer)));
        qvDeviceCoord out(n);
        for (uint32_t c = 0; c < n; ++c) {
            qvDeviceCoord in(n);
            // Each channel is sent through the transform alone. If it maps 0.5 to 0.45,
            // AdjustTints evaluates the inner model at 0.45 but still counts the TVI from 0.5.
            in[c] = tviX[c];
            transform->DeviceToDevice(in, out);
            innerTviX[c] = out[c];
        }
    }

    // Clear the adjustments, keeping them for a failure.
    const std::vector<qvStdSpectrum> savedDeltas = neugebauer->GetPrimaryDeltas();
    // The deltas are copied above before they are cleared, and the curves likewise below; the
    // failure path depends on both copies.
    neugebauer->ResetPrimaryDeltas();
    const std::vector<qv1DHermiteInterpolator> savedCurves = neugebauer->m_AdjTVICurves;
    neugebauer->ResetAdjustmentCurves();

    // Measured with all adjustments cleared, so the limits on change below count from the bare
    // model and repeated calls cannot add up to a larger move.
    const qvCountedPointer<qvDictionary> current = GetModelParameters(model, tviX, densityType);
    if (current.Get() == nullptr) throw qvArgumentNullException("Invalid model", QV_HERE);
    const qvDictionary& now = *current;

    const qvStdSpectrum& paperPrimary = neugebauer->GetPrimaries().at(0);
    try {
        qvPaperSpectralPrediction prediction(spectralConvert.GetIlluminant(), spectralConvert.GetObserver());
        qvStdSpectrum currentPaper = paperPrimary;
        // Starts as the stored paper and is replaced by whichever paper request is present.
        qvStdSpectrum newPaper = currentPaper;
        auto deltaE = [](const std::vector<double>& a, const std::vector<double>& b) {
            return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                             (a[2] - b[2]) * (a[2] - b[2]));
        };
        auto labOf = [this](const qvStdSpectrum& s) { return ParameterRow(spectralConvert.SpectralToLab(s)); };

        // Paper.
        if (const auto* rows = AdjustmentRows(specification, "AdjustPaperSpect")) {
            currentPaper = qvStdSpectrum(AdjustmentRows(now, "AdjustPaperSpect")->at(0));
            newPaper = qvStdSpectrum(rows->at(0));
            // Paper spectra are compared by their Lab colour, so a spectrum of a different shape
            // passes as long as its colour is close enough.
            if (deltaE(labOf(newPaper), labOf(currentPaper)) > kMaxPaperDeltaE) {
                throw qvArgumentOutOfRangeException("Requested adjustment too large", QV_HERE);
            }
        }
        if (const auto* rows = AdjustmentRows(specification, "AdjustPaperLab")) {
            const std::vector<double>& target = rows->at(0);
            if (deltaE(target, AdjustmentRows(now, "AdjustPaperLab")->at(0)) > kMaxPaperDeltaE) {
                throw qvArgumentOutOfRangeException("Requested adjustment too large", QV_HERE);
            }
            // A Lab request names only a colour, so a full spectrum is predicted for it from the
            // stored paper.
            newPaper = prediction.PredictPaperSpectrum(paperPrimary, qvLabTriple{target[0], target[1], target[2]});
        }
        if (specification.FindItem("AdjustPaperSpect") || specification.FindItem("AdjustPaperLab")) {
            // Has to run before the solids: AdjustPaper clears all primary deltas and would undo a
            // solid adjustment made earlier.
            AdjustPaper(newPaper, neugebauer);
        }

        // Solids.
        std::vector<qvStdSpectrum> solidSpectra;
        std::vector<LabValue> solidLabs;
        std::vector<double> solidDensities;
        if (const auto* rows = AdjustmentRows(specification, "AdjustSolidSpect")) {
            const auto& currentRows = *AdjustmentRows(now, "AdjustSolidSpect");
            for (uint32_t c = 0; c < n; ++c) {
                const qvStdSpectrum target((*rows)[c]);
                // Compared with the solid of the bare model, even when the paper has just been
                // changed.
                if (deltaE(labOf(target), labOf(qvStdSpectrum(currentRows[c]))) > kMaxSolidDeltaE) {
                    throw qvArgumentOutOfRangeException("Solid Lab adjustment out of allowed range", QV_HERE);
                }
                solidSpectra.push_back(target);
            }
        }
        if (const auto* rows = AdjustmentRows(specification, "AdjustSolidLab")) {
            const auto& currentRows = *AdjustmentRows(now, "AdjustSolidLab");
            for (uint32_t c = 0; c < n; ++c) {
                const std::vector<double>& target = (*rows)[c];
                // This limit too counts from the bare model. AdjustSolidsByLab tests again,
                // against the solid as it prints on the adjusted paper, so a request can pass here
                // and still be refused there.
                if (deltaE(target, currentRows[c]) > kMaxSolidDeltaE) {
                    throw qvArgumentOutOfRangeException("Solid Lab adjustment out of allowed range", QV_HERE);
                }
                solidLabs.push_back({target[0], target[1], target[2]});
            }
        }
        if (const std::vector<double>* targets = AdjustmentValues(specification, "AdjustSolidDensity")) {
            solidDensities = *targets;
            const std::vector<double>& currentDensities = *AdjustmentValues(now, "AdjustSolidDensity");
            for (uint32_t c = 0; c < n; ++c) {
                // Limits the change in density; whether an ink amount exists that gives the
                // density is found out only in AdjustSolidsByDensity.
                if (std::fabs(solidDensities[c] - currentDensities[c]) > kMaxSolidDensityChange) {
                    throw qvArgumentOutOfRangeException("Solid density adjustment out of allowed range", QV_HERE);
                }
            }
        }
        // Validation has made sure that no more than one of these keys is present, so the order of
        // the tests does not matter.
        if (specification.FindItem("AdjustSolidSpect")) {
            AdjustSolidsBySpectrum(solidSpectra, neugebauer);
        } else if (specification.FindItem("AdjustSolidLab")) {
            AdjustSolidsByLab(solidLabs, neugebauer);
        } else if (specification.FindItem("AdjustSolidDensity")) {
            AdjustSolidsByDensity(solidDensities, neugebauer);
        }

        // Tints.
        std::vector<double> tvis;
        // These are the TVIs of the bare model, so a shift caused by the new paper or solids is
        // not part of the compared change.
        const std::vector<double>& currentTVIs = *AdjustmentValues(now, "AdjustTintTVI");
        if (const std::vector<double>* targets = AdjustmentValues(specification, "AdjustTintTVI")) {
            tvis = *targets;
            for (uint32_t c = 0; c < n; ++c) {
                if (std::fabs(tvis[c] - currentTVIs[c]) > kMaxTVIChange) {
                    throw qvArgumentOutOfRangeException("TVI adjustment out of allowed range", QV_HERE);
                }
            }
        }
        if (const auto* rows = AdjustmentRows(specification, "AdjustTintSpect")) {
            qvStdSpectrum paper;
            // Paper and solids are evaluated anew, since the dot area of a requested tint spectrum
            // has to refer to the paper and solid it will be printed with, not to those of the
            // bare model.
            neugebauer->EvaluateSpectrum(qvDeviceCoord(n), paper);
            for (uint32_t c = 0; c < n; ++c) {
                qvDeviceCoord d(n);
                d[c] = 1.0;
                qvStdSpectrum solid;
                neugebauer->EvaluateSpectrum(d, solid);
                // Turns the tint spectrum into a TVI, so that both kinds of tint request reach
                // AdjustTints in one form. A dot area of 0.72 at location 0.5 becomes 0.22.
                const double tvi = DotArea(paper, solid, qvStdSpectrum((*rows)[c]), c) - tviX[c];
                tvis.push_back(tvi);
                // The negated test also refuses a TVI that is not a number, which a division in
                // the dot area can produce even from finite spectra.
                if (!(std::fabs(tvi - currentTVIs[c]) <= kMaxTVIChange)) {
                    throw qvArgumentOutOfRangeException("TVI adjustment out of allowed range", QV_HERE);
                }
            }
        }
        if (specification.FindItem("AdjustTintSpect") || specification.FindItem("AdjustTintTVI")) {
            // Tints come last because AdjustTints measures dot areas against the model's paper and
            // solids, and a later change to those would shift the TVI it has just met.
            AdjustTints(tvis, neugebauer);
        }
    } catch (const qvException&) {
        // A refusal can come after the paper or solids have been changed, or in the middle of the
        // curve search, so deltas and curves are both restored before the exception goes on to the
        // caller.
        neugebauer->SetPrimaryDeltas(savedDeltas);
        neugebauer->SetAdjustmentCurves(savedCurves);
        throw;
    }
}
