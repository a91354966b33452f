// Moves a PCS colour along a stored Lab difference (the delta colour vector)
// and separates the result through a profile's BToA table. The delta is the
// table's error at a reference colour (the colour of a device value less the
// colour of the table's answer for the reference), or the shift from one
// colour to another.
//
// Separating writes scratch values into the object: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCProfile.h"
#include "Separators/qvLutBtoASeparator.h"

class qvB2ADeltaColorVector : private qvLutBtoASeparator {
public:
    // The separator of the profile's BToA table for the intent; its failures
    // pass unchanged.
    qvB2ADeltaColorVector(const qvICCProfilePtr& profile, const uint32_t& intent);
    // Shares the profile; the result starts empty.
    qvB2ADeltaColorVector(const qvB2ADeltaColorVector& other);
    ~qvB2ADeltaColorVector() override;

    qvCountedPointer<qvB2ADeltaColorVector> Clone() const;

    // The delta from the table's answer for the colour (XYZ on 0..100 with
    // a D50 white, or Lab) to the colour of the device value. A colour of
    // other than three values or a device value of another channel count
    // raises qvArgumentInvalidException; nothing changes then.
    void SetReferenceXYZ(const std::vector<double>& xyz, const std::vector<double>& device);
    void SetReferenceLab(const std::vector<double>& lab, const std::vector<double>& device);
    // The delta from one Lab colour to another.
    void SetColourPair(const std::vector<double>& from, const std::vector<double>& to);
    // The device values of lab + t * delta, the moved colour kept within
    // the PCS range; valid until the next Apply.
    const qvDeviceCoord& Apply(const double lab[3], double t);

    // The table holds the 16-bit legacy Lab encoding (L* up to 100.390625).
    bool legacyLabEncoding = false;

    const std::vector<double>& GetDeltaColor() const { return deltaColor; }
    const qvDeviceCoord& GetReferenceDevice() const { return referenceDevice; }
    uint32_t GetNumChannels() const { return forwardModel->GetNumChannels(); }

private:
    void CheckSizes(const std::vector<double>& colour, const std::vector<double>* device) const;
    void SetReference(const qvLabTriple& lab, const std::vector<double>& device);

    qvICCProfilePtr profile;
    std::vector<double> deltaColor;
    double referenceLab[3] = {0.0, 0.0, 0.0};
    qvDeviceCoord referenceDevice;
    qvDeviceCoord result;
};
