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

    // Separated nodes, and mapped nodes next to them (whose device values,
    // interpolated over the gamut's surface mesh, print near the mapped
    // colour only), whose separation jumps away from a neighbour's (by more
    // than a quarter of full ink in a channel) are separated again from each
    // neighbour's separation and from their mean, held near it; the
    // separation closest to all the neighbours that reaches the colour (or,
    // where the node's own misses it, misses it by no more) replaces the
    // node's. Interpolation between separations of different inks misses the
    // colours between them, so colours that the same inks reach keep the
    // same inks from node to node. Two sweeps, the second only over what the
    // first changed.
    void RefineB2AGrid(const qvCountedPointer<qvSeparator>& separator, uint32_t G, uint32_t nOut,
                       const std::vector<qvLabTriple>& targets, const std::vector<bool>& mapped,
                       std::vector<double>& grid) override;

    qvForwardModelPtr m_OriginalForwardModel;
    qvForwardModelPtr m_OriginalSeparationModel;

private:
    // Whether the saved pointers hold the caller's models of a build that
    // has not finished.
    bool m_Building = false;
};
