// Small lookup-table tags and profiles built in memory for the tests of the
// lookup-table evaluators, models and device links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "Interpolation/qvGridIndices.h"

// The table's node values from the node's coordinates (one per input, 0..1).
typedef std::function<std::vector<double>(const std::vector<double>&)> LutNodeFunction;

// Calls f once per node, in the order of qvGridIndices, and appends the results end to end. f must
// return exactly `outputs` values, or all later nodes shift: 3 inputs, grid 3 and 3 outputs make
// 27 nodes and 81 values.
inline qvICCLookupTablePtr LutTestTable(uint8_t inputs, uint8_t outputs, uint8_t grid,
                                        uint8_t precision, const LutNodeFunction& f) {
    qvICCLookupTablePtr table = qvICCLookupTable::Create(inputs, outputs, grid, precision);
    qvGridIndices indices(inputs);
    indices.SetUniformGrid(grid);
    std::vector<double> values;
    for (uint64_t k = 0; k < indices.GetNumElements(); ++k) {
        const std::vector<double> v = f(indices.GetNodeCoordinates(k));
        values.insert(values.end(), v.begin(), v.end());
    }
    table->SetValues(values);
    return table;
}

// Needs at least two entries, since one entry would divide 0 by 0. Three entries give 0, 0.5 and
// 1, which interpolate to the identity.
inline qvICCCurveTagPtr LutTestRamp(uint32_t entries) {
    std::vector<double> points(entries);
    for (uint32_t i = 0; i < entries; ++i) points[i] = double(i) / double(entries - 1);
    return qvICCCurveTag::Create(points);
}

// A lut16 tag with identity tables of the given lengths.
inline qvICCLut16TagPtr LutTest16(uint8_t inputs, uint8_t outputs, uint8_t grid,
                                  const LutNodeFunction& f, uint16_t inEntries = 2,
                                  uint16_t outEntries = 2) {
    // The tag is created with the same entry counts that the ramps below are built with; change
    // both together.
    qvICCLut16TagPtr tag = qvICCLut16Tag::Create(inputs, outputs, grid, inEntries, outEntries);
    for (uint8_t i = 0; i < inputs; ++i) tag->SetInputCurve(i, LutTestRamp(inEntries));
    for (uint8_t o = 0; o < outputs; ++o) tag->SetOutputCurve(o, LutTestRamp(outEntries));
    tag->SetCLUT(LutTestTable(inputs, outputs, grid, 2, f));
    return tag;
}

// The lut8 type has no field for curve length: its curves hold 256 entries. Entry k of the ramp is
// k / 255, so each byte value maps to itself.
inline qvICCLut8TagPtr LutTest8(uint8_t inputs, uint8_t outputs, uint8_t grid,
                                const LutNodeFunction& f) {
    qvICCLut8TagPtr tag = qvICCLut8Tag::Create(inputs, outputs, grid);
    for (uint8_t i = 0; i < inputs; ++i) tag->SetInputCurve(i, LutTestRamp(256));
    for (uint8_t o = 0; o < outputs; ++o) tag->SetOutputCurve(o, LutTestRamp(256));
    // Precision 1 stores one byte per table value, against two in LutTest16, so node values are
    // rounded to steps of 1/255.
    tag->SetCLUT(LutTestTable(inputs, outputs, grid, 1, f));
    return tag;
}

// A lutAtoB tag: A curves, table, B curves (identity 'curv' tags).
inline qvICCLutAtoBTagPtr LutTestAtoB(uint8_t inputs, uint8_t outputs, uint8_t grid,
                                      const LutNodeFunction& f) {
    qvICCLutAtoBTagPtr tag = qvICCLutAtoBTag::Create(inputs, outputs);
    // A 'curv' tag without points is the identity by definition, so no ramp or entry count is
    // needed here.
    for (uint8_t i = 0; i < inputs; ++i) tag->SetInputCurve(i, qvICCCurveTag::Create());
    tag->SetCLUT(LutTestTable(inputs, outputs, grid, 2, f));
    for (uint8_t o = 0; o < outputs; ++o) tag->SetOutputCurve(o, qvICCCurveTag::Create());
    return tag;
}

// The mean of the inputs on every output: smooth, and easy to predict.
inline LutNodeFunction LutTestMean(uint8_t outputs) {
    // The count is captured by value because the returned function outlives this call. Inputs 0.2,
    // 0.4 and 0.9 give 0.5 on each output. The mean is linear, so linear interpolation between
    // nodes gives it back up to the table's rounding. x must not be empty.
    return [outputs](const std::vector<double>& x) {
        double s = 0.0;
        for (double v : x) s += v;
        return std::vector<double>(outputs, s / double(x.size()));
    };
}

// Takes XYZ on the scale where the white has Y = 100, the same one LutTestProfile uses for its
// illuminant.
inline qvICCXYZArrayTagPtr LutTestXYZTag(double x, double y, double z) {
    qvICCXYZArrayTagPtr tag = qvICCXYZArrayTag::Create();
    qvICCXYZConverter converter;
    tag->AddXYZ(converter.ToFixedXYZ(x, y, z));
    return tag;
}

// A profile of the class, colour space and PCS with the D50 illuminant.
inline qvICCProfilePtr LutTestProfile(const char (&deviceClass)[5], uint32_t colorSpace,
                                      const char (&pcs)[5], uint32_t version = 0x04200000) {
    // The char (&)[5] parameters accept just four-character literals plus the terminator, so a
    // signature of the wrong length does not compile. The colour space comes as a ready number
    // instead.
    qvICCProfilePtr profile = qvICCProfile::Create();
    // A reference, so the setters below change the profile's own header and nothing has to be
    // written back.
    qvICCProfileHeader& header = profile->GetHeader();
    header.SetDeviceClass(qvICCSignature(deviceClass));
    header.SetColorSpace(colorSpace);
    header.SetPCS(qvICCSignature(pcs));
    // The default 0x04200000 is version 4.2 in the header's encoding: major version in the top
    // byte, minor in the next four bits.
    header.SetVersion(version);
    qvICCXYZConverter converter;
    header.SetIlluminant(converter.ToFixedXYZ(96.42, 100.0, 82.49));
    return profile;
}

// Entries are added in the order of the names, so name i describes device channel i. Only the name
// is set; the entry's colour values stay as constructed.
inline qvICCColorantTableTagPtr LutTestColorants(const std::vector<std::string>& names) {
    qvICCColorantTableTagPtr tag = qvICCColorantTableTag::Create();
    for (const std::string& name : names) {
        qvICCColorantTableEntry entry;
        entry.SetName(name);
        tag->AddEntry(entry);
    }
    return tag;
}
