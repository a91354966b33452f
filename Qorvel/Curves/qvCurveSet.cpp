#include "Curves/qvCurveSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "AdvXMLParser/AdvXMLParser.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"
#include "Utilities/qvStringTokens.h"
#include "Utilities/qvUtility.h"

namespace {

const char kRootName[] = "TransferCurveSet";
const char kCurveName[] = "TransferCurve";
const char kCurveAttribute[] = "Curve";
const char kSeparationKey[] = "Separation";
const char kDefaultSeparation[] = "DEFAULT";
// Delimiters of the knot text: space, colon, CR and TAB.
const char kKnotDelimiters[] = " :\r\t";
// Position given to a step found at 0.
constexpr double kStepAtZero = 1.0 / 4081.0;

qvCurve IdentityCurve() {
    return qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
}

// A number of the knot text: the fewest digits that read back (strtod in
// the C locale) as the same double, in the style of printf "%g", so that 0,
// 0.5 or 0.45 are written as "%g" writes them and knots that differ beyond
// six digits stay apart.
void AppendKnotNumber(std::string& out, double value) {
    // A knot at -0 is written as 0: the sign of a zero means nothing to a
    // curve, and the curve built from the text keeps none.
    if (value == 0.0) value = 0.0;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general);
    out.append(buffer, result.ptr);
}

// A position in a message: printf "%g" in the C locale.
std::string TextG(double value) {
    if (value == 0.0) value = 0.0;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Whether every value the curve gives is a finite number; else where the
// first span whose values are not begins. A span of the Hermite knots is
// evaluated as ((c3 u + c2) u + a) u + y0 with u from 0 to 1: when its width
// is above 0 and the sum of the magnitudes of c3, c2, a and y0 is finite,
// every step of that evaluation is finite too. Below x1 the curve gives y0.
bool ValuesAreFinite(const qvCurve& curve, double& where) {
    where = curve.x1;
    if (!std::isfinite(curve.y0)) return false;
    const auto* hermite = dynamic_cast<const qv1DHermiteInterpolator*>(curve.interpolator.Get());
    if (hermite == nullptr) return false;
    const std::vector<double>& x = hermite->GetXArray();
    const std::vector<double>& y = hermite->GetYArray();
    const std::vector<double>& slopes = hermite->GetSlopes();
    const size_t n = hermite->GetNumKnots();
    if (n < 2 || x.size() != n || y.size() != n || slopes.size() != n) return false;
    for (size_t i = 0; i + 1 < n; ++i) {
        where = x[i];
        const double h = x[i + 1] - x[i];
        const double d = y[i + 1] - y[i];
        const double a = h * slopes[i];
        const double b = h * slopes[i + 1];
        const double c3 = a - 2.0 * d + b;
        const double c2 = -2.0 * a + 3.0 * d - b;
        const double bound = std::fabs(c3) + std::fabs(c2) + std::fabs(a) + std::fabs(y[i]);
        if (!(h > 0.0) || !std::isfinite(bound) || !std::isfinite(y[i + 1])) return false;
    }
    return true;
}

// An XML name as the engine's parser reads one.
bool IsXmlName(const std::string& name) {
    if (name.empty()) return false;
    auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!letter(first) && first != ':' && first != '_') return false;
    for (size_t i = 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool ok = letter(c) || c == ':' || c == '_' || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == 0xB7 || (c >= 0xC0 && c <= 0xD6) ||
                        (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
        if (!ok) return false;
    }
    return true;
}

// Replaces an attribute's content by one text.
void SetAttributeText(AdvXMLParser::Element& element, const std::string& name,
                      const std::string& value) {
    AdvXMLParser::Attribute& attribute = element.GetOrAddAttribute(name);
    attribute.ClearChildren();
    attribute.AddText(value);
}

// Writes text to the path through the atomic writer, so that a failed write
// leaves an existing file as it was; a path that is no regular file (a
// folder, a device, a pipe) is refused without being opened. reason gets the
// file and the system's reason of a failure, when the system gave one.
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& reason) {
    if (path.empty()) return false;
    const qvPathType type = qvPath::GetType(path);
    if (type == eDirectory || type == eSpecial) {
        reason = path + ": " + std::strerror(type == eDirectory ? EISDIR : EINVAL);
        return false;
    }
    try {
        return qvWriteFileAtomically(path, [&](const qvStreamPtr& file) {
                   file->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
                   return 0;
               }) == 0;
    } catch (const qvException& e) {
        reason = e.GetMessage();
        return false;
    }
}

}  // namespace

qvCurveSetEntry::qvCurveSetEntry() : curve(IdentityCurve()) {}

qvCurveSet::qvCurveSet() = default;
qvCurveSet::qvCurveSet(const qvCurveSet& other) = default;
qvCurveSet& qvCurveSet::operator=(const qvCurveSet& other) = default;
qvCurveSet::~qvCurveSet() = default;

qvCurveSetPtr qvCurveSet::Clone() const { return qvCurveSetPtr(new qvCurveSet(*this)); }

void qvCurveSet::SetMetaData(const qvCurveSetPairs& pairs) {
    metaData.clear();
    metaDataKeys.clear();
    for (const auto& pair : pairs) SetMetaDataItem(pair.first, pair.second, metaData, metaDataKeys);
}

bool qvCurveSet::SetMetaDataItem(const std::string& key, const std::string& value,
                                 std::map<std::string, std::string>& map,
                                 std::vector<std::string>& keys) {
    auto inserted = map.insert_or_assign(key, value);
    if (inserted.second) keys.push_back(key);
    return true;
}

const std::vector<std::string>& qvCurveSet::GetMetaData() {
    metaDataList.clear();
    for (const std::string& key : metaDataKeys) {
        auto found = metaData.find(key);
        metaDataList.push_back(key);
        metaDataList.push_back(found != metaData.end() ? found->second : std::string());
    }
    return metaDataList;
}

void qvCurveSet::AddCurve(const qvCurveSetPairs& pairs, const qvCurve& curve) {
    qvCurveSetEntry entry;
    for (const auto& pair : pairs) {
        SetMetaDataItem(pair.first, pair.second, entry.metaData, entry.metaDataKeys);
    }
    entry.curve = curve;
    curves.push_back(std::move(entry));
}

const std::string& qvCurveSet::SeparationOf(const qvCurveSetEntry& entry) const {
    static const std::string kNone;
    auto found = entry.metaData.find(kSeparationKey);
    return found != entry.metaData.end() ? found->second : kNone;
}

std::vector<std::string> qvCurveSet::GetCurveNames() const {
    std::vector<std::string> names;
    names.reserve(curves.size());
    for (const qvCurveSetEntry& entry : curves) names.push_back(SeparationOf(entry));
    return names;
}

qvCurve& qvCurveSet::GetCurve(const std::string& separation, qvCurve& curve) const {
    const std::string wanted = ToUpper(separation);
    for (const std::string& name : {wanted, std::string(kDefaultSeparation)}) {
        for (const qvCurveSetEntry& entry : curves) {
            if (ToUpper(SeparationOf(entry)) == name) {
                curve = entry.curve;
                return curve;
            }
        }
    }
    curve = IdentityCurve();
    return curve;
}

const std::vector<std::string>& qvCurveSet::GetCurveMetaData(const std::string& separation) {
    uint32_t index = 0;
    while (index < curves.size() && SeparationOf(curves[index]) != separation) ++index;
    return GetCurveMetaData(index);
}

const std::vector<std::string>& qvCurveSet::GetCurveMetaData(uint32_t index) {
    metaDataList.clear();
    if (index >= curves.size()) return metaDataList;
    const qvCurveSetEntry& entry = curves[index];
    for (const std::string& key : entry.metaDataKeys) {
        auto found = entry.metaData.find(key);
        metaDataList.push_back(key);
        metaDataList.push_back(found != entry.metaData.end() ? found->second : std::string());
    }
    return metaDataList;
}

std::string qvCurveSet::ToUpper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string qvCurveSet::CurveToText(const qvCurve& curve) {
    std::string text;
    if (curve.x1 != 0.0) {
        text += "0.0 0.0 ";
        AppendKnotNumber(text, curve.x1);
        text += " 0.0 ";
    }
    if (curve.interpolator.IsEmpty()) return text;
    const std::vector<double>& x = curve.interpolator.Get()->GetXArray();
    const std::vector<double>& y = curve.interpolator.Get()->GetYArray();
    const size_t count = std::min<size_t>(curve.interpolator.Get()->GetNumKnots(),
                                          std::min(x.size(), y.size()));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        AppendKnotNumber(text, x[i]);
        text += ' ';
        AppendKnotNumber(text, y[i]);
    }
    return text;
}

int32_t qvCurveSet::ToXML(std::string& text) const {
    for (const std::string& key : metaDataKeys) {
        if (!IsXmlName(key)) return kWrongDocument;
    }
    for (const qvCurveSetEntry& entry : curves) {
        for (const std::string& key : entry.metaDataKeys) {
            if (!IsXmlName(key)) return kWrongDocument;
        }
    }
    try {
        AdvXMLParser::Document document(kRootName);
        AdvXMLParser::Element& root = *document.GetRoot();
        for (const std::string& key : metaDataKeys) {
            auto found = metaData.find(key);
            SetAttributeText(root, key, found != metaData.end() ? found->second : std::string());
        }
        for (size_t i = 0; i < curves.size(); ++i) {
            const qvCurveSetEntry& entry = curves[i];
            AdvXMLParser::Element& element = root.GetOrAddElement(kCurveName, i);
            for (const std::string& key : entry.metaDataKeys) {
                auto found = entry.metaData.find(key);
                SetAttributeText(element, key,
                                 found != entry.metaData.end() ? found->second : std::string());
            }
            SetAttributeText(element, kCurveAttribute, CurveToText(entry.curve));
        }
        std::string output;
        AdvXMLParser::OutputContext context(output);
        document.Write(context);
        text = std::move(output);
        return kOK;
    } catch (const AdvXMLParser::ParsingException& e) {
        qvLogger::Log(2, std::string("ErrorMessage: ") + e.GetErrorMessage());
        return kWrongDocument;
    } catch (const AdvXMLParser::Exception&) {
        return kWrongDocument;
    }
}

int32_t qvCurveSet::Save(const qvPath& path, std::string* reason) const {
    std::string text;
    const int32_t status = ToXML(text);
    if (status != kOK) return status;
    std::string why;
    if (text.size() > std::numeric_limits<uint32_t>::max()) return kCannotWrite;
    if (WriteFileReplacing(path.GetString(), text, why)) return kOK;
    if (reason != nullptr) *reason = why;
    return kCannotWrite;
}

int32_t qvCurveSet::Load(const qvPath& path, std::string* reason) {
    const qvPathType type = path.GetType();
    if (type != eFile && type != eSpecial) return kCannotOpen;
    FILE* file = path.OpenFile("rb");
    if (file == nullptr) return kCannotOpen;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    // The text is read in pieces as it arrives, so its size is that of the
    // data present, never a length taken on trust.
    std::string text;
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file);
        text.append(buffer, n);
        if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            return kWrongDocument;
        }
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file)) return kCannotOpen;
    return FromXML(text, reason);
}

int32_t qvCurveSet::FromXML(const std::string& text, std::string* reason) {
    if (text.empty()) return kCannotWrite;
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return kWrongDocument;
    }
    std::unique_ptr<AdvXMLParser::Document> document;
    try {
        AdvXMLParser::Parser parser;
        document.reset(parser.Parse(text.data(), static_cast<int32_t>(text.size())));
    } catch (const AdvXMLParser::ParsingException& e) {
        qvLogger::Log(2, std::string("ErrorMessage: ") + e.GetErrorMessage());
        return kWrongDocument;
    } catch (const AdvXMLParser::Exception&) {
        return kWrongDocument;
    }
    const AdvXMLParser::Element* root = document ? document->GetRoot() : nullptr;
    if (root == nullptr || root->GetName() != kRootName) return kWrongDocument;

    // Everything is read into new lists first; the set takes them only when
    // the curves could be built.
    std::map<std::string, std::string> newMetaData = metaData;
    std::vector<std::string> newKeys = metaDataKeys;
    std::vector<qvCurveSetEntry> newCurves;
    int32_t status = kOK;
    try {
        for (const AdvXMLParser::Attribute* attribute : root->GetAttributes()) {
            SetMetaDataItem(attribute->GetName(), attribute->GetText(), newMetaData, newKeys);
        }
        for (const AdvXMLParser::Node* child : root->GetChildren()) {
            if (!child->IsType(AdvXMLParser::typeElement)) continue;
            if (child->GetName() != kCurveName) {
                status = kWrongDocument;
                break;
            }
            const auto* element = static_cast<const AdvXMLParser::Element*>(child);
            qvCurveSetEntry entry;
            // A curve whose knots are refused is named by its separation,
            // which may come after the knots.
            std::string knotFault;
            for (const AdvXMLParser::Attribute* attribute : element->GetAttributes()) {
                const std::string value = attribute->GetText();
                bool knots = true;
                try {
                    knots = ParseCurveAttribute(attribute->GetName(), value, entry);
                } catch (const qvException& e) {
                    if (knotFault.empty()) knotFault = e.GetMessage().empty() ? "no curve" : e.GetMessage();
                }
                if (!knots) {
                    SetMetaDataItem(attribute->GetName(), value, entry.metaData,
                                    entry.metaDataKeys);
                }
            }
            if (!knotFault.empty()) {
                if (reason != nullptr) {
                    const auto separation = entry.metaData.find(kSeparationKey);
                    *reason = separation != entry.metaData.end()
                                  ? "the curve of separation \"" + separation->second + "\""
                                  : "curve " + std::to_string(newCurves.size() + 1) +
                                        ", which names no separation";
                    *reason += ": " + knotFault;
                }
                return kWrongDocument;
            }
            newCurves.push_back(std::move(entry));
        }
    } catch (const qvException&) {
        return kWrongDocument;
    } catch (const AdvXMLParser::Exception&) {
        return kWrongDocument;
    } catch (const std::exception&) {
        return kWrongDocument;
    }
    metaData = std::move(newMetaData);
    metaDataKeys = std::move(newKeys);
    curves = std::move(newCurves);
    return status;
}

bool qvCurveSet::ParseCurveAttribute(const std::string& name, const std::string& text,
                                     qvCurveSetEntry& entry) {
    if (name != kCurveAttribute) return false;
    std::vector<double> numbers;
    qvParseDoubleList(text, numbers, kKnotDelimiters);
    // "nan", "inf" and numbers beyond a double make the document unreadable.
    if (!qvAllFinite(numbers)) throw qvFileFormatException("Curve knot that is not a finite number", QV_HERE);
    const size_t n = numbers.size();

    std::vector<double> x;
    std::vector<double> y;
    double stepX = 0.0;
    double stepY = 0.0;
    // Pairs from the start; an unpaired last number is ignored.
    size_t i = 0;
    while (i + 1 < n) {
        const double px = numbers[i];
        const double py = numbers[i + 1];
        // A step is two knots at one position; the last pair has no next knot
        // (px + 0.01 would equal px for a large px and make a step of nothing).
        if (i + 2 >= n || px != numbers[i + 2]) {
            x.push_back(px);
            y.push_back(py);
            i += 2;
            continue;
        }
        // Two knots at one position: a step. A step to below 0 is a step to 0:
        // a transfer curve gives no negative values, and a curve shaped from
        // a negative step would move its threshold again each time it is
        // saved and read.
        const double stepValue = std::max(0.0, i + 3 < n ? numbers[i + 3] : py);
        if (px == 0.0) {
            x.push_back(0.0);
            y.push_back(py);
            x.push_back(kStepAtZero);
            y.push_back(stepValue);
            stepX = kStepAtZero;
        } else {
            x.push_back(px);
            y.push_back(stepValue);
            stepX = px;
        }
        stepY = stepValue;
        i += 4;
    }

    // A step is two knots at one position and no more: a further knot there
    // (a third pair at a step, a second step) would give the interpolator a
    // span of no width, and a knot before the one ahead of it no span at all.
    for (size_t k = 1; k < x.size(); ++k) {
        if (x[k] == x[k - 1]) throw qvFileFormatException("two knots at " + TextG(x[k]), QV_HERE);
        if (x[k] < x[k - 1])
            throw qvFileFormatException(
                "a knot at " + TextG(x[k]) + " after the knot at " + TextG(x[k - 1]), QV_HERE);
    }
    // The curve starts at its step and needs a knot beyond it.
    if (stepX != 0.0 && !x.empty() && stepX >= x.back())
        throw qvFileFormatException("a step at " + TextG(stepX) + " with no knot after it", QV_HERE);

    qvCurve curve(false, x, y, qvCurve::ALLOW_BOTH, 0.0, stepX, stepY, 1.0);
    curve.SetKnots(x, y);
    // Knots too close or values too far apart for a double make slopes or
    // spans that are not finite.
    double where = 0.0;
    if (!ValuesAreFinite(curve, where))
        throw qvFileFormatException("values that are not finite numbers from " + TextG(where), QV_HERE);
    entry.curve = curve;
    return true;
}
