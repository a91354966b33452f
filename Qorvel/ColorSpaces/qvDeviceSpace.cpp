#include "ColorSpaces/qvDeviceSpace.h"

#include "Utilities/qvException.h"

namespace {
struct ColorantRow {
    qvColorant code;
    const char* name;
    char letter;
};

// The colorant table in its stored order.
constexpr ColorantRow kColorants[] = {
    {0, "Unknown", '-'}, {12, "COL_1", '1'},   {13, "COL_2", '2'},   {14, "COL_3", '3'},
    {15, "COL_4", '4'},  {16, "COL_5", '5'},   {17, "COL_6", '6'},   {18, "COL_7", '7'},
    {19, "COL_8", '8'},  {20, "COL_9", '9'},   {21, "COL_10", 'a'},  {22, "COL_11", 'b'},
    {23, "COL_12", 'c'}, {24, "COL_13", 'd'},  {25, "COL_14", 'e'},  {26, "COL_15", 'f'},
    {1, "Gray", 'g'},    {2, "Cyan", 'C'},     {3, "Magenta", 'M'},  {4, "Yellow", 'Y'},
    {5, "Black", 'K'},   {6, "Red", 'R'},      {7, "Green", 'G'},    {8, "Blue", 'B'},
    {9, "Orange", 'O'},  {10, "Violet", 'V'},  {11, "Purple", 'P'},
};

constexpr uint32_t kUnknownSignature = 0x3F3F3F3F;  // '????'
constexpr uint32_t kGray = 0x47524159;              // 'GRAY'
constexpr uint32_t kRGB = 0x52474220;               // 'RGB '
constexpr uint32_t kCMY = 0x434D5920;               // 'CMY '
constexpr uint32_t kCMYK = 0x434D594B;              // 'CMYK'

// '????', 'GRAY', then '2CLR' to 'FCLR'.
uint32_t CountSignature(uint32_t count) {
    if (count == 0) return kUnknownSignature;
    if (count == 1) return kGray;
    const uint32_t digit = count < 10 ? '0' + count : 'A' + (count - 10);
    return (digit << 24) | 0x00434C52;
}

const std::string kEmptyName;
}  // namespace

bool qvDeviceSpace::LookupColorant(qvColorant colorant, std::string* name, char* letter) {
    for (const ColorantRow& row : kColorants) {
        if (row.code == colorant) {
            if (name) *name = row.name;
            if (letter) *letter = row.letter;
            return true;
        }
    }
    return false;
}

bool qvDeviceSpace::LookupColorantName(const std::string& name, qvColorant& colorant) {
    for (const ColorantRow& row : kColorants) {
        if (name == row.name) {
            colorant = row.code;
            return true;
        }
    }
    return false;
}

bool qvDeviceSpace::IsGenericColorant(qvColorant colorant) {
    return colorant >= 0 && colorant <= 26 && ((0x07FFF001u >> colorant) & 1u) != 0;
}

qvDeviceSpace::qvDeviceSpace() = default;

qvDeviceSpace::qvDeviceSpace(uint32_t count) {
    if (count >= 16) throw qvArgumentOutOfRangeException(QV_HERE);
    std::vector<qvColorant> codes;
    for (uint32_t i = 0; i < count; ++i) codes.push_back(qvColorantCOL_1 + static_cast<qvColorant>(i));
    BuildFromColorants(codes.data(), count);
    iccDeviceSpace = CountSignature(count);
}

qvDeviceSpace qvDeviceSpace::FromSignature(uint32_t signature) {
    std::vector<qvColorant> codes;
    switch (signature) {
        case kGray: codes = {qvColorantBlack}; break;
        case kRGB: codes = {qvColorantRed, qvColorantGreen, qvColorantBlue}; break;
        case kCMY: codes = {qvColorantCyan, qvColorantMagenta, qvColorantYellow}; break;
        case kCMYK: codes = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}; break;
        case kUnknownSignature: break;
        default: {
            const uint32_t digit = signature >> 24;
            uint32_t count = 0;
            if ((signature & 0x00FFFFFFu) == 0x00434C52u) {
                if (digit >= '1' && digit <= '9') count = digit - '0';
                else if (digit >= 'A' && digit <= 'F') count = digit - 'A' + 10;
            }
            if (count == 0) throw qvArgumentInvalidException(QV_HERE);
            for (uint32_t i = 0; i < count; ++i) codes.push_back(qvColorantCOL_1 + static_cast<qvColorant>(i));
            break;
        }
    }
    qvDeviceSpace space;
    space.BuildFromColorants(codes.data(), static_cast<uint32_t>(codes.size()));
    space.iccDeviceSpace = signature;
    return space;
}

qvDeviceSpace::qvDeviceSpace(const std::vector<qvColorant>& colorants) {
    if (colorants.size() > kMaxChannels) throw qvArgumentOutOfRangeException(QV_HERE);
    BuildFromColorants(colorants.data(), static_cast<uint32_t>(colorants.size()));
}

qvDeviceSpace::qvDeviceSpace(uint32_t count, const qvColorant* colorants) {
    if (count > kMaxChannels) throw qvArgumentOutOfRangeException(QV_HERE);
    if (count > 0 && colorants == nullptr) throw qvArgumentNullException(QV_HERE);
    BuildFromColorants(colorants, count);
}

qvDeviceSpace::qvDeviceSpace(const qvDeviceSpace& parent, const std::vector<bool>& mask) {
    std::vector<qvColorant> kept;
    if (mask.size() == parent.numChannels) {
        for (uint32_t i = 0; i < parent.numChannels; ++i) {
            if (mask[i]) kept.push_back(parent.GetColorant(i));
        }
    }
    if (kept.empty()) {
        throw qvArgumentInvalidException("Incorrect number of channels specified", QV_HERE);
    }
    BuildFromColorants(kept.data(), static_cast<uint32_t>(kept.size()));
}

void qvDeviceSpace::BuildFromColorants(const qvColorant* codes, uint32_t count) {
    std::string id;
    std::vector<qvColorant> enums;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        char letter = 0;
        if (!LookupColorant(codes[i], &name, &letter)) {
            throw qvArgumentInvalidException("Unknown colorant", QV_HERE);
        }
        enums.push_back(codes[i]);
        names.push_back(name);
        id += letter;
    }
    uint32_t signature = CountSignature(count);
    if (count == 3 && enums[0] == qvColorantRed && enums[1] == qvColorantGreen &&
        enums[2] == qvColorantBlue) {
        signature = kRGB;
    } else if (count == 3 && enums[0] == qvColorantCyan && enums[1] == qvColorantMagenta &&
               enums[2] == qvColorantYellow) {
        signature = kCMY;
    } else if (count == 4 && enums[0] == qvColorantCyan && enums[1] == qvColorantMagenta &&
               enums[2] == qvColorantYellow && enums[3] == qvColorantBlack) {
        signature = kCMYK;
    }
    numChannels = count;
    deviceSpaceID.swap(id);
    iccDeviceSpace = signature;
    colorantEnums.swap(enums);
    colorantNames.swap(names);
}

qvDeviceSpace& qvDeviceSpace::operator=(const qvDeviceSpace& other) {
    if (this == &other) return *this;
    numChannels = other.numChannels;
    deviceSpaceID = other.deviceSpaceID;
    iccDeviceSpace = other.iccDeviceSpace;
    colorantEnums = other.colorantEnums;
    colorantNames = other.colorantNames;
    return *this;
}

qvDeviceSpace::~qvDeviceSpace() = default;

qvColorant qvDeviceSpace::GetColorant(uint32_t index) const {
    return index < numChannels ? colorantEnums[index] : qvColorantUnknown;
}

const std::string& qvDeviceSpace::GetColorantName(uint32_t index) const {
    return index < numChannels ? colorantNames[index] : kEmptyName;
}

bool qvDeviceSpace::FindColorant(qvColorant colorant, uint32_t& index) const {
    for (uint32_t i = 0; i < numChannels; ++i) {
        if (colorantEnums[i] == colorant) {
            index = i;
            return true;
        }
    }
    index = 0;
    return false;
}

bool qvDeviceSpace::SetColorant(uint32_t index, qvColorant colorant, const std::string& name) {
    if (index >= numChannels) return false;
    char letter = 0;
    if (!LookupColorant(colorant, nullptr, &letter)) {
        throw qvArgumentInvalidException("Unknown colorant", QV_HERE);
    }
    colorantNames[index] = name;
    if (colorant > qvColorantPurple) {
        qvColorant named = 0;
        if (!LookupColorantName(name, named)) return true;
        colorantEnums[index] = named;
        LookupColorant(named, nullptr, &letter);
    } else {
        colorantEnums[index] = colorant;
    }
    deviceSpaceID[index] = letter;
    return true;
}

bool qvDeviceSpace::HasGenericColorants() const {
    for (qvColorant c : colorantEnums) {
        if (IsGenericColorant(c)) return true;
    }
    return false;
}

bool qvDeviceSpace::operator==(const qvDeviceSpace& other) const {
    return numChannels == other.numChannels && deviceSpaceID == other.deviceSpaceID &&
           iccDeviceSpace == other.iccDeviceSpace && colorantEnums == other.colorantEnums &&
           colorantNames == other.colorantNames;
}

const qvDeviceSpace qvDeviceSpace::NoneSpace(0u);
const qvDeviceSpace qvDeviceSpace::GraySpace = qvDeviceSpace::FromSignature(kGray);
const qvDeviceSpace qvDeviceSpace::RGBSpace = qvDeviceSpace::FromSignature(kRGB);
const qvDeviceSpace qvDeviceSpace::CMYSpace = qvDeviceSpace::FromSignature(kCMY);
const qvDeviceSpace qvDeviceSpace::CMYKSpace = qvDeviceSpace::FromSignature(kCMYK);
const qvDeviceSpace qvDeviceSpace::GenericSpaces[7] = {
    qvDeviceSpace(1u), qvDeviceSpace(2u), qvDeviceSpace(3u), qvDeviceSpace(4u),
    qvDeviceSpace(5u), qvDeviceSpace(6u), qvDeviceSpace(7u),
};
