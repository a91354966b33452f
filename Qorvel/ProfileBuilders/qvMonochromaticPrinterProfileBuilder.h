// The printer profile builder of one-colorant processes ('GRAY' and '1CLR'
// models): the ink limit TAC kept within 0.5..1.0, the one channel's tint
// range from TAC and the first channel limit, a monochromatic separator on
// the media-relative model for the BToA tables, the BToA clean-up, and after
// the tables the private 'Tbld' and 'Tmch' tags and a 256-entry 'kTRC' of
// the media-relative lightness.
#pragma once

#include "ProfileBuilders/qvPrinterProfileBuilder.h"

class qvMonochromaticPrinterProfileBuilder : public qvPrinterProfileBuilder {
public:
    qvMonochromaticPrinterProfileBuilder();
    ~qvMonochromaticPrinterProfileBuilder() override;

    // An empty model or a 'GRAY' or '1CLR' one; any other raises
    // qvArgumentInvalidException "Must be a single channel forward model"
    // and the builder keeps its model.
    void SetForwardModel(const qvForwardModelPtr& model) override;
    // The printer options, the separation settings, then TAC within 0.5..1.0.
    void SetParameters(const qvDictionary& options) override;
    // The printer builder's set-up, the device bounds and, when a BToA table
    // is asked for, the separator.
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // The printer tables, then 'Tbld', 'kTRC' and 'Tmch'.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    // Drops the separator and the device bounds.
    void Finish(const qvProgressFunctionPtr& progress) override;

    // The media-relative model of a one-channel model.
    static qvForwardModelPtr RelativeModel(const qvForwardModelPtr& model);
};
