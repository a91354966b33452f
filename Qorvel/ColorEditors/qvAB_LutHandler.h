// The handler of an 8-bit or 16-bit AToB table (or a device link's table):
// input tables, grid, output tables. The tag's matrix is not used.
#pragma once

#include "ColorEditors/qvLutHandler.h"

class qvAB_LutHandler : public qvLutHandler {
public:
    explicit qvAB_LutHandler(const qvICCLookupTableTagPtr& tag);
    ~qvAB_LutHandler() override;

    void Initialize(const qvICCLookupTableTagPtr& tag) override;
    void EvaluateAtoB(const std::vector<double>& in, std::vector<double>& out) override;
    // Writes the first output-count values of out, which must hold as many.
    void InvertOutputStageAtoB(const std::vector<double>& in, std::vector<double>& out) override;
};
