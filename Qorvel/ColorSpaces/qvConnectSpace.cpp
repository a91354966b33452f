/*
 * Describes the colorimetric space as a channel count, an identifier, an ICC signature and channel
 * names, and defines the shared constants for Lab, XYZ and an unknown space. The signature
 * constructor and the constants draw on the same name tables, so both ways of obtaining Lab or XYZ
 * agree.
 */
#include "ColorSpaces/qvConnectSpace.h"

namespace {
const char* const kLabNames[] = {"LAB_L", "LAB_A", "LAB_B"};
const char* const kXYZNames[] = {"XYZ_X", "XYZ_Y", "XYZ_Z"};
const char* const kUnknownNames[] = {"???_0", "???_1", "???_2"};

// Taking the array by reference fixes its length at 3, so a table of another size does not
// compile.
std::vector<std::string> Names(const char* const (&names)[3]) {
    return std::vector<std::string>(names, names + 3);
}
}  // namespace

const qvConnectSpace qvConnectSpace::UnknownSpace(3, "Unknown", qvConnectSpace::kUnknownSignature,
                                                  Names(kUnknownNames));
const qvConnectSpace qvConnectSpace::LabSpace(3, "Lab", qvConnectSpace::kLabSignature,
                                              Names(kLabNames));
const qvConnectSpace qvConnectSpace::XYZSpace(3, "XYZ", qvConnectSpace::kXYZSignature,
                                              Names(kXYZNames));

// Starts as an empty space with no channels and no names, which an unrecognised signature keeps.
// This differs from UnknownSpace, which has 3 named channels.
qvConnectSpace::qvConnectSpace(uint32_t iccSignature)
    : numChannels(0), connectSpaceID("NONE"), iccConnectSpace(kUnknownSignature) {
    if (iccSignature == kXYZSignature) {
        numChannels = 3;
        connectSpaceID = "XYZ";
        iccConnectSpace = kXYZSignature;
        channelNames = Names(kXYZNames);
    } else if (iccSignature == kLabSignature) {
        numChannels = 3;
        connectSpaceID = "Lab";
        iccConnectSpace = kLabSignature;
        channelNames = Names(kLabNames);
    }
}

// Stores the arguments unchecked; the caller must pass as many names as channels, or Load will
// refuse the saved form.
qvConnectSpace::qvConnectSpace(uint32_t numChannels_, const std::string& connectSpaceID_,
                               uint32_t iccConnectSpace_,
                               const std::vector<std::string>& channelNames_)
    : numChannels(numChannels_),
      connectSpaceID(connectSpaceID_),
      iccConnectSpace(iccConnectSpace_),
      channelNames(channelNames_) {}

qvConnectSpace& qvConnectSpace::operator=(const qvConnectSpace& other) {
    if (this == &other) return *this;
    numChannels = other.numChannels;
    connectSpaceID = other.connectSpaceID;
    iccConnectSpace = other.iccConnectSpace;
    channelNames = other.channelNames;
    return *this;
}

qvConnectSpace::~qvConnectSpace() = default;
