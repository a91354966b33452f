// New device links made from existing ones: one more output colorant of a
// fixed amount, or a link that lays nothing on white. The source profile is
// only read; every tag but 'A2B0' is copied, 'A2B0' is rebuilt.
//
// Both operations take lookup tables ('mft2', or 'mAB ' without M curves or
// matrix) whose grid has the same number of points, at least two, in every
// dimension. Their curves are 'curv' curves, in an 'mAB ' also 'para' curves
// of function types 0 to 4 (LittleCMS stores identities as type 0, gamma 1):
// those are carried over as they are, and sampled where an output curve must
// be inverted. Other curves, other table types and colour spaces outside the
// operation's list raise qvICCUnsupportedProfileException (121006); a grid
// that is uneven or whose value count does not match raises
// qvICCTagDataException (121002).
#pragma once

#include "ICC/qvICCProfile.h"

class qvProfileModifier {
public:
    // A link from "GRAY", "1CLR", "CMY " or "CMYK" to "CMYK", "5CLR" or "6CLR"
    // gains one output channel after the others: an identity output curve
    // (gamma 1.0 where the others are single gamma values, a 'para' gamma 1.0
    // where the first is a 'para' curve) and the value
    // amount x 65535 + 0.5, truncated, at every node; from a one-channel
    // source a ramp from 0 at the first node to that value at the last. The
    // PCS field moves on to "5CLR", "6CLR" or "7CLR". The amount (0..1) is
    // not checked here. A link without 'A2B0' gives a plain copy.
    static qvICCProfilePtr AddColorant(const qvICCProfilePtr& profile, double amount);

    // Every output channel whose value at the all-zero input node (through
    // its output curve) is w > 0 is remapped so that w becomes 0 and full
    // stays full: a value v at or below w becomes 0, others the curve
    // position of 1 - (1 - v) / (1 - w). Both sides may be "GRAY", "CMY ",
    // "CMYK" or "1CLR" to "8CLR". Input curves must map 0 to 0, so that the
    // all-zero input lands on the grid's first node; an 'mft2' matrix must
    // be the identity.
    static qvICCProfilePtr RemoveWhite(const qvICCProfilePtr& profile);
};
