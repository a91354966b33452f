// The handler of an 8-bit or 16-bit BToA table: matrix, input tables, grid,
// output tables.
#pragma once

#include "ColorEditors/qvLutHandler.h"

class qvBA_LutHandler : public qvLutHandler {
public:
    explicit qvBA_LutHandler(const qvICCLookupTableTagPtr& tag);
    ~qvBA_LutHandler() override;

    void Initialize(const qvICCLookupTableTagPtr& tag) override;
    void ApplyInputStageBtoA(const std::vector<double>& in, std::vector<double>& out) override;
    void InvertOutputCurves(const std::vector<double>& in, std::vector<double>& out) override;
    void InvertInputStageBtoA(std::vector<double>& first, const std::vector<double>& second) override;
};
