// The model of one CxF (colour exchange format) file: the parsed XML document
// and plain records copied out of it (file information, objects with their
// colour values, colour specifications, quality control and spot-ink
// characterisation), its queries and its CGATS-equivalent header.
//
// Load, Parse and the queries report through signed 32-bit statuses: 0
// success, 1 nothing found, 16 the file cannot be opened, 17 the file is not
// 7-bit or UTF-8 text (or is empty or too large), 27 wrong structure, 28 a
// requested item the document does not hold, 104 no colour specification.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AdvXMLParser/AdvXMLParser.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvPath.h"

typedef std::vector<std::vector<double>> CXFValueList;

struct CXFFileInformation {
    std::string creator;
    std::string creationDate;
    std::string description;
    std::string targetTypeName;
    std::string targetTypeValue;
    std::vector<std::string> tagNames;
    std::vector<std::string> tagValues;
    std::string prefix;

    int32_t Parse(const AdvXMLParser::Element& element);
    // The identifier, ORIGINATOR, DESCRIPTOR, CREATED, target-type, tag and
    // conversion-note lines. Always 0.
    int32_t GetCGATSHeader(std::string& out) const;
};

struct CXFObject {
    std::string name;
    std::string id;
    std::string objectType;
    std::string guid;
    std::string creationDate;
    std::string comment;
    std::string colorSpecification;
    // Keyed by the colour or device-colour element's name as written.
    std::map<std::string, std::vector<double>> values;
    // The StartWL attribute of spectrum elements that carry one, same keys.
    std::map<std::string, double> startWLs;
    std::string prefix;

    virtual ~CXFObject() = default;
    int32_t Parse(const AdvXMLParser::Element& element, std::vector<std::string>& colorantNames);
    // 0 and a copy of the values stored under name (prefixed with the
    // object's prefix); 28 with out untouched when there are none.
    int32_t GetColorValues(const std::string& name, std::vector<double>& out) const;
};

struct CXFColorSpecification {
    std::string id;
    std::string prefix;
    std::string illuminant;
    std::string observer;
    std::string method;
    std::string customIlluminant;
    std::string measurementType;
    std::string manufacturer;
    std::string model;
    std::string deviceFilter;
    std::string devicePolarization;
    double increment = 0.0;
    double startWL = 0.0;

    virtual ~CXFColorSpecification() = default;
    // 27 for a wavelength range other than 380 or 400 nm start and 10 nm
    // steps (both values are still kept).
    int32_t Parse(const AdvXMLParser::Element& element);
    // The INSTRUMENTATION and MEASUREMENT_SOURCE lines. Always 0.
    int32_t GetCGATSHeader(std::string& out) const;
};

struct CXFResources {
    std::vector<std::string> colorantNames;
    double startWL = 0.0;
    std::vector<qvCountedPointer<CXFObject>> objects;
    std::vector<qvCountedPointer<CXFColorSpecification>> colorSpecifications;
    std::string prefix;

    int32_t Parse(const AdvXMLParser::Element& element);

    // Per-object collectors: the first colour type of their list that each
    // object carries; 28 when some object carries none.
    int32_t GetDeviceValues(CXFValueList& values) const;
    int32_t GetSpectra(CXFValueList& values) const;
    int32_t GetLabValues(CXFValueList& values) const;
    int32_t GetXYZValues(CXFValueList& values) const;
    int32_t GetDensityValues(CXFValueList& values) const;
    // The header lines of the first colour specification; 104 when there is none.
    int32_t GetCGATSHeader(std::string& text) const;
    // The increment of the first colour specification (0 when there is none).
    double GetIncrement() const;
};

struct CXFTol {
    double min = 0.0;
    double max = 0.0;
    std::string prefix;
    int32_t Parse(const AdvXMLParser::Element& element);
};

struct CXFCustomTolerances {
    double min = 0.0;
    double max = 0.0;
    std::string prefix;
    int32_t Parse(const AdvXMLParser::Element& element);
};

struct CXFCIELabTolerance {
    double dE2000Tol = 0.0;
    std::string prefix;
    int32_t Parse(const AdvXMLParser::Element& element);
};

struct CXFToleranceSet {
    double dE2000Tol = 0.0;
    double tolMin = 0.0;
    double tolMax = 0.0;
    std::string prefix;
    int32_t Parse(const AdvXMLParser::Element& element);
};

struct CXFQCSet {
    double dE2000Tol = 0.0;
    double tolMin = 0.0;
    double tolMax = 0.0;
    std::string name;
    std::string standardRef;
    std::string prefix;
    int32_t Parse(const AdvXMLParser::Element& element);
};

struct CXFQualityControl {
    std::vector<double> dE2000Tols;
    std::vector<double> tolMins;
    std::vector<double> tolMaxs;
    std::vector<std::string> names;
    std::vector<std::string> standardRefs;
    std::string prefix;
    int32_t Parse(const AdvXMLParser::Element& element);
};

struct CXFSpotInkCharacterisation {
    std::string prefix;
    std::string spotInkName;
    std::string substrateName;
    std::string substrateType;
    std::string inventoryID;
    std::string printProcess;
    std::string surfaceFinish;
    CXFValueList deviceValues;
    std::vector<std::string> objectRefs;

    int32_t Parse(const AdvXMLParser::Element& element);
    // 40010 when a Measurement has no numeric tint (the rest of the set is skipped).
    int32_t ParseSubstrateSet(const AdvXMLParser::Element& element);
    int32_t ParseProcessBlackSet(const AdvXMLParser::Element& element);

private:
    int32_t ParseMeasurementSet(const AdvXMLParser::Element& element, double black);
};

struct CXFCustomResources {
    std::string prefix;
    CXFQualityControl qualityControl;
    CXFSpotInkCharacterisation spotInkCharacterisation;
    bool hasSpotInk = false;
    CXFValueList spotDeviceValues;
    std::string spotColorName;

    int32_t Parse(const AdvXMLParser::Element& element);
};

class CXFFile {
public:
    CXFFile();
    virtual ~CXFFile();
    CXFFile(const CXFFile&) = delete;
    CXFFile& operator=(const CXFFile&) = delete;

    // Files larger than this are refused with 17 before anything is allocated.
    static constexpr int64_t kMaxFileSize = 0x7FFFFFFE;

    // Reads and parses the file; 0, 16, 17 or 27. A malformed document raises
    // AdvXMLParser::ParsingException.
    int32_t Load(const qvPath& path);
    // Parses length bytes, the last of which must be a zero byte; 17 for an
    // empty buffer, 27 when the root element is not CxF or a number of the
    // file is not finite ("nan", "inf") or too large for a double, else 0.
    int32_t Parse(const char* buffer, size_t length);

    // Queries; none changes the model.
    int32_t GetEquivalentCGATSHeader(std::string& text) const;
    int32_t GetObjectIds(std::vector<std::string>& texts) const;
    int32_t GetObjectNames(std::vector<std::string>& texts) const;
    int32_t GetQualityControlNames(std::vector<std::string>& texts) const;
    int32_t GetStandardRefs(std::vector<std::string>& texts) const;
    int32_t GetSpotInkObjectRefs(std::vector<std::string>& texts) const;
    int32_t GetColorantNames(std::vector<std::string>& texts) const;
    int32_t GetSpotColorName(std::string& text) const;
    int32_t GetSpotColorDeviceValues(CXFValueList& values) const;
    int32_t GetDeviceValues(CXFValueList& values) const;
    // Every spectrum brought to 36 values from 380 nm in 10 nm steps,
    // resampled from the wavelengths its colour specification (or its own
    // StartWL) gives. 1 when there are no spectra; 27 when a spectrum's
    // wavelength grid cannot be used (the list is then left empty).
    int32_t GetSpectrumValues(CXFValueList& values, double& startWL, double& increment) const;
    int32_t GetLabValues(CXFValueList& values) const;
    int32_t GetXYZValues(CXFValueList& values) const;
    int32_t GetDensityValues(CXFValueList& values) const;

    qvCountedPointer<AdvXMLParser::Document> document;
    std::string prefix;
    CXFFileInformation fileInformation;
    CXFResources resources;
    CXFCustomResources customResources;
    uint32_t version = 0;
    // The numbers of the last Parse that were not finite or too large for a
    // double (each makes Parse give 27).
    uint32_t notFiniteNumbers = 0;

private:
    // Version-1 reordering by the spot-ink object references.
    void OrderBySpotInk(const std::vector<const char*>& types, const CXFValueList& collected,
                        CXFValueList& values) const;
};

// Text of a CxF field made safe for a CGATS line: line ends, tabs and other
// control bytes become blanks and double quotes become apostrophes.
std::string qvCxFSanitise(const std::string& text);
