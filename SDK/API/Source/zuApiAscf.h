// Helpers shared by the calls on ASCF models.
#pragma once

#include "ForwardModels/qvForwardModel.h"
#include "System/qvCountedPointer.h"

class zuAscf;

// The message of a dictionary that lacks a key a call needs (status 12).
inline constexpr const char* kZuAscfDictionaryError = "Dictionary error ";

// An independent copy of the model behind the handle's object, taken under
// the object's lock; empty when the object holds none.
qvCountedPointer<qvForwardModel> ZuApiAscfCopy(zuAscf* ascf);
