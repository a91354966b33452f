// Small numeric helpers shared across the engine.
#pragma once

#include <cstddef>
#include <vector>

#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ColorSpaces/qvXYZ.h"

// The arithmetic mean of a list: the values summed in list order, starting
// from the first, divided by the count. An empty list throws
// qvArgumentInvalidException "Attempt to Average an empty Vector".
qvXYZ qvAverage(const std::vector<qvXYZ>& values);
qvLabTriple qvAverage(const std::vector<qvLabTriple>& values);
qvStdSpectrum qvAverage(const std::vector<qvStdSpectrum>& values);
qvDensity qvAverage(const std::vector<qvDensity>& values);

// True when every value of the list is finite (an empty list is).
bool qvAllFinite(const std::vector<double>& values);
bool qvAllFinite(const double* values, size_t count);
