// The builder of adjustable models: a spectral Neugebauer model, or one
// behind a device transformation, that is moved to a new paper, new solids
// and new tone value increases without a new chart. The moves are asked for
// by an adjustment specification, a dictionary of up to eight keys in three
// groups (at most one key per group):
//
//   paper  "AdjustPaperSpect"   1 row of 36    "AdjustPaperLab"      1 row of 3
//   solids "AdjustSolidSpect"   n rows of 36   "AdjustSolidLab"      n rows of 3
//          "AdjustSolidDensity" n values
//   tints  "AdjustTintTVI"      n values       "AdjustTintSpect"     n rows of 36
//   and    "AdjustTintX"        n tint locations in [0.35, 0.65] (0.5 when absent)
//
// GetModelParameters reports a model's current values under the same keys.
// The adjustments live in the model as primary deltas and adjusted-TVI
// curves; its stored primaries never change. Every modification clears both
// first, measures its limits from the model so cleared, and puts them back
// when it fails.
//
// A builder and the model it changes belong to one thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDensity.h"
#include "SpectralModels/qvSpectralNeugebauerModelBuilder.h"

class qvDictionary;
class qvSpectralForwardModel;
class qvSpectralNeugebauerForwardModel;

class qvAdjustableModelBuilder : public qvSpectralNeugebauerModelBuilder {
public:
    typedef qvCountedPointer<qvSpectralForwardModel> SpectralModelPtr;
    typedef qvCountedPointer<qvSpectralNeugebauerForwardModel> NeugebauerModelPtr;
    typedef std::array<double, 3> LabValue;

    // Largest accepted changes, measured from the model without adjustments.
    static constexpr double kMaxPaperDeltaE = 10.0;
    static constexpr double kMaxSolidDeltaE = 20.0;
    static constexpr double kMaxSolidDensityChange = 0.3;
    static constexpr double kMaxTVIChange = 0.3;
    static constexpr double kMinTintX = 0.35;
    static constexpr double kMaxTintX = 0.65;

    // Density standard ISO Status T.
    qvAdjustableModelBuilder();
    ~qvAdjustableModelBuilder() override;

    // A spectral Neugebauer model, or a transformed spectral model around
    // one; false for an empty pointer.
    static bool IsAdjustableModel(const SpectralModelPtr& model);

    // The one-key-per-group rule and the shape of every key that reads as
    // its own item type, for a model of `channels` channels; the first fault
    // raises qvArgumentInvalidException with its message. A value that is
    // not finite counts as a wrong shape of its key. Values are not range
    // checked here.
    static void ValidateSpecification(const uint32_t& channels, const qvDictionary& specification);

    // Applies the requested adjustments: validation, tint locations, the current
    // values of the model with its adjustments cleared, the limits, then the
    // paper, solid and tint adjustments in that order. A Neugebauer model is
    // changed in place; a transformed one is replaced in `model` by a new
    // transformed model around an adjusted copy of its inner model. From the
    // limits on, an engine exception puts the saved deltas and curves back
    // and is raised again.
    void ModifyModel(const qvDictionary& specification, SpectralModelPtr& model);

    // A new dictionary of the eight keys, in the order paper spectrum, paper
    // Lab, tint locations, solid spectra, solid Labs, solid densities, tint
    // spectra, TVIs. Empty tint locations mean 0.5 per channel.
    qvCountedPointer<qvDictionary> GetModelParameters(const SpectralModelPtr& model,
                                                       const std::vector<double>& tintLocations,
                                                       int32_t& densityType);

    // Moves every primary to the new paper (primary deltas only).
    void AdjustPaper(const qvStdSpectrum& newPaper, NeugebauerModelPtr& model);
    // The solid primaries become the targets, the overprints follow half of
    // the change a Kubelka-Munk model of the process predicts.
    void AdjustSolidsBySpectrum(const std::vector<qvStdSpectrum>& solids, NeugebauerModelPtr& model);
    void AdjustSolidsByLab(const std::vector<LabValue>& labs, NeugebauerModelPtr& model);
    void AdjustSolidsByDensity(const std::vector<double>& densities, NeugebauerModelPtr& model);
    // One adjusted-TVI curve per channel so that the TVI at the channel's
    // tint location becomes the requested one.
    void AdjustTints(const std::vector<double>& requested, NeugebauerModelPtr& model);

    // The solid density that the parameters report for channel c: filter c
    // for the first four channels (unless the density type is narrow band),
    // otherwise the single-wavelength density where paper / solid is largest.
    double SolidDensity(const qvStdSpectrum& paper, const qvStdSpectrum& solid, uint32_t channel) const;
    // The Murray-Davies dot area of a channel's tint from paper, solid and
    // tint spectra (no colorant information: filter c for the first four
    // channels).
    double DotArea(const qvStdSpectrum& paper, const qvStdSpectrum& solid, const qvStdSpectrum& tint,
                   uint32_t channel) const;

    qvDensityType densityType;
    qvDensityConvert densityConvert;
    // Tint location of each channel, in the adjustable model's device space
    // and in the inner Neugebauer model's.
    std::vector<double> tviX;
    std::vector<double> innerTviX;
};
