// One device link made of two: the first link's input curves, a new table
// holding the first link's table and output stages and the second link's
// input curves and table, then the second link's output curves. A second
// link with M curves or a matrix has all its stages after the table in the
// new table, behind identity output curves.
//
// The links are read through their 'A2B0' tables. Besides the table the new
// profile carries a four-entry 'pseq' (the two links and two blank entries),
// its build information 'Tbld' (the parameters, the second link's own build
// information as "DestDVLParams" and its creator as "DestDVLCreator") and
// the machine information 'Tmch'. Everything runs on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "Interpolation/qvLutAtoBInterpolator.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "Utilities/qvDictionary.h"

class qvDeviceLinkBuilderfrom2DVLs : public qvDeviceLinkBuilder {
public:
    // Grid points per input by quality (rows 0..2) and the first link's input
    // channel count (0..15; 0 where no table is made).
    static constexpr uint32_t kGridPoints[3][16] = {
        {0, 99, 49, 21, 10, 7, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 129, 65, 33, 17, 12, 9, 7, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 129, 65, 17, 17, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0},
    };

    qvDeviceLinkBuilderfrom2DVLs();
    ~qvDeviceLinkBuilderfrom2DVLs() override;

    // The pair with the header's intent, then "DestDVLParams" (the dictionary
    // of the second link's 'Tbld' text tag, as far as it parses) and
    // "DestDVLCreator" (its header creator as four characters).
    void SetDeviceLinks(const qvICCProfilePtr& source, const qvICCProfilePtr& destination);
    // Exactly two links (qvArgumentInvalidException "Must have at least two
    // profiles to concatenate", qvNotImplementedException "Currently support
    // concatenation of 2 profiles only") and one intent ("Profile list and
    // rendering intent list are inconsistent"); an empty link raises "Invalid
    // profile specified". Makes both transformations, which refuse a profile
    // that is not a device link with a usable 'A2B0'.
    void SetProfileList(const std::vector<qvICCProfilePtr>& profiles, const std::vector<uint32_t>& intents);
    // The first also sets the grid points of quality 1 for its input count.
    void SetSourceTransformation(const qvCountedPointer<qvDeviceLinkTransformation>& transformation);
    void SetDestinationTransformation(const qvCountedPointer<qvDeviceLinkTransformation>& transformation);
    // Every intent-list entry becomes the intent, then the header's intent
    // (4 or more: qvArgumentInvalidException "Invalid rendering intent specified").
    void SetRenderingIntent(const uint32_t& intent) override;
    // The device-link options; the intent list follows "RenderingIntent"; the
    // parameters but "RenderingIntent" and "ICCversion" join the provenance,
    // where items already there keep their values.
    void SetParameters(const qvDictionary& options) override;
    // Reads both 'A2B0' tables, takes the header's colour space from the
    // first link and its PCS from the second, and the grid points from the
    // quality. Links that do not chain (the first link's outputs are not the
    // second link's inputs) raise qvArgumentInvalidException "Device links
    // do not chain" before the driver writes any tag.
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // 'A2B0', 'pseq', 'Tbld' and 'Tmch', in this order.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    void Finish(const qvProgressFunctionPtr& progress) override;

    // 'Not an ICC device link profile', 'Requested A2B0 tag not found in ICC
    // device link profile', 'Invalid A2B0 tag in ICC device link profile'.
    void ReadSourceLinkA2B0(const qvICCProfile& profile);
    void ReadDestinationLinkA2B0(const qvICCProfile& profile);
    // The concatenated table: 'mft2' with 256-entry tables below version
    // 4.0, else 'mAB ' with A curves, table and B curves. Allocates nothing
    // while it walks the grid.
    qvICCLookupTableTagPtr BuildConcatenatedA2B0(uint32_t version, const qvProgressFunctionPtr& progress);

    std::vector<uint32_t> intentList;
    std::vector<qvICCProfilePtr> profileList;
    uint32_t gridPoints = 0;
    qvDictionary provenance;
    qvCountedPointer<qvDeviceLinkTransformation> sourceTransformation;
    qvCountedPointer<qvDeviceLinkTransformation> destinationTransformation;
    qvCountedPointer<qvLutAtoBInterpolator> sourceA2B0;
    qvCountedPointer<qvLutAtoBInterpolator> destinationA2B0;

private:
    static qvCountedPointer<qvLutAtoBInterpolator> ReadLinkA2B0(const qvICCProfile& profile);
};
