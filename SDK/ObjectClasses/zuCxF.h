// The CxF file model behind a "CxF_" handle.
#pragma once

#include "ChartReaders/qvCXFFile.h"
#include "ObjectClasses/zuObject.h"

// One CxF file read into memory. The object shares the file model and never
// changes it; calls on the handle lock the object while they read.
class zuCxF : public TzuObject<CXFFile> {
public:
    static constexpr uint32_t kHandleType = zuTypeCxF;

    explicit zuCxF(const qvCountedPointer<CXFFile>& file) : TzuObject<CXFFile>(file) {}
    ~zuCxF() override;
};
