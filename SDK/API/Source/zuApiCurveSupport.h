// Steps shared by the exported curve calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "Curves/qvCurve.h"

class qvDictionary;
class qvForwardModel;
class zuForwardModel;
class zuCurve;
class zuLockList;
class zuDictionary;

// The X and Y values of a knot-point list (2 channels), X strictly rising:
// otherwise zuApiException 13 "XKnots must be monotonically increasing".
void zuCopyKnotPoints(const zuDoubleList& list, std::vector<double>& x, std::vector<double>& y);
// Ends a call with a fault found before its handles were checked: the status
// and message are stored and logged as a fault of the work.
int32_t zuFailInside(zuCall& call, int32_t status, const std::string& message);
// The engine dictionary of an option object, or null.
const qvDictionary* zuOptionsOf(const zuDictionary* options);
// A deep copy of the curve behind a curve object (19 when it holds none).
qvCountedPointer<qvCurve> zuCopyCurve(const zuCurve* curve);
// A deep copy of the model behind a model object, taken under its lock (19
// when it holds none).
qvCountedPointer<qvForwardModel> zuCopyModel(zuForwardModel* model);
// The curve object of a handle, appended to objects; a fault raises its
// status (-102 for a null handle) with the message.
void zuTakeCurve(zuHandle* handle, const char* message, std::vector<zuCurve*>& objects);
// Locks the curve objects for the lock list's scope in the frame's global
// order (by address, each once), so that calls naming the same curves in
// other orders never wait on each other.
void zuLockCurves(std::vector<zuCurve*> objects, zuLockList& locks);
