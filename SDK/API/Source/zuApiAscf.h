// Helpers shared by the calls on ASCF models.
#pragma once

#include "ForwardModels/qvForwardModel.h"
#include "System/qvCountedPointer.h"

class zuAscf;

// An independent copy of the model behind the handle's object, taken under
// the object's lock; empty when the object holds none.
qvCountedPointer<qvForwardModel> ZuApiAscfCopy(zuAscf* ascf);
