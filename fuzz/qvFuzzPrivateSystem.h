// The private system of the fuzz targets that reach the calibrator's, the
// monitor frameworks' or the review agent's files (support/qvFuzzPrivateSystem.cpp,
// linked into those targets): made before the first input, removed at exit.
#pragma once

// Removes the private system's folder now: for a target about to run itself
// again by exec (whose new image makes a system of its own), since no exit
// of this image will remove it.
void qvFuzzLeavePrivateSystem();
