// The base of every separator: turns a target Lab colour into device values
// of one device space, usually by inverting a forward model.
//
// Separating may keep working values in the object, so a separator serves
// one thread at a time; the forward model and gamut object behind the
// counted pointers may be shared.
#pragma once

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvXYZ.h"
#include "ForwardModels/qvForwardModel.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "System/qvCountedPointer.h"

class qvICCProfile;

class qvSeparator {
public:
    // White D50, no forward model, no gamut object.
    explicit qvSeparator(const qvDeviceSpace& space);
    // Shares the gamut object; the copy has no forward model.
    qvSeparator(const qvSeparator& other);
    qvSeparator& operator=(const qvSeparator&) = delete;
    virtual ~qvSeparator();

    // Writes the device values of the target into device; returns the colour
    // difference that remains (0 for an exact inverse).
    virtual double Separate(const qvLabTriple& target, qvDeviceCoord& device) = 0;
    // The same from a start point (for instance the source value of a link).
    virtual double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                            qvDeviceCoord& device) = 0;
    virtual qvCountedPointer<qvGamutObject>& GetGamutObject();
    // Whether the device value is acceptable for the target; the base accepts all.
    virtual bool CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start,
                                 qvDeviceCoord& device);

    // A non-empty model is shared and its device space becomes the
    // separator's; an empty one clears the model only.
    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model);
    void SetGamutObject(const qvCountedPointer<qvGamutObject>& gamut);

    qvDeviceSpace sourceDeviceSpace;
    qvDeviceSpace deviceSpace;
    qvXYZ whitePoint;
    qvCIELabConvert labConvert;
    qvCountedPointer<qvForwardModel> forwardModel;
    qvCountedPointer<qvGamutObject> gamutObject;

protected:
    // The whites of a separator of an ICC profile: labConvert and whitePoint
    // take the profile's illuminant; for the ICC-absolute intent (3) of a
    // profile other than a display or colour-space profile, whitePoint is
    // the media white of its 'wtpt' tag. Intents above 3 are refused.
    void SetProfileWhites(const qvICCProfile& profile, uint32_t intent);
};

typedef qvCountedPointer<qvSeparator> qvSeparatorPtr;
