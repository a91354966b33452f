// The base of the engine's profile edits: one lookup table of one profile
// (the profile table, by rendering intent), cloned at construction, with its
// table handler, its grid and the position of the profile's white in it; the
// PCS encoding of lookup tables and media-relative and absolute colorimetry;
// and the edit range, range adjustment and range weights that range-limited
// edits share. An edit changes the clone and stores it into the profile as
// its last step, so a failed edit leaves the profile as it was.
//
// An edit object belongs to the one call that made it.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorEditors/qvB2ADeltaColorVector.h"
#include "ColorEditors/qvLutHandler.h"
#include "ColorEditors/qvRangeAdjust.h"
#include "ColorEditors/qvRangeWeightManager.h"
#include "ColorSpaces/qvLab.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "Interpolation/qvMDSimplexInterpolator.h"

// Which lookup table an edit works on.
typedef uint32_t ProfileTable;
enum : ProfileTable { DeviceToPCSTable = 0, PCSToDeviceTable = 1, DeviceToDeviceTable = 2 };

// Which side of that table an edit changes.
typedef uint32_t ProfileTableSide;
enum : ProfileTableSide { InputSide = 0, OutputSide = 1 };

// One row (L*, C* or hue) of an edit range: whether it is limited, and its
// limits (CIELab units, hue in radians).
struct qvEditRangeRow {
    bool limited = false;
    double lower = 0.0;
    double upper = 0.0;
};

// The edit range: rowCount rows (three: L*, C*, hue) and the profile whose
// table gives the colour of device values.
struct qvEditRangeRecord {
    uint32_t reserved = 0;
    uint32_t rowCount = 0;
    std::vector<qvEditRangeRow> rows;
    qvICCProfilePtr referenceProfile;
};

class qvEditFunctions {
public:
    qvEditFunctions();
    // Selects, clones and handles the table; raises the framework's
    // exceptions (a device link asked for another table, an intent outside
    // 0..3, a missing tag, a missing media white for intent 3, a tag that is
    // not a lookup table: "Unsupported Matrix Profile").
    qvEditFunctions(const qvICCProfilePtr& profile, const ProfileTable& table, const uint32_t& intent,
                    const ProfileTableSide& side);
    virtual ~qvEditFunctions();

    qvEditFunctions(const qvEditFunctions&) = delete;
    qvEditFunctions& operator=(const qvEditFunctions&) = delete;

    virtual void SetupEditRanges() {}
    virtual void SolveLocalCell() {}
    virtual void ConvertToGridSpace() {}
    // A Lab colour as the table's grid sees it to its PCS colour.
    virtual void GridToPCS(const double in[3], double out[3]);

    // Table selection and the table objects.
    uint32_t SelectLutTagSignature(uint32_t intent, ProfileTable table) const;
    // 0 with a clone of the profile's table for the intent and table (A2B1
    // for an intent above 3 or a table above 2); 13 when the tag is missing
    // or not a lookup table.
    static int32_t GetLutTag(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                             qvICCLookupTableTagPtr& lutTag);
    static void CloneLutTag(const qvICCProfilePtr& profile, uint32_t signature, qvICCTagPtr& tag,
                            qvICCLookupTableTagPtr& lutTag);
    static qvLutHandlerPtr CreateLutHandler(const qvICCLookupTableTagPtr& lutTag, uint32_t table);
    void ReadMediaWhitePoint(const qvICCProfilePtr& profile);
    static uint32_t GetProfilePCS(const qvICCProfilePtr& profile);
    void ComputeTableWhite(const qvICCLookupTableTagPtr& lutTag, uint32_t pcs, std::vector<double>& white);
    bool SnapToGridNode(const std::vector<double>& encoded, std::vector<double>& position);
    void ComputeGridSteps();

    // The grid-space mappings.
    void GridToPCSValues(const std::vector<double>& in, std::vector<double>& out);
    void GridToPCSLCh(const qvLCh& in, qvLCh& out);
    void GridLabToPCSLCh(const double in[3], qvLCh& out);
    void PCSToGridLCh(qvLCh& lch);

    // Range set-up.
    void SetRangeMode(const uint32_t& mode, const double& radius);
    void SetWeightRanges(const qvLCh& lower, const qvLCh& upper, const qvLCh& centre,
                         const std::vector<bool>& limited, const double& amplitude, const bool& flag);

    // The PCS encoding of a lookup table: Lab (L/100, (a+128)/255, (b+128)/255,
    // the lut16 factors 100.390625 and 255.99609375) or XYZ (/199.9969482421875).
    static void EncodePCS(const std::vector<double>& values, const qvICCLookupTableTagPtr& lutTag,
                          const uint32_t& pcs, std::vector<double>& encoded);
    static void DecodePCS(const std::vector<double>& encoded, const qvICCLookupTableTagPtr& lutTag,
                          const uint32_t& pcs, std::vector<double>& values);
    // D50 Lab and XYZ on 0..100.
    static void LabToXYZ(const std::vector<double>& lab, std::vector<double>& xyz);
    static void XYZToLab(const std::vector<double>& xyz, std::vector<double>& lab);

    // Media-relative and absolute colorimetry through the media white (the
    // colour unchanged while it is not read).
    void ToRelativeLabValue(const std::vector<double>& lab, std::vector<double>& out) const;
    void ToRelativeXYZValue(const std::vector<double>& xyz, std::vector<double>& out) const;
    void ToAbsoluteLabValue(const std::vector<double>& lab, std::vector<double>& out) const;
    void ToAbsoluteXYZValue(const std::vector<double>& xyz, std::vector<double>& out) const;
    void ToRelativeLChValue(const std::vector<double>& lch, std::vector<double>& out) const;
    void ToRelativeLab(std::vector<double>& lab) const;
    void ToRelativeLCh(std::vector<double>& lch) const;
    void ToRelativeEncoding(const std::vector<double>& encoded, std::vector<double>& out) const;
    void ToAbsoluteEncoding(const std::vector<double>& encoded, std::vector<double>& out) const;

    // The edit range.
    void SetEditRanges(const qvEditRangeRecord& record, const std::vector<double>& coordinates);
    void ResolveEditPoint(const qvEditRangeRecord& record, const std::vector<double>& coordinates,
                          std::vector<double>& centre, std::vector<double>& lower,
                          std::vector<double>& upper);
    void RelativeRangeLimits(const qvEditRangeRecord& record, std::vector<double>& lower,
                             std::vector<double>& upper) const;

    // Weights and scales.
    std::vector<double> GetInputOffsets() const;
    void NodeWeight(const std::vector<double>& node, double& weight);
    double NodeWeightAtoB(const std::vector<double>& node, double& weight);
    double BuildLocalWeightGrid(const std::vector<uint32_t>& cell, const std::vector<double>& steps,
                                qvMDSimplexInterpolator& interpolator, const std::vector<double>& offsets);
    // exactReciprocal: see EditScaleFor.
    void ComputeEditScale(const std::vector<double>& point, double& scale, bool exactReciprocal = false);
    // The scale of ComputeEditScale for the weight w at the point and the
    // largest node weight m: about 1/w (40 rounds at most; 1/w itself when
    // exactReciprocal, so that a small weight near the range's limits is
    // still brought to full strength), at most 2/m, and 0 when the point has
    // no weight.
    static double EditScaleFor(double w, double m, bool exactReciprocal = false);

    void GridNodeOffset(const std::vector<double>& position, uint64_t& offset) const;
    static void ReverseValues(std::vector<double>& values);

    // Read access for the edits' callers and tests.
    const qvICCLookupTableTagPtr& GetEditedTag() const { return m_LutTag; }
    const qvLutHandlerPtr& GetLutHandler() const { return m_LutHandler; }
    uint32_t GetLutTagSignature() const { return m_LutTagSignature; }
    const std::vector<uint32_t>& GetGridPoints() const { return m_GridPoints; }
    const std::vector<double>& GetGridSteps() const { return m_GridSteps; }
    const std::vector<double>& GetWhiteGridPosition() const { return m_WhiteGridPosition; }
    bool WhiteLowersLightness() const { return m_WhiteLowersLightness; }
    bool WhiteSnappedInV4Encoding() const { return m_WhiteSnappedInV4Encoding; }
    bool HueRangeWraps() const { return m_HueRangeWraps; }
    bool CenterAboveHueLimits() const { return m_CenterAboveHueLimits; }
    const qvLCh& GetCenterLCh() const { return m_CenterLCh; }
    const qvLCh& GetLowerLCh() const { return m_LowerLCh; }
    const qvLCh& GetUpperLCh() const { return m_UpperLCh; }
    const std::vector<double>& GetMediaWhite() const { return m_MediaWhite; }
    uint32_t GetPCS() const { return m_PCS; }

protected:
    qvRangeAdjust m_RangeAdjust;
    uint32_t m_RangeMode = 1;
    double m_EditRadius = 0.0;
    uint8_t m_InputChannels = 0;
    uint8_t m_OutputChannels = 0;
    std::vector<uint32_t> m_GridPoints;
    std::vector<double> m_GridSteps;
    bool m_HueRangeWraps = false;
    bool m_CenterAboveHueLimits = false;
    bool m_WhiteLowersLightness = false;
    std::vector<double> m_WhiteGridPosition;
    bool m_WhiteSnappedInV4Encoding = false;
    qvLCh m_LowerLCh, m_UpperLCh, m_CenterLCh;
    qvLCh m_LowerLimits, m_UpperLimits, m_CenterPoint;
    std::vector<bool> m_LimitedChannels = std::vector<bool>(1, false);
    uint32_t m_LimitedCount = 1;
    bool m_FlatChromaBelowCenter = false;
    std::vector<double> m_MediaWhite = std::vector<double>(3, 0.0);
    qvRangeWeightManager m_RangeWeights;
    qvICCLookupTableTagPtr m_LutTag;
    qvLutHandlerPtr m_LutHandler;
    qvICCLookupTableTagPtr m_ReferenceLutTag;
    qvLutHandlerPtr m_ReferenceLutHandler;
    qvICCTagPtr m_Tag;
    uint32_t m_PCS;
    uint32_t m_ReferencePCS;
    uint32_t m_RenderingIntent = 1;
    uint32_t m_ProfileTable = PCSToDeviceTable;
    uint32_t m_TableSide = InputSide;
    uint32_t m_LutTagSignature;
    qvICCProfilePtr m_Profile;
    qvICCProfilePtr m_ReferenceProfile;
    qvCountedPointer<qvB2ADeltaColorVector> m_DeltaColorVector;

    // Work lists of the per-node operations, kept so that a walk over the
    // grid allocates nothing once they have grown.
    std::vector<double> m_WorkLab = std::vector<double>(3);
    std::vector<double> m_WorkEncoded = std::vector<double>(3);
    std::vector<double> m_WorkXYZ = std::vector<double>(3);
    std::vector<double> m_WorkDevice;
    std::vector<double> m_WorkOutput;
};
