// The printer profile builder of processes of five to seven colorants
// ('5CLR' to '7CLR'): no saturation tables, no colour-balance, restricted
// gamut or bend options, the N-colour separator for the BToA tables, device
// bounds with the total-ink and black limits, and the private build- and
// machine-information tags. For one build the caller's model is replaced by
// an AToB-table model sampled from an inner AToB-only printer profile.
#pragma once

#include "ProfileBuilders/qvPrinterProfileBuilder.h"

class qvNColorPrinterProfileBuilder : public qvPrinterProfileBuilder {
public:
    qvNColorPrinterProfileBuilder();
    ~qvNColorPrinterProfileBuilder() override;

    // An empty model or a '5CLR', '6CLR' or '7CLR' one; any other raises
    // qvArgumentInvalidException "Forward model color space incompatible
    // with N-color profile builder".
    void SetForwardModel(const qvForwardModelPtr& model) override;
    // A copy of the options without the balance, restricted-gamut and bend
    // keys and without saturation tables; then the TAC limited to 0.5..7.0.
    void SetParameters(const qvDictionary& options) override;
    // The base's curves, then the prepared forward and inverse lists.
    void SetCurves(const qvCurveList& curves) override;
    // Restores the caller's models that a build without Finish left behind,
    // saves them, swaps in the table model, and makes the bounds and, for
    // BToA tables, the separator.
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // The printer tables, then 'Tbld' and 'Tmch'.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    // Drops the separator and bounds and gives back the caller's models.
    void Finish(const qvProgressFunctionPtr& progress) override;

    // Interpolation between separations of different inks misses the
    // colours between them (most in the shadows, where many sets of inks
    // reach a colour), so neighbouring nodes are brought onto the same inks.
    // Three passes over the separated nodes and the mapped nodes next to
    // them (whose device values, interpolated over the gamut's surface mesh,
    // print near the mapped colour only):
    // - Shadows (L* up to 30), from the lighter layers down: a separated node
    //   takes the separation reached from the node above it where that
    //   misses its colour by at most 0.25 more than its own.
    // - Colorimetric tables: a mapped node takes the separation nearest to
    //   its own colour (searched from its device values, its separated
    //   neighbours' mean and neighbours this pass moved) where that comes
    //   closer than the mapped colour; near black the mapping's surface lies
    //   inside the colours the inks print.
    // - Up to four sweeps, each over the neighbourhoods of the nodes the last
    //   one moved by more than 0.01 in a channel: a node whose separation
    //   jumps away from a neighbour's (by more than 0.15 of full ink in a
    //   channel) is separated again from each such neighbour's separation and
    //   from their mean, held near it, and keeps the one of least cost:
    //   squared colour difference plus 0.6 times the summed squared
    //   differences from its neighbours' device values.
    // The black and white nodes keep their own rules in the shadow pass and
    // the sweeps.
    void RefineB2AGrid(const qvCountedPointer<qvSeparator>& separator, uint32_t G, uint32_t nOut,
                       const std::vector<qvLabTriple>& colours, const std::vector<qvLabTriple>& targets,
                       const std::vector<bool>& mapped, std::vector<double>& grid) override;

    qvForwardModelPtr m_OriginalForwardModel;
    qvForwardModelPtr m_OriginalSeparationModel;

private:
    // Whether the saved pointers hold the caller's models of a build that
    // has not finished.
    bool m_Building = false;
};
