// The common interface of the four lookup-table tags ('mft1', 'mft2', 'mAB ',
// 'mBA '). Elements are named by their side of the pipeline:
//
//   element              lut8 / lut16    lutAToB             lutBToA
//   input-side curves    input tables    A curves            B curves
//   M curves             none            M (per output)      M (per input)
//   CLUT                 CLUT            CLUT                CLUT
//   matrix               3x3 matrix      matrix + offsets    matrix + offsets
//   output-side curves   output tables   B curves            A curves
//
// A reader asks for the channel counts, then for each element first its Has
// operation and only then its getter. Writable getters hand out the tag's own
// element, shared, so that changes reach the tag.
#pragma once

#include <cstdint>

#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCMatrix.h"
#include "ICC/qvICCTag.h"

typedef qvCountedPointer<const qvICCCurveFunctionTag> qvICCConstCurveFunctionTagPtr;
typedef qvCountedPointer<const qvICCLookupTable> qvICCConstLookupTablePtr;

class qvICCLookupTableTag : public qvICCTag {
public:
    virtual uint8_t GetNumInputs() const = 0;
    virtual uint8_t GetNumOutputs() const = 0;
    virtual qvICCConstCurveFunctionTagPtr GetInputCurve(uint8_t channel) const = 0;
    virtual qvICCConstCurveFunctionTagPtr GetOutputCurve(uint8_t channel) const = 0;
    virtual qvICCConstCurveFunctionTagPtr GetMCurve(uint8_t channel) const = 0;
    virtual qvICCConstLookupTablePtr GetCLUT() const = 0;
    virtual const qvICCMatrix& GetMatrix() const = 0;
    virtual qvICCCurveFunctionTagPtr GetInputCurve(uint8_t channel) = 0;
    virtual qvICCCurveFunctionTagPtr GetOutputCurve(uint8_t channel) = 0;
    virtual qvICCCurveFunctionTagPtr GetMCurve(uint8_t channel) = 0;
    virtual qvICCLookupTablePtr GetCLUT() = 0;
    virtual qvICCMatrix& GetMatrix() = 0;
    virtual void SetInputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) = 0;
    virtual void SetOutputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) = 0;
    virtual void SetMCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) = 0;
    virtual void SetCLUT(const qvICCLookupTablePtr& table) = 0;
    virtual void SetMatrix(const qvICCMatrix& matrix) = 0;
    virtual bool HasInputCurves() const = 0;
    virtual bool HasOutputCurves() const = 0;
    virtual bool HasMCurves() const = 0;
    virtual bool HasCLUT() const = 0;
    virtual bool HasMatrix() const = 0;
};

typedef qvCountedPointer<qvICCLookupTableTag> qvICCLookupTableTagPtr;
