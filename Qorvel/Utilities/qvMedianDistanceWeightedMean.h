// The robust mean of repeated measurements of one colour: every sample is
// weighted by how close it lies to the others, so a single bad measurement
// hardly moves the result. Stateless; callable from any thread.
#pragma once

#include <vector>

#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvStdSpectrum.h"

// An empty list throws qvArgumentInvalidException (27) "Attempt to calculate
// MedianDistanceWeightedMean of vector with no samples".
qvLabTriple qvMedianDistanceWeightedMean(const std::vector<qvLabTriple>& samples);
qvStdSpectrum qvMedianDistanceWeightedMean(const std::vector<qvStdSpectrum>& samples);
qvDensity qvMedianDistanceWeightedMean(const std::vector<qvDensity>& samples);
