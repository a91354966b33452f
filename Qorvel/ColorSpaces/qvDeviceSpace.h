// The device side of a model, chart, transform or profile: channels, their
// colorants and names, and the ICC colour-space signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class qvDictionary;

typedef int32_t qvColorant;

enum : qvColorant {
    qvColorantUnknown = 0,
    qvColorantGray = 1,
    qvColorantCyan = 2,
    qvColorantMagenta = 3,
    qvColorantYellow = 4,
    qvColorantBlack = 5,
    qvColorantRed = 6,
    qvColorantGreen = 7,
    qvColorantBlue = 8,
    qvColorantOrange = 9,
    qvColorantViolet = 10,
    qvColorantPurple = 11,
    qvColorantCOL_1 = 12,  // COL_n is 11 + n, up to COL_15 = 26
    qvColorantCOL_15 = 26,
};

class qvDeviceSpace {
public:
    static constexpr uint32_t kClassCode = 0x63736476;  // "csdv"
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxChannels = 15;

    // Generic colorants COL_1 to COL_n. 16 or more channels throw
    // qvArgumentOutOfRangeException.
    explicit qvDeviceSpace(uint32_t numChannels);
    // From an ICC colour-space signature; an unsupported one throws
    // qvArgumentInvalidException.
    static qvDeviceSpace FromSignature(uint32_t iccSignature);
    // From colorant codes; more than 15 throw qvArgumentOutOfRangeException,
    // a code outside the colorant table qvArgumentInvalidException.
    explicit qvDeviceSpace(const std::vector<qvColorant>& colorants);
    qvDeviceSpace(uint32_t count, const qvColorant* colorants);
    // The channels of the parent whose mask entry is true, rebuilt from their
    // colorant codes.
    qvDeviceSpace(const qvDeviceSpace& parent, const std::vector<bool>& channelMask);
    explicit qvDeviceSpace(const qvDictionary& dictionary);
    qvDeviceSpace(const qvDeviceSpace& other) = default;
    qvDeviceSpace& operator=(const qvDeviceSpace& other);
    virtual ~qvDeviceSpace();

    uint32_t GetNumChannels() const { return numChannels; }
    const std::string& GetDeviceSpaceID() const { return deviceSpaceID; }
    uint32_t GetICCDeviceSpace() const { return iccDeviceSpace; }
    const std::vector<qvColorant>& GetColorants() const { return colorantEnums; }
    const std::vector<std::string>& GetColorantNames() const { return colorantNames; }

    // Code 0 beyond the channels.
    qvColorant GetColorant(uint32_t index) const;
    // The empty string beyond the channels.
    const std::string& GetColorantName(uint32_t index) const;
    bool FindColorant(qvColorant colorant, uint32_t& index) const;
    // False for an index beyond the channels; a code outside the colorant
    // table throws qvArgumentInvalidException.
    bool SetColorant(uint32_t index, qvColorant colorant, const std::string& name);

    static bool IsGenericColorant(qvColorant colorant);
    bool HasGenericColorants() const;

    // The table name and letter of a colorant code; false for a code outside
    // the table.
    static bool LookupColorant(qvColorant colorant, std::string* name, char* letter);
    // The code of a table name; false for any other name.
    static bool LookupColorantName(const std::string& name, qvColorant& colorant);

    bool operator==(const qvDeviceSpace& other) const;
    bool operator!=(const qvDeviceSpace& other) const { return !(*this == other); }

    // Refuses counts, names, letters or codes that do not agree, as malformed.
    void Load(const qvDictionary& dictionary);
    void Save(qvDictionary& dictionary) const;

    static const qvDeviceSpace NoneSpace;
    static const qvDeviceSpace GraySpace;
    static const qvDeviceSpace RGBSpace;
    static const qvDeviceSpace CMYSpace;
    static const qvDeviceSpace CMYKSpace;
    // Generic spaces of 1 to 7 channels (element i has i + 1 channels).
    static const qvDeviceSpace GenericSpaces[7];

private:
    qvDeviceSpace();
    void BuildFromColorants(const qvColorant* colorants, uint32_t count);

    uint32_t numChannels = 0;
    std::string deviceSpaceID;
    uint32_t iccDeviceSpace = 0x3F3F3F3F;
    std::vector<qvColorant> colorantEnums;
    std::vector<std::string> colorantNames;
};
