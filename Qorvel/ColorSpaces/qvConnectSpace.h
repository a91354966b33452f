// The colorimetric side of a model or profile: CIELab or XYZ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class qvDictionary;

class qvConnectSpace {
public:
    static constexpr uint32_t kClassCode = 0x6373636E;  // "cscn"
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kLabSignature = 0x4C616220;      // 'Lab '
    static constexpr uint32_t kXYZSignature = 0x58595A20;      // 'XYZ '
    static constexpr uint32_t kUnknownSignature = 0x3F3F3F3F;  // '????'

    // 'Lab ' and 'XYZ ' give those spaces; any other signature the space "NONE".
    explicit qvConnectSpace(uint32_t iccSignature);
    qvConnectSpace(uint32_t numChannels, const std::string& connectSpaceID, uint32_t iccConnectSpace,
                   const std::vector<std::string>& channelNames);
    qvConnectSpace(const qvConnectSpace& other) = default;
    qvConnectSpace& operator=(const qvConnectSpace& other);
    virtual ~qvConnectSpace();

    uint32_t GetNumChannels() const { return numChannels; }
    const std::string& GetConnectSpaceID() const { return connectSpaceID; }
    uint32_t GetICCConnectSpace() const { return iccConnectSpace; }
    const std::vector<std::string>& GetChannelNames() const { return channelNames; }

    // A dictionary whose channel count differs from its list of channel names
    // is refused as malformed.
    void Load(const qvDictionary& dictionary);
    void Save(qvDictionary& dictionary) const;

    static const qvConnectSpace UnknownSpace;
    static const qvConnectSpace LabSpace;
    static const qvConnectSpace XYZSpace;

private:
    uint32_t numChannels;
    std::string connectSpaceID;
    uint32_t iccConnectSpace;
    std::vector<std::string> channelNames;
};
