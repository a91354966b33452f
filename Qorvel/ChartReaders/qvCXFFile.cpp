// Loading a CxF file into its model: reading the bytes, parsing the XML and
// walking the tree section by section. The walk is tolerant: it recognises
// elements by their local names and skips what it does not know.
#include "ChartReaders/qvCXFFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Utilities/qvStringTokens.h"
#include "Utilities/qvUtility.h"

using AdvXMLParser::Element;
using AdvXMLParser::Node;

namespace {

// Turns the bytes of a CxF document into plain records. Load checks size and encoding and hands a
// zero-terminated buffer to CXFFile::Parse, which builds the element tree and gives each section
// under the root to a record, which passes its own children down in the same way. A record takes
// its prefix from its own element before it looks at the children, because their names are
// resolved with it. The statuses of the section records are not passed upward, so a section of
// wrong structure does not stop the load. Numbers that are not finite do count, through a
// thread-local counter zeroed at the start of CXFFile::Parse and read at its end.
const std::string kNameDelimiters(":\r\t");

// Splits an element name into prefix and local name: exactly two parts give
// both, anything else an empty prefix and the whole name.
void SplitOwnName(const std::string& name, std::string& prefix, std::string& local) {
    std::vector<std::string> parts;
    // "cc:Object" gives "cc" and "Object"; "a:b:c" has three parts and stays whole as the local
    // name.
    qvTokenize(name, parts, kNameDelimiters);
    if (parts.size() == 2) {
        prefix = parts[0];
        local = parts[1];
    } else {
        prefix.clear();
        local = name;
    }
}

// The local name of a child: without its prefix when that equals the parent's.
std::string ChildLocalName(const std::string& name, const std::string& prefix) {
    std::vector<std::string> parts;
    qvTokenize(name, parts, kNameDelimiters);
    // With the parent prefix "cc", "cc:Tag" becomes "Tag" but "x:Tag" stays as written. A
    // substring test still matches such a name, while a test for equality with "Tag" does not.
    if (parts.size() == 2 && parts[0] == prefix) return parts[1];
    return name;
}

// Sets prefix from the element's own name and tells whether its local name
// contains the section word.
bool OwnNameContains(const Element& element, const char* word, std::string& prefix) {
    std::string local;
    // The prefix is written before the word is tested, so a record has its prefix set even when
    // its Parse then returns 27. The test is a case-sensitive substring match, so longer names
    // holding the word pass too.
    SplitOwnName(element.GetName(), prefix, local);
    return local.find(word) != std::string::npos;
}

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// The element children of an element, in document order.
std::vector<const Element*> ElementChildren(const Element& element) {
    std::vector<const Element*> out;
    for (const Node* child : element.GetChildren()) {
        // The type test is what makes the downcast valid. The pointers are borrowed from the
        // document tree and must not outlive it.
        if (child->IsType(AdvXMLParser::typeElement)) out.push_back(static_cast<const Element*>(child));
    }
    return out;
}

std::string AttributeText(const Element& element, const char* name) {
    return element.GetAttribute(name).GetText();
}

// Numbers of the file being parsed that are not finite ("nan", "inf") or
// too large for a double: any makes the file unreadable.
thread_local uint32_t gCxFNotFinite = 0;

// A decimal number with a period: leading white space skipped, the longest
// valid prefix taken. found tells whether a number stood at the start.
double ReadNumber(const std::string& text, bool& found) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // std::from_chars does not accept a leading plus sign, so it is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // from_chars ignores the locale, so the period stays the decimal sign whatever the host
    // program has set. "12.5 nm" gives 12.5.
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    found = result.ec == std::errc() && std::isfinite(value);
    // "nan" and "inf" parse without error but are not finite, and "1e999" is reported as out of
    // range; both raise the counter. Text such as "abc" only leaves found false and is not
    // counted.
    if ((result.ec == std::errc() && !found) || result.ec == std::errc::result_out_of_range) ++gCxFNotFinite;
    return found ? value : 0.0;
}

double ReadNumber(const std::string& text) {
    bool found = false;
    // Drops the flag, so text without a number reads as 0.0, just like a real zero. Callers that
    // must tell them apart, as for TintLevel and StartWL, use the overload with found.
    return ReadNumber(text, found);
}

const Element& PathChild(const Element& element, const std::string& prefix, const char* word) {
    // Looks for the full name under the caller's prefix, "cc" and "Device" giving "cc:Device",
    // unlike the tree walk, which matches substrings.
    const std::string name = prefix.empty() ? std::string(word) : prefix + ":" + word;
    const Node& found = element.FindChild(name, 0, AdvXMLParser::typeElement);
    return static_cast<const Element&>(found);
}

// Structural check of UTF-8 (no overlong two-byte forms, lead bytes up to F4).
bool IsUtf8(const unsigned char* bytes, size_t size) {
    size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t follow = 0;
        // C0 and C1 are left out because they could only begin an overlong form. Stray
        // continuation bytes 80 to BF match no range and end in the refusal below.
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
        } else {
            return false;
        }
        // Tested before the following bytes are read, so a sequence cut off at the end cannot read
        // past it: a final C3 needs one more byte and has none. The subtraction cannot wrap
        // because i is less than size.
        if (size - i - 1 < follow) return false;
        for (size_t k = 1; k <= follow; ++k) {
            // A continuation byte has the top bits 10. This is what refuses most single-byte
            // encodings: E9 followed by a plain letter fails here.
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += follow + 1;
    }
    return true;
}

}  // namespace

std::string qvCxFSanitise(const std::string& text) {
    std::string out = text;
    for (char& ch : out) {
        // Without the cast, bytes of 128 and more would be negative where char is signed, count as
        // control characters and be blanked, which would destroy UTF-8 text. Each replacement is
        // one byte for one, so the length is kept.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127) {
            ch = ' ';
        } else if (c == '"') {
            ch = '\'';
        }
    }
    return out;
}

// ------------------------------------------------------------------ records

int32_t CXFFileInformation::Parse(const Element& element) {
    if (!OwnNameContains(element, "FileInformation", prefix)) return 27;
    for (const Element* child : ElementChildren(element)) {
        const std::string local = ChildLocalName(child->GetName(), prefix);
        if (Contains(local, "Creator")) {
            creator = child->GetText();
        } else if (Contains(local, "CreationDate")) {
            creationDate = child->GetText();
        } else if (Contains(local, "Description")) {
            description = child->GetText();
        } else if (local == "Tag") {
            const std::string tagName = AttributeText(*child, "Name");
            const std::string tagValue = AttributeText(*child, "Value");
            // The target type is kept apart from the other tags because GetCGATSHeader builds the
            // identifier line from its value. A second such tag replaces the first.
            if (Contains(tagName, "TargetType")) {
                targetTypeName = tagName;
                targetTypeValue = tagValue;
            } else {
                // Names and values are pushed together, so index i of one list belongs to index i
                // of the other.
                tagNames.push_back(tagName);
                tagValues.push_back(tagValue);
            }
        }
    }
    return 0;
}

// Reads the attributes, then the colour groups into values, keyed by element name. colorantNames
// is shared by the objects of a collection: the first device colour that has channels fills it and
// later ones leave it alone.
int32_t CXFObject::Parse(const Element& element, std::vector<std::string>& colorantNames) {
    if (!OwnNameContains(element, "Object", prefix)) return 27;
    name = AttributeText(element, "Name");
    objectType = AttributeText(element, "ObjectType");
    id = AttributeText(element, "Id");
    guid = AttributeText(element, "GUID");
    std::string reference;
    for (const Element* child : ElementChildren(element)) {
        const std::string local = ChildLocalName(child->GetName(), prefix);
        if (Contains(local, "CreationDate")) {
            creationDate = child->GetText();
        } else if (Contains(local, "Comment")) {
            comment = child->GetText();
        } else if (Contains(local, "DeviceColorValues")) {
            // This branch has to come before the ColorValues one: "DeviceColorValues" contains
            // "ColorValues", so in the other order device colours would be read there and the
            // colorant names never collected.
            for (const Element* device : ElementChildren(*child)) {
                reference = AttributeText(*device, "ColorSpecification");
                std::vector<double> numbers;
                std::vector<std::string> channels;
                for (const Element* channel : ElementChildren(*device)) {
                    numbers.push_back(ReadNumber(channel->GetText()));
                    channels.push_back(channel->GetName());
                }
                // The key keeps the prefix as written, which GetColorValues relies on. A second
                // element of the same name replaces the first.
                values[device->GetName()] = numbers;
                if (colorantNames.empty()) {
                    for (const std::string& channel : channels) {
                        colorantNames.push_back(ChildLocalName(channel, prefix));
                    }
                }
            }
            // An object keeps a single reference, that of the last colour read. GridOf later
            // compares it with the ids of the colour specifications.
            colorSpecification = reference;
        } else if (Contains(local, "ColorValues")) {
            for (const Element* colour : ElementChildren(*child)) {
                reference = AttributeText(*colour, "ColorSpecification");
                std::vector<double> numbers;
                // A spectrum holds its samples as one list in its text; the other colours have one
                // child element per component.
                if (Contains(colour->GetName(), "Spectrum")) {
                    qvParseDoubleList(colour->GetText(), numbers, " :\r\t");
                    // Raises the counter once per list, however many bad numbers it holds. Once is
                    // enough to make the whole Parse return 27.
                    if (!qvAllFinite(numbers)) ++gCxFNotFinite;
                    bool found = false;
                    const double start = ReadNumber(AttributeText(*colour, "StartWL"), found);
                    if (found) {
                        startWLs[colour->GetName()] = start;
                    } else {
                        // A repeated element name overwrites the samples below, so a start
                        // wavelength left from the earlier element must go too, or it would be
                        // paired with the wrong samples. Without an entry GridOf falls back to the
                        // colour specification.
                        startWLs.erase(colour->GetName());
                    }
                } else {
                    for (const Element* component : ElementChildren(*colour)) {
                        numbers.push_back(ReadNumber(component->GetText()));
                    }
                }
                values[colour->GetName()] = numbers;
            }
            colorSpecification = reference;
        }
    }
    return 0;
}

int32_t CXFObject::GetColorValues(const std::string& colorName, std::vector<double>& out) const {
    // Rebuilds the key as Parse stored it: prefix "cc" and "ColorCIELab" give "cc:ColorCIELab". A
    // colour written under another prefix than its object is therefore not found.
    const std::string key = prefix.empty() ? colorName : prefix + ":" + colorName;
    const auto found = values.find(key);
    if (found == values.end()) return 28;
    out = found->second;
    return 0;
}

int32_t CXFColorSpecification::Parse(const Element& element) {
    if (!OwnNameContains(element, "ColorSpecification", prefix)) return 27;
    id = AttributeText(element, "Id");
    const Element& tristimulus = PathChild(element, prefix, "TristimulusSpec");
    illuminant = PathChild(tristimulus, prefix, "Illuminant").GetText();
    observer = PathChild(tristimulus, prefix, "Observer").GetText();
    method = PathChild(tristimulus, prefix, "Method").GetText();
    customIlluminant = PathChild(tristimulus, prefix, "CustomIlluminant").GetText();
    const Element& measurement = PathChild(element, prefix, "MeasurementSpec");
    measurementType = PathChild(measurement, prefix, "MeasurementType").GetText();
    const Element& device = PathChild(measurement, prefix, "Device");
    manufacturer = PathChild(device, prefix, "Manufacturer").GetText();
    model = PathChild(device, prefix, "Model").GetText();
    deviceFilter = PathChild(device, prefix, "DeviceFilter").GetText();
    devicePolarization = PathChild(device, prefix, "DevicePolarization").GetText();

    // Both values are always kept, so that spectra on any grid can be
    // resampled correctly; the status still flags an unusual range.
    const Element& range = PathChild(measurement, prefix, "WavelengthRange");
    const std::string start = AttributeText(range, "StartWL");
    const std::string step = AttributeText(range, "Increment");
    // 0.0 stands for a value that was not given; GridOf reads it that way and looks further for a
    // start or step.
    startWL = start.empty() ? 0.0 : ReadNumber(start);
    increment = step.empty() ? 0.0 : ReadNumber(step);
    // Both fields are already set when either check returns, so a range of 360 nm in 5 nm steps
    // gives 27 and still keeps 360 and 5. Absent attributes pass.
    if (!start.empty() && startWL != 380.0 && startWL != 400.0) return 27;
    if (!step.empty() && increment != 10.0) return 27;
    return 0;
}

int32_t CXFResources::Parse(const Element& element) {
    if (!OwnNameContains(element, "Resources", prefix)) return 27;
    startWL = 0.0;
    for (const Element* child : ElementChildren(element)) {
        const std::string local = ChildLocalName(child->GetName(), prefix);
        if (Contains(local, "ObjectCollection")) {
            // The names are collected afresh for each object collection, while objects itself
            // keeps growing.
            colorantNames.clear();
            for (const Element* objectElement : ElementChildren(*child)) {
                qvCountedPointer<CXFObject> object(new CXFObject());
                // The status is not used: a child that is not an Object still adds a record, with
                // empty fields. There is thus one record per child element, in document order.
                object->Parse(*objectElement, colorantNames);
                objects.push_back(object);
            }
        } else if (Contains(local, "ColorSpecificationCollection")) {
            for (const Element* specElement : ElementChildren(*child)) {
                qvCountedPointer<CXFColorSpecification> spec(new CXFColorSpecification());
                spec->Parse(*specElement);
                colorSpecifications.push_back(spec);
                // Ends as the start of the last specification read, which GridOf uses for objects
                // whose own specification gives none.
                startWL = spec->startWL;
            }
        }
    }
    return 0;
}

int32_t CXFTol::Parse(const Element& element) {
    if (!OwnNameContains(element, "Tol", prefix)) return 27;
    for (const Element* child : ElementChildren(element)) {
        const std::string local = ChildLocalName(child->GetName(), prefix);
        // The match is case-sensitive. A bound that is not present stays at 0.0.
        if (Contains(local, "max")) {
            max = ReadNumber(child->GetText());
        } else if (Contains(local, "min")) {
            min = ReadNumber(child->GetText());
        }
    }
    return 0;
}

int32_t CXFCustomTolerances::Parse(const Element& element) {
    if (!OwnNameContains(element, "CustomTolerances", prefix)) return 27;
    for (const Element* child : ElementChildren(element)) {
        if (Contains(ChildLocalName(child->GetName(), prefix), "Tol")) {
            CXFTol tol;
            tol.Parse(*child);
            // Only one pair of bounds is kept, so with several Tol children the last one decides.
            min = tol.min;
            max = tol.max;
        }
    }
    return 0;
}

int32_t CXFCIELabTolerance::Parse(const Element& element) {
    if (!OwnNameContains(element, "CIELabTolerance", prefix)) return 27;
    for (const Element* child : ElementChildren(element)) {
        if (Contains(ChildLocalName(child->GetName(), prefix), "dE2000Tol")) {
            dE2000Tol = ReadNumber(child->GetText());
        }
    }
    return 0;
}

int32_t CXFToleranceSet::Parse(const Element& element) {
    if (!OwnNameContains(element, "ToleranceSet", prefix)) return 27;
    for (const Element* child : ElementChildren(element)) {
        const std::string local = ChildLocalName(child->GetName(), prefix);
        // The element name is plural here; CXFCIELabTolerance accepts it because its own check is
        // a substring match for the singular.
        if (Contains(local, "CIELabTolerances")) {
            CXFCIELabTolerance lab;
            lab.Parse(*child);
            dE2000Tol = lab.dE2000Tol;
        } else if (Contains(local, "CustomTolerances")) {
            CXFCustomTolerances custom;
            custom.Parse(*child);
            tolMin = custom.min;
            tolMax = custom.max;
        }
    }
    return 0;
}

int32_t CXFQCSet::Parse(const Element& element) {
    if (!OwnNameContains(element, "QCSet", prefix)) return 27;
    name = AttributeText(element, "Name");
    standardRef = AttributeText(element, "StandardRef");
    for (const Element* child : ElementChildren(element)) {
        if (Contains(ChildLocalName(child->GetName(), prefix), "ToleranceSet")) {
            CXFToleranceSet set;
            set.Parse(*child);
            // The tolerances are lifted out of the nested record, so the last ToleranceSet in
            // document order decides for the whole QCSet.
            dE2000Tol = set.dE2000Tol;
            tolMin = set.tolMin;
            tolMax = set.tolMax;
        }
    }
    return 0;
}

int32_t CXFQualityControl::Parse(const Element& element) {
    if (!OwnNameContains(element, "QualityControl", prefix)) return 27;
    for (const Element* child : ElementChildren(element)) {
        if (Contains(ChildLocalName(child->GetName(), prefix), "QCSet")) {
            CXFQCSet set;
            set.Parse(*child);
            // One entry goes into each of the five lists for every QCSet, zero or empty where the
            // set lacks a value, so the same index describes the same set in all of them.
            dE2000Tols.push_back(set.dE2000Tol);
            tolMins.push_back(set.tolMin);
            tolMaxs.push_back(set.tolMax);
            names.push_back(set.name);
            standardRefs.push_back(set.standardRef);
        }
    }
    return 0;
}

int32_t CXFSpotInkCharacterisation::Parse(const Element& element) {
    if (!OwnNameContains(element, "SpotInkCharacterisation", prefix)) return 27;
    spotInkName = AttributeText(element, "SpotInkName");
    substrateName = AttributeText(element, "SubstrateName");
    substrateType = AttributeText(element, "SubstrateType");
    inventoryID = AttributeText(element, "InventoryID");
    printProcess = AttributeText(element, "PrintProcess");
    surfaceFinish = AttributeText(element, "SurfaceFinish");
    // The two set parsers overwrite the member prefix with that of their own element. The local
    // copy keeps later siblings resolved against the characterisation's prefix.
    const std::string ownPrefix = prefix;
    for (const Element* child : ElementChildren(element)) {
        if (!Contains(ChildLocalName(child->GetName(), ownPrefix), "MeasurementSet")) continue;
        const std::string background = AttributeText(*child, "Background");
        // Backgrounds are compared exactly, and sets with any other background are skipped.
        if (background == "Substrate") {
            ParseSubstrateSet(*child);
        } else if (background == "Process_Black") {
            ParseProcessBlackSet(*child);
        }
    }
    return 0;
}

int32_t CXFSpotInkCharacterisation::ParseSubstrateSet(const Element& element) {
    std::string local;
    SplitOwnName(element.GetName(), prefix, local);
    // The substrate set starts both lists anew, while the process-black set adds its rows to what
    // they hold.
    deviceValues.clear();
    objectRefs.clear();
    if (!Contains(local, "MeasurementSet")) return 27;
    return ParseMeasurementSet(element, 0.0);
}

int32_t CXFSpotInkCharacterisation::ParseProcessBlackSet(const Element& element) {
    std::string local;
    SplitOwnName(element.GetName(), prefix, local);
    if (!Contains(local, "MeasurementSet")) return 27;
    return ParseMeasurementSet(element, 1.0);
}

// Shared by both kinds of set, which differ only in the value of black. deviceValues and
// objectRefs grow together, so row i is the device colour of the object named by reference i.
int32_t CXFSpotInkCharacterisation::ParseMeasurementSet(const Element& element, double black) {
    for (const Element* child : ElementChildren(element)) {
        if (!Contains(ChildLocalName(child->GetName(), prefix), "Measurement")) continue;
        bool found = false;
        const double tint = ReadNumber(AttributeText(*child, "TintLevel"), found);
        // Rows read before the faulty one stay in the lists.
        if (!found) return 40010;
        // A TintLevel of "50" becomes 0.5, so the row is 0, 0, 0, 0, 0.5 on the substrate and 0,
        // 0, 0, 1, 0.5 on process black.
        deviceValues.push_back({0.0, 0.0, 0.0, black, tint / 100.0});
        objectRefs.push_back(AttributeText(*child, "ObjectRef"));
    }
    return 0;
}

int32_t CXFCustomResources::Parse(const Element& element) {
    if (!OwnNameContains(element, "CustomResources", prefix)) return 27;
    hasSpotInk = false;
    for (const Element* child : ElementChildren(element)) {
        const std::string local = ChildLocalName(child->GetName(), prefix);
        if (Contains(local, "QualityControl")) {
            qualityControl.Parse(*child);
        } else if (Contains(local, "SpotInkCharacterisation")) {
            // Set as soon as the element is met, whatever its own Parse returns; CXFFile::Parse
            // turns it into version 1.
            hasSpotInk = true;
            spotInkCharacterisation.Parse(*child);
            spotDeviceValues = spotInkCharacterisation.deviceValues;
            spotColorName = spotInkCharacterisation.spotInkName;
        }
    }
    return 0;
}

// --------------------------------------------------------------------- file

CXFFile::CXFFile() = default;
CXFFile::~CXFFile() = default;

int32_t CXFFile::Load(const qvPath& path) {
    // Binary mode keeps the bytes read equal to the size measured; translated line ends would make
    // the read look short.
    FILE* file = path.OpenFile("rb");
    if (file == nullptr) return 16;
    // Closes the file on each early return below.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    if (std::fseek(file, 0, SEEK_END) != 0) return 16;
    const long size = std::ftell(file);
    if (size < 0) return 16;
    // The limit leaves room for the terminating zero: 0x7FFFFFFE plus one is 0x7FFFFFFF, the
    // largest length that still fits the int32_t passed to the XML parser.
    if (size > kMaxFileSize) return 17;
    if (std::fseek(file, 0, SEEK_SET) != 0) return 16;
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    const size_t read = std::fread(buffer.data(), 1, static_cast<size_t>(size), file);
    if (read != static_cast<size_t>(size) || std::ferror(file)) return 16;
    // The file is closed before parsing, which may throw and does not need it.
    closer.reset();

    // UTF-8 text is accepted, a leading byte-order mark skipped; any other
    // byte of 128 or more is refused.
    size_t first = 0;
    if (read >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0) first = 3;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    if (!IsUtf8(bytes + first, read - first)) return 17;
    // The length includes the zero byte: a file of 10 bytes with a byte-order mark passes 7 + 1 =
    // 8.
    return Parse(buffer.data() + first, read - first + 1);
}

int32_t CXFFile::Parse(const char* buffer, size_t length) {
    if (buffer == nullptr || length == 0) return 17;
    if (length > static_cast<size_t>(kMaxFileSize) + 1) return 17;
    version = 0;
    notFiniteNumbers = 0;
    // An earlier parse on this thread may have left a count. As the counter is thread-local, loads
    // on different threads do not disturb each other.
    gCxFNotFinite = 0;
    AdvXMLParser::Parser parser;
    // The member keeps the tree alive while the records below read from it through borrowed
    // pointers.
    document = qvCountedPointer<AdvXMLParser::Document>(
        parser.Parse(buffer, static_cast<int32_t>(length)));

    const Element* root = document->GetRoot();
    if (root == nullptr) return 27;
    std::string local;
    SplitOwnName(root->GetName(), prefix, local);
    if (local != "CxF") return 27;

    for (const Element* child : ElementChildren(*root)) {
        const std::string name = ChildLocalName(child->GetName(), prefix);
        if (Contains(name, "FileInformation")) {
            fileInformation.Parse(*child);
        } else if (name == "CustomResources") {
            // Tested before the substring match for "Resources", which "CustomResources" would
            // also satisfy.
            customResources.Parse(*child);
            // Version 1 makes the queries follow the order of the spot-ink object references
            // instead of the document order.
            if (customResources.hasSpotInk) version = 1;
        } else if (Contains(name, "Resources")) {
            resources.Parse(*child);
        }
    }
    notFiniteNumbers = gCxFNotFinite;
    // With 27 for bad numbers the records stay filled; such numbers read through ReadNumber are
    // stored as 0.0.
    return notFiniteNumbers == 0 ? 0 : 27;
}
