// What the calls on ASCF models share.
#pragma once

#include "ForwardModels/qvForwardModel.h"
#include "ObjectClasses/zuForwardModel.h"

// An independent copy of the model behind the object, taken under the
// object's lock (empty when the object holds none).
qvCountedPointer<qvForwardModel> ZuApiAscfCopy(zuAscf* ascf);
