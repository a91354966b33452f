// The TR 015 aim tone scales of grey-balance calibration: for a tone value t
// (0 paper, 1 solid) the composite-grey and black-only device values and the
// Lab colours they should print, given the measured paper and solid.
#pragma once

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "Interpolation/qv1DTR015Curve.h"

class qvTR015ToneScaleAims {
public:
    qvTR015ToneScaleAims();
    virtual ~qvTR015ToneScaleAims();

    // Cyan t, magenta = yellow = ((0.294 t - 0.041) t + 0.747) t, black 0;
    // t clamped to [0, 1].
    qvDeviceCoord GetCompositeGrayCoord(const double& t) const;
    // Black t clamped to [0, 1], the rest 0.
    qvDeviceCoord GetBlackCoord(const double& t) const;
    qvLabTriple GetCompositeAimLab(const double& t, const qvLabTriple& paper, const qvLabTriple& solid) const;
    qvLabTriple GetBlackAimLab(const double& t, const qvLabTriple& paper, const qvLabTriple& solid) const;

    qv1DTR015Curve compositeCurve;
    qv1DTR015Curve blackCurve;
};
