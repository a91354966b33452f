/*
 * Defines the destructor that gives up the shared calibration state.
 */
#include "ObjectClasses/zuSLCalibrate.h"

zuSLCalibrate::~zuSLCalibrate() = default;
