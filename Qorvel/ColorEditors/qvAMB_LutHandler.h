// The handler of a lutAtoB table ('mAB '): A curves, grid, M curves, matrix
// with offsets, B curves.
#pragma once

#include "ColorEditors/qvLutHandler.h"

class qvAMB_LutHandler : public qvLutHandler {
public:
    explicit qvAMB_LutHandler(const qvICCLookupTableTagPtr& tag);
    ~qvAMB_LutHandler() override;

    void InvertOutputStageAtoB(const std::vector<double>& in, std::vector<double>& out) override;
};
