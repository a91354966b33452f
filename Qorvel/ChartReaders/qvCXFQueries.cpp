// Queries of a loaded CxF model and its CGATS-equivalent header.
#include <cmath>

#include "ChartReaders/qvCGATSReader.h"
#include "ChartReaders/qvCXFFile.h"

namespace {

// Answers queries on a model that CXFFile::Parse has filled and writes its CGATS-equivalent
// header. A colour query names a list of element types; FirstValues picks one type per object and
// Collect gathers the rows in document order. For a version-1 file the Lab, XYZ, density and
// spectrum queries then arrange the rows by the spot-ink object references. Spectra also pass
// through GridOf and ToStandardGrid, so that rows measured on different wavelengths become
// comparable. The queries leave the model unchanged and write only to the caller's arguments.
const std::vector<const char*> kDeviceTypes = {"ColorCMYKPlusN", "ColorCMYK",
                                               "ColorPantoneHexachrome", "ColorRGB"};
// The order within a list is a priority: an object carrying both a reflectance and a transmittance
// spectrum yields the reflectance one.
const std::vector<const char*> kSpectrumTypes = {"ReflectanceSpectrum", "TransmittanceSpectrum",
                                                 "EmissiveSpectrum", "CustomSpectrum"};
const std::vector<const char*> kLabTypes = {"ColorCIELab"};
const std::vector<const char*> kXYZTypes = {"ColorCIEXYZ", "ColorEmissiveCIEXYZ"};
const std::vector<const char*> kDensityTypes = {"ColorDensity"};

// The first of the types that the object carries; its key in found.
bool FirstValues(const CXFObject& object, const std::vector<const char*>& types,
                 std::vector<double>& out, std::string* key = nullptr) {
    for (const char* type : types) {
        if (object.GetColorValues(type, out) == 0) {
            // Builds the same key as GetColorValues, so the caller can look up the StartWL stored
            // for exactly this element.
            if (key != nullptr) *key = object.prefix.empty() ? type : object.prefix + ":" + type;
            return true;
        }
    }
    return false;
}

int32_t Collect(const std::vector<qvCountedPointer<CXFObject>>& objects,
                const std::vector<const char*>& types, CXFValueList& values) {
    values.clear();
    int32_t status = 0;
    for (const qvCountedPointer<CXFObject>& object : objects) {
        std::vector<double> found;
        if (FirstValues(*object, types, found)) {
            values.push_back(found);
        } else {
            // The object is left out but the walk goes on: of three objects of which the second
            // has no match, values gets two rows and the status is 28. Row numbers then no longer
            // equal object numbers.
            status = 28;
        }
    }
    return status;
}

int32_t EmptyStatus(const CXFValueList& values) {
    // Only the first row is examined: no rows, or an empty first row, count as nothing found.
    return (values.empty() || values.front().empty()) ? 1 : 0;
}

// Removes trailing blanks, tabs, line feeds, vertical tabs, form feeds and CRs.
void TrimEnd(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
        text.pop_back();
    }
}

// The identifier line: the target type when it is one plain token that the
// CGATS reader does not take for a keyword, else "CGATS.5".
std::string IdentifierOf(const std::string& targetType) {
    // The CGATS identifier has to be a single token, so "My Target" with its blank is replaced by
    // "CGATS.5". Tabs have already become blanks, as the caller passes sanitised text.
    return qvCGATSReader::IsFileIdentifier(targetType) && targetType.find_first_of(" \t") == std::string::npos
               ? targetType
               : "CGATS.5";
}

// Start and step of a spectrum's samples: its own StartWL, else those of the
// colour specification it names, else those of the document.
void GridOf(const CXFResources& resources, const CXFObject& object, const std::string& key,
            double& start, double& step) {
    // Zero means "not known yet" throughout. With a specification of 380 nm in 10 nm steps and a
    // StartWL of 360 on the spectrum, the result is 360 and 10.
    start = 0.0;
    step = 0.0;
    for (const qvCountedPointer<CXFColorSpecification>& spec : resources.colorSpecifications) {
        // Without the test for an empty reference, an object that names no specification would
        // match one that has no id.
        if (!object.colorSpecification.empty() && spec->id == object.colorSpecification) {
            start = spec->startWL;
            step = spec->increment;
            break;
        }
    }
    if (start == 0.0) start = resources.startWL;
    if (step == 0.0) step = resources.GetIncrement();
    // The spectrum's own start overrides the others, but the step can only come from a
    // specification or the default.
    const auto own = object.startWLs.find(key);
    if (own != object.startWLs.end()) start = own->second;
    if (start == 0.0) start = 380.0;
    if (step == 0.0) step = 10.0;
}

// Resamples samples at start, start + step, ... to 380..730 nm in 10 nm steps,
// linearly between samples and holding the end samples outside them.
// False when the grid is unusable.
bool ToStandardGrid(const std::vector<double>& samples, double start, double step,
                    std::vector<double>& out) {
    out.clear();
    // Finiteness is tested first because every comparison with NaN is false, so NaN would slip
    // through the range checks. The lower bound on step also rules out a division by zero below.
    if (!std::isfinite(start) || !std::isfinite(step) || step < 1.0 || step > 100.0 ||
        start < 100.0 || start > 1500.0) {
        return false;
    }
    // An empty spectrum is no grid error and gives an empty row. Returning here also keeps size()
    // - 1 from wrapping and front() from being called on an empty vector.
    if (samples.empty()) return true;
    // Samples already on the standard grid are copied unchanged, free of any rounding.
    if (start == 380.0 && step == 10.0 && samples.size() == 36) {
        out = samples;
        return true;
    }
    const double last = static_cast<double>(samples.size() - 1);
    out.resize(36);
    for (size_t k = 0; k < 36; ++k) {
        // x is the wanted wavelength as a position in the samples. With start 400 and step 20, k =
        // 3 is 410 nm and x = 0.5, halfway between the first two samples; k = 0 is 380 nm and x =
        // -1, which takes the first sample.
        const double x = (380.0 + 10.0 * static_cast<double>(k) - start) / step;
        if (x <= 0.0) {
            out[k] = samples.front();
        } else if (x >= last) {
            out[k] = samples.back();
        } else {
            const size_t i = static_cast<size_t>(x);
            const double t = x - static_cast<double>(i);
            // x is below last here, so i + 1 is still a valid index. A position exactly on a
            // sample returns that sample as it is.
            out[k] = t == 0.0 ? samples[i] : samples[i] * (1.0 - t) + samples[i + 1] * t;
        }
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ headers

int32_t CXFFileInformation::GetCGATSHeader(std::string& out) const {
    // Each field is sanitised, since a line end in it would start a new header line and a double
    // quote would end the quoted value early.
    out = IdentifierOf(qvCxFSanitise(targetTypeValue)) + "\n";
    out += "ORIGINATOR\t\"" + qvCxFSanitise(creator) + "\"\n";
    out += "DESCRIPTOR\t\"" + qvCxFSanitise(description) + "\"\n";
    out += "CREATED\t\"" + qvCxFSanitise(creationDate) + "\"\n";
    out += "#" + qvCxFSanitise(targetTypeName) + "\t" + qvCxFSanitise(targetTypeValue) + "\n";
    for (size_t i = 0; i < tagNames.size() && i < tagValues.size(); ++i) {
        out += "#" + qvCxFSanitise(tagNames[i]) + "\t" + qvCxFSanitise(tagValues[i]) + "\n";
    }
    out += "#Converted from a CxF file\n";
    return 0;
}

int32_t CXFColorSpecification::GetCGATSHeader(std::string& out) const {
    std::string instrument;
    for (const std::string* field :
         {&measurementType, &manufacturer, &model, &illuminant, &observer, &customIlluminant}) {
        // Empty fields leave no gap: with only model "M1" and illuminant "D50" set, the text is
        // "M1 D50" once the last blank is trimmed.
        if (!field->empty()) instrument += *field + " ";
    }
    TrimEnd(instrument);
    out = "INSTRUMENTATION \"" + qvCxFSanitise(instrument) + "\"\n";
    std::string source;
    if (!deviceFilter.empty()) source += deviceFilter + " ";
    // A filter "None" with polarization "No" gives "None Polarization No".
    if (!devicePolarization.empty()) source += "Polarization " + devicePolarization + " ";
    TrimEnd(source);
    out += "MEASUREMENT_SOURCE \"" + qvCxFSanitise(source) + "\"\n";
    return 0;
}

int32_t CXFResources::GetCGATSHeader(std::string& text) const {
    // text is left untouched in this case.
    if (colorSpecifications.empty()) return 104;
    return colorSpecifications.front()->GetCGATSHeader(text);
}

double CXFResources::GetIncrement() const {
    return colorSpecifications.empty() ? 0.0 : colorSpecifications.front()->increment;
}

int32_t CXFResources::GetDeviceValues(CXFValueList& values) const {
    return Collect(objects, kDeviceTypes, values);
}
int32_t CXFResources::GetSpectra(CXFValueList& values) const {
    return Collect(objects, kSpectrumTypes, values);
}
int32_t CXFResources::GetLabValues(CXFValueList& values) const {
    return Collect(objects, kLabTypes, values);
}
int32_t CXFResources::GetXYZValues(CXFValueList& values) const {
    return Collect(objects, kXYZTypes, values);
}
int32_t CXFResources::GetDensityValues(CXFValueList& values) const {
    return Collect(objects, kDensityTypes, values);
}

// ------------------------------------------------------------------ queries

int32_t CXFFile::GetEquivalentCGATSHeader(std::string& text) const {
    fileInformation.GetCGATSHeader(text);
    std::string specification;
    // The specification's header is fetched into its own string because GetCGATSHeader assigns its
    // argument and would wipe the lines already in text. A document without a specification still
    // succeeds, just without these two lines.
    if (resources.GetCGATSHeader(specification) == 0) text += specification;
    return 0;
}

int32_t CXFFile::GetObjectIds(std::vector<std::string>& texts) const {
    if (version == 1) {
        const auto& refs = customResources.spotInkCharacterisation.objectRefs;
        texts.insert(texts.end(), refs.begin(), refs.end());
        return 0;
    }
    texts.clear();
    for (const auto& object : resources.objects) texts.push_back(object->id);
    return 0;
}

int32_t CXFFile::GetObjectNames(std::vector<std::string>& texts) const {
    if (version == 1) {
        for (const std::string& ref : customResources.spotInkCharacterisation.objectRefs) {
            std::string name;
            for (const auto& object : resources.objects) {
                if (object->id == ref) {
                    name = object->name;
                    break;
                }
            }
            // A reference that matches no object adds an empty name, so the names stay in step
            // with the references.
            texts.push_back(name);
        }
        return 0;
    }
    texts.clear();
    for (const auto& object : resources.objects) texts.push_back(object->name);
    return 0;
}

int32_t CXFFile::GetQualityControlNames(std::vector<std::string>& texts) const {
    texts = customResources.qualityControl.names;
    return 0;
}

int32_t CXFFile::GetStandardRefs(std::vector<std::string>& texts) const {
    // In a version-1 file the spot-ink references take the place of the quality-control standards.
    texts = version == 1 ? customResources.spotInkCharacterisation.objectRefs
                         : customResources.qualityControl.standardRefs;
    return 0;
}

int32_t CXFFile::GetSpotInkObjectRefs(std::vector<std::string>& texts) const {
    texts = customResources.spotInkCharacterisation.objectRefs;
    return 0;
}

int32_t CXFFile::GetColorantNames(std::vector<std::string>& texts) const {
    texts = resources.colorantNames;
    return texts.empty() ? 28 : 0;
}

int32_t CXFFile::GetSpotColorName(std::string& text) const {
    text = customResources.spotColorName;
    return text.empty() ? 1 : 0;
}

int32_t CXFFile::GetSpotColorDeviceValues(CXFValueList& values) const {
    values = customResources.spotDeviceValues;
    return EmptyStatus(values);
}

int32_t CXFFile::GetDeviceValues(CXFValueList& values) const {
    // Stricter than the Lab, XYZ and density queries: a single object without device values makes
    // the result 28, though values then holds the rows that were found.
    if (resources.GetDeviceValues(values) == 28) return 28;
    return EmptyStatus(values);
}

void CXFFile::OrderBySpotInk(const std::vector<const char*>& types, const CXFValueList& collected,
                             CXFValueList& values) const {
    if (version != 1) {
        values = collected;
        return;
    }
    // The rows are looked up again by object id, because collected no longer tells which object a
    // row came from.
    for (const std::string& ref : customResources.spotInkCharacterisation.objectRefs) {
        std::vector<double> entry;
        for (const auto& object : resources.objects) {
            std::vector<double> found;
            // An object with the right id but none of the types is passed over, so a later object
            // with the same id can still supply the row.
            if (object->id == ref && FirstValues(*object, types, found)) {
                entry = found;
                break;
            }
        }
        // An unmatched reference adds an empty row, which keeps the rows aligned with the spot-ink
        // device values.
        values.push_back(entry);
    }
}

int32_t CXFFile::GetSpectrumValues(CXFValueList& values, double& startWL,
                                   double& increment) const {
    increment = resources.GetIncrement();
    CXFValueList raw;
    // The status is ignored on purpose of the check below: objects without a spectrum are
    // acceptable as long as one object has one.
    resources.GetSpectra(raw);
    if (raw.empty()) return 1;
    if (increment == 0.0) increment = 10.0;

    // Each object's spectrum on the standard grid, keyed by object for the
    // spot-ink order.
    std::vector<std::vector<double>> perObject(resources.objects.size());
    // Tells an object without a spectrum from one whose spectrum is empty, since both have an
    // empty row in perObject.
    std::vector<bool> has(resources.objects.size(), false);
    bool usable = true;
    for (size_t i = 0; i < resources.objects.size(); ++i) {
        const CXFObject& object = *resources.objects[i];
        std::vector<double> samples;
        std::string key;
        if (!FirstValues(object, kSpectrumTypes, samples, &key)) continue;
        double start = 0.0;
        double step = 0.0;
        GridOf(resources, object, key, start, step);
        if (!ToStandardGrid(samples, start, step, perObject[i])) usable = false;
        has[i] = true;
    }
    values.clear();
    // One unusable grid refuses the whole list, so the caller never gets a list with a spectrum
    // silently dropped.
    if (!usable) return 27;
    startWL = 380.0;

    if (version != 1) {
        for (size_t i = 0; i < perObject.size(); ++i) {
            if (has[i]) values.push_back(perObject[i]);
        }
    } else {
        for (const std::string& ref : customResources.spotInkCharacterisation.objectRefs) {
            std::vector<double> entry;
            for (size_t i = 0; i < perObject.size(); ++i) {
                if (has[i] && resources.objects[i]->id == ref) {
                    entry = perObject[i];
                    break;
                }
            }
            // As in OrderBySpotInk, a reference without a spectrum still takes up a row, left
            // empty.
            values.push_back(entry);
        }
    }
    return EmptyStatus(values);
}

int32_t CXFFile::GetLabValues(CXFValueList& values) const {
    CXFValueList collected;
    resources.GetLabValues(collected);
    // The status of the collector is not used, so objects without Lab values do not fail the
    // query; outside version 1 they are simply absent from the rows.
    OrderBySpotInk(kLabTypes, collected, values);
    return EmptyStatus(values);
}

int32_t CXFFile::GetXYZValues(CXFValueList& values) const {
    CXFValueList collected;
    resources.GetXYZValues(collected);
    OrderBySpotInk(kXYZTypes, collected, values);
    return EmptyStatus(values);
}

int32_t CXFFile::GetDensityValues(CXFValueList& values) const {
    CXFValueList collected;
    resources.GetDensityValues(collected);
    OrderBySpotInk(kDensityTypes, collected, values);
    return EmptyStatus(values);
}
