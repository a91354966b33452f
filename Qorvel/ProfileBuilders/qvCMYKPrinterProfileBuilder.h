// The printer profile builder of four-colour CMYK processes: the CMYK check of
// the model, the ink limits of the separation settings, the device bounds,
// the separator of the BToA tables, the ink-space curves and the private
// build- and machine-information tags. A model that is not an ICC AToB-table
// model is first turned into one through an inner AToB-only printer profile.
#pragma once

#include "ProfileBuilders/qvPrinterProfileBuilder.h"

class qvCMYKPrinterProfileBuilder : public qvPrinterProfileBuilder {
public:
    qvCMYKPrinterProfileBuilder();
    ~qvCMYKPrinterProfileBuilder() override;

    // An empty model or a 'CMYK' one; any other raises
    // qvArgumentInvalidException "Must be a CMYK forward model".
    void SetForwardModel(const qvForwardModelPtr& model) override;
    // The printer options, then the TAC limited to 0.5..4.0.
    void SetParameters(const qvDictionary& options) override;
    // The base's curves, then the prepared forward and inverse lists.
    void SetCurves(const qvCurveList& curves) override;
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // The printer tables, then 'Tbld' and 'Tmch'.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    // Drops the separator and bounds and gives back the caller's models.
    void Finish(const qvProgressFunctionPtr& progress) override;

    qvForwardModelPtr m_OriginalForwardModel;
    qvForwardModelPtr m_OriginalSeparationModel;
};
