// The engine objects the profile-application calls build from a profile for
// one call, and the channel counts they read from its header.
#pragma once

#include <cstdint>

#include "ForwardModels/qvForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Separators/qvSeparator.h"

// Channels of the header's data colour space; an unknown signature (Lab and
// XYZ among them) raises qvArgumentInvalidException (27).
uint32_t zuProfileInputChannels(const qvICCProfile& profile);
// 3 for a Lab or XYZ connection space, else the channels of the device space
// named there (a device link's destination); the same refusal.
uint32_t zuProfileOutputChannels(const qvICCProfile& profile);

// The model of the profile's device-to-connection side for the intent: the
// lookup-table model, else the matrix/TRC model, else (withOneChannel, for a
// one-channel profile) the one-channel model. The engine failures of the
// attempts are dropped; when none builds, zuApiException 13 "Unable to
// initialize profile".
qvCountedPointer<qvForwardModel> zuBuildProfileModel(const qvICCProfile& profile, int32_t intent,
                                                     bool withOneChannel);
// The separator of the connection-to-device side, in the same way: the
// lookup-table separator, else the matrix/TRC separator, else the one-channel
// separator.
qvCountedPointer<qvSeparator> zuBuildProfileSeparator(const qvICCProfile& profile, int32_t intent,
                                                      bool withOneChannel);
