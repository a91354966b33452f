// The separation parameters of an existing CMYK output profile or device
// link: the total ink limit (TAC), the largest black (BlackMax) and where
// black generation starts (BlackStart). A profile built by this engine
// carries them in its build information ('Tbld'); otherwise they are measured
// by sampling the profile. Everything happens in the constructor.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvDeviceCoord.h"

class qvICCProfile;
class qvDeviceLinkTransformation;

class qvICCSeparationParamEstimator {
public:
    // Reads the build information unless forceEstimate is set, and estimates
    // what it does not give. A profile that is neither an output profile nor
    // a device link raises qvInvalidOperationException.
    qvICCSeparationParamEstimator(qvICCProfile& profile, const bool& forceEstimate);

    // Separates 9,261 dark near-neutral colours through the profile's
    // relative colorimetric BToA table and walks the grey axis for the start
    // of black.
    void EstimateFromOutputProfile(qvICCProfile& profile);
    // Walks a grid over the link's inputs for the largest output black and sum.
    void EstimateFromDeviceLink(qvICCProfile& profile);
    void ScanDeviceLinkGrid(qvDeviceCoord input, const qvDeviceLinkTransformation& link, const uint32_t& level,
                            double& maxBlack, double& maxSum);
    // BlackStart from the lightness where black starts (x) and where the
    // grey walk left the neutral (Lmin).
    static double BlackStartFrom(double x, double Lmin);

    // -1 until determined.
    double TAC;
    double BlackMax;
    double BlackStart;
    uint32_t gridPoints;
    double gridStep;

private:
    // The build information's values; true when all three were read.
    bool ReadBuildInformation(qvICCProfile& profile);
};
