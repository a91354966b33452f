// The handler of a lutBtoA table ('mBA '): B curves, matrix with offsets,
// M curves, grid, A curves.
#pragma once

#include "ColorEditors/qvLutHandler.h"

class qvBMA_LutHandler : public qvLutHandler {
public:
    explicit qvBMA_LutHandler(const qvICCLookupTableTagPtr& tag);
    ~qvBMA_LutHandler() override;

    void InvertOutputCurves(const std::vector<double>& in, std::vector<double>& out) override;
};
