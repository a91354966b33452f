// The inverse of a one-channel forward model: the tint whose colour lies
// closest to a Lab target, found by a scan of the tint range in steps of
// about 0.04 and a Brent search within 0.04 of the best scan tint.
//
// A separation keeps its target and the search's state in the object, so a
// separator serves one thread at a time; the forward model is only read, and
// its colours at the scan's tints are kept from the first separation on.
// After its first separation a separator allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "Minimization/qvBrent1DMinimization.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"
#include "Separators/qvSeparator.h"

class qvICCProfile;

class qvMonochromaticSeparator : public qvSeparator, public qvObjectiveFunction {
public:
    // On the grey space, tints 0 to 1, no forward model yet.
    qvMonochromaticSeparator();
    // The separator of a 'GRAY' or '1CLR' profile for an ICC rendering intent
    // (0 to 3), over the monochromatic model of the profile. Refuses other
    // colour spaces ("Not a monochromatic profile"), connection spaces other
    // than Lab and XYZ, and an absolute intent without a usable 'wtpt' tag.
    qvMonochromaticSeparator(const qvICCProfile& profile, uint32_t intent);
    qvMonochromaticSeparator(const qvMonochromaticSeparator&) = delete;
    qvMonochromaticSeparator& operator=(const qvMonochromaticSeparator&) = delete;
    ~qvMonochromaticSeparator() override;

    // Shares the model and takes the tint range between a and b, in either order.
    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model, double a, double b);

    // Writes the tint into channel 0 of device and returns the Euclidean Lab
    // difference that remains. The start values play no part.
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& device) override;
    // True when channel 0 of start lies within the tint range (a value that is
    // not a number included); otherwise the nearer bound goes into channel 0
    // of device and the answer is false.
    bool CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start,
                         qvDeviceCoord& device) override;

    // The model's colour at the first parameter minus the target; no extra term.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    double GetLowerBound() const { return lowerBound; }
    double GetUpperBound() const { return upperBound; }

private:
    double lowerBound;
    double upperBound;
    qvLabTriple target;
    qvBrent1DMinimization minimizer;
    qvParameterVector search;
    qvDeviceCoord tint;
    // The model's colours at the scan's tints, taken at the first separation.
    std::vector<qvLabTriple> scanColours;
};
