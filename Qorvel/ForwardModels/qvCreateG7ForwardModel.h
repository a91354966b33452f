// Builds, from a CMYK forward model of an uncalibrated process, the forward
// model of the same process after a G7 calibration: a lookup-table model
// whose input curves carry the calibration, so that nominal G7 greys and the
// black ramp print their TR 015 aims.
#pragma once

#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvTR015ToneScaleAims.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCNumbers.h"

class qvCreateG7ForwardModel {
public:
    qvCreateG7ForwardModel();
    virtual ~qvCreateG7ForwardModel();

    // A new lookup-table model. An empty model: qvArgumentNullException; one
    // that is not CMYK: qvNotSupportedException "Input forward model must be CMYK".
    qvCountedPointer<qvForwardModel> Create(const qvCountedPointer<qvForwardModel>& model);
    qvICCLookupTableTagPtr CreateG7LutTag(const qvCountedPointer<qvForwardModel>& model);
    // Paper-relative Lab in the version 4 16-bit encoding, over 65535;
    // colours beyond the encodable range are clamped into it.
    const std::vector<double>& EncodeLab(const qvLabTriple& lab);
    void ApplyGrayBalanceCurves(const qvICCLookupTableTagPtr& table);

    qvTR015ToneScaleAims aims;
    qvCIELabConvert modelLabConvert;
    qvCIELabConvert paperLabConvert;
    qvDeviceSpace deviceSpace;
    qvLabTriple paperLab;
    qvLabTriple cmySolidLab;
    qvLabTriple blackSolidLab;
    qvICCPCSCoordinate pcsCoordinate{0, 0x8080, 0x8080};
    qvLabTriple relativeLab;
    std::vector<double> encodedLab;

private:
    qvCountedPointer<qvForwardModel> TableModel(const qvICCLookupTableTagPtr& table) const;
};
