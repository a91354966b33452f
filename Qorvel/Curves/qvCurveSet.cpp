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
#include <optional>
#include <typeinfo>

#include "AdvXMLParser/AdvXMLParser.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvCLocale.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"
#include "Utilities/qvStringTokens.h"
#include "Utilities/qvUtility.h"

namespace {

const char kRootName[] = "TransferCurveSet";
const char kCurveName[] = "TransferCurve";
const char kCurveAttribute[] = "Curve";
// The attributes of a curve whose knot text alone would read back as another
// curve: how it interpolates ("Linear" or "Hermite") and its discontinuity
// (the value below its start, then the start). With either, "Curve" holds
// the knots as the curve holds them, with no step and nothing trimmed.
const char kInterpolationAttribute[] = "Interpolation";
const char kDiscontinuityAttribute[] = "Discontinuity";
const char kLinear[] = "Linear";
const char kHermite[] = "Hermite";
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
// every step of that evaluation is finite too; a span of the linear knots as
// y0 + u (y1 - y0), finite when y0 and y1 - y0 are. Below x1 the curve gives
// y0.
bool ValuesAreFinite(const qvCurve& curve, double& where) {
    where = curve.x1;
    if (!std::isfinite(curve.y0) || curve.interpolator.IsEmpty()) return false;
    const qv1DInterpolator& knots = *curve.interpolator;
    const auto* hermite = dynamic_cast<const qv1DHermiteInterpolator*>(&knots);
    if (hermite == nullptr && dynamic_cast<const qv1DLinearInterpolator*>(&knots) == nullptr) return false;
    const std::vector<double>& x = knots.GetXArray();
    const std::vector<double>& y = knots.GetYArray();
    const size_t n = knots.GetNumKnots();
    if (n < 2 || x.size() != n || y.size() != n) return false;
    if (hermite != nullptr && hermite->GetSlopes().size() != n) return false;
    for (size_t i = 0; i + 1 < n; ++i) {
        where = x[i];
        const double h = x[i + 1] - x[i];
        const double d = y[i + 1] - y[i];
        if (!(h > 0.0) || !std::isfinite(y[i]) || !std::isfinite(y[i + 1])) return false;
        if (hermite == nullptr) {
            if (!std::isfinite(d)) return false;
            continue;
        }
        const std::vector<double>& slopes = hermite->GetSlopes();
        const double a = h * slopes[i];
        const double b = h * slopes[i + 1];
        const double c3 = a - 2.0 * d + b;
        const double c2 = -2.0 * a + 3.0 * d - b;
        const double bound = std::fabs(c3) + std::fabs(c2) + std::fabs(a) + std::fabs(y[i]);
        if (!std::isfinite(bound)) return false;
    }
    return true;
}

// Whether two curves give the same value at every x: the same kind of
// interpolation through the same knots with the same slopes, the same start
// and the same value below it.
bool SameCurve(const qvCurve& a, const qvCurve& b) {
    if (a.linearInterpolateMode != b.linearInterpolateMode || !(a.y0 == b.y0) || !(a.x1 == b.x1)) return false;
    if (a.interpolator.IsEmpty() || b.interpolator.IsEmpty()) return false;
    const qv1DInterpolator& p = *a.interpolator;
    const qv1DInterpolator& q = *b.interpolator;
    if (typeid(p) != typeid(q) || p.IsCyclic() || q.IsCyclic()) return false;
    if (p.GetNumKnots() != q.GetNumKnots() || p.GetXArray() != q.GetXArray() || p.GetYArray() != q.GetYArray())
        return false;
    const auto* hp = dynamic_cast<const qv1DHermiteInterpolator*>(&p);
    const auto* hq = dynamic_cast<const qv1DHermiteInterpolator*>(&q);
    if (hp == nullptr || hq == nullptr) return hp == hq;
    return hp->GetNoOvershoot() == hq->GetNoOvershoot() && hp->GetSlopes() == hq->GetSlopes();
}

// The numbers of an attribute this writer writes: every token a whole
// number in the C locale, and finite.
bool ReadExactNumbers(const std::string& text, std::vector<double>& numbers) {
    std::vector<std::string> tokens;
    qvTokenize(text, tokens, kKnotDelimiters);
    numbers.clear();
    numbers.reserve(tokens.size());
    for (const std::string& token : tokens) {
        char* end = nullptr;
        const double value = strtod_l(token.c_str(), &end, qvCLocale());
        if (end != token.c_str() + token.size() || !std::isfinite(value)) return false;
        numbers.push_back(value);
    }
    return true;
}

// The curve of knot text as the curve holds its knots, with its kind of
// interpolation and its discontinuity (each text absent: Hermite, and 0
// below a start at 0). Text that makes no curve whose every value is a
// finite number raises an exception naming the fault.
qvCurve HeldCurve(const std::string& text, const std::optional<std::string>& interpolation,
                  const std::optional<std::string>& discontinuity) {
    bool linear = false;
    if (interpolation) {
        if (*interpolation == kLinear) linear = true;
        else if (*interpolation != kHermite)
            throw qvFileFormatException("an interpolation other than Linear or Hermite", QV_HERE);
    }
    double y0 = 0.0;
    double x1 = 0.0;
    std::vector<double> numbers;
    if (discontinuity) {
        if (!ReadExactNumbers(*discontinuity, numbers) || numbers.size() != 2)
            throw qvFileFormatException("a discontinuity that is not two finite numbers", QV_HERE);
        y0 = numbers[0];
        x1 = numbers[1];
    }
    if (!ReadExactNumbers(text, numbers)) throw qvFileFormatException("Curve knot that is not a finite number", QV_HERE);
    if (numbers.size() % 2 != 0) throw qvFileFormatException("a knot position with no value", QV_HERE);
    if (numbers.size() < 4) throw qvFileFormatException("fewer than two knots", QV_HERE);
    std::vector<double> x;
    std::vector<double> y;
    x.reserve(numbers.size() / 2);
    y.reserve(numbers.size() / 2);
    for (size_t i = 0; i < numbers.size(); i += 2) {
        x.push_back(numbers[i]);
        y.push_back(numbers[i + 1]);
    }
    for (size_t k = 1; k < x.size(); ++k) {
        if (x[k] == x[k - 1]) throw qvFileFormatException("two knots at " + TextG(x[k]), QV_HERE);
        if (x[k] < x[k - 1])
            throw qvFileFormatException(
                "a knot at " + TextG(x[k]) + " after the knot at " + TextG(x[k - 1]), QV_HERE);
    }
    // The knots go into the interpolator as they are: the curve's own
    // SetKnots would trim those below x1, and its constructors would shape
    // them or extend them down to 0.
    qvCurve curve(linear, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
    curve.interpolator->SetKnots(x, y);
    curve.y0 = y0;
    curve.x1 = x1;
    // As every curve read from a set file.
    curve.allowY1ChangeMode = qvCurve::ALLOW_BOTH;
    double where = 0.0;
    if (!ValuesAreFinite(curve, where))
        throw qvFileFormatException("values that are not finite numbers from " + TextG(where), QV_HERE);
    return curve;
}

// The knots as the curve holds them: position, value, position, ...
std::string HeldKnotText(const qv1DInterpolator& knots) {
    std::string text;
    const std::vector<double>& x = knots.GetXArray();
    const std::vector<double>& y = knots.GetYArray();
    const size_t count = std::min<size_t>(knots.GetNumKnots(), std::min(x.size(), y.size()));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        AppendKnotNumber(text, x[i]);
        text += ' ';
        AppendKnotNumber(text, y[i]);
    }
    return text;
}

// The attributes that keep a curve in a set file. The knot text alone, as
// files have always held curves, when it reads back as the same curve;
// otherwise the knots as held with the interpolation and the discontinuity,
// when those read back as the same curve. False, with the fault, for a
// curve the file cannot keep (knots at one position, values that are not
// finite numbers).
bool CurveAttributes(const qvCurve& curve, std::string& knots, std::string& interpolation,
                     std::string& discontinuity, std::string& fault) {
    interpolation.clear();
    discontinuity.clear();
    knots = qvCurveSet::CurveToText(curve);
    try {
        qvCurveSetEntry entry;
        qvCurveSet::ParseCurveAttribute(kCurveAttribute, knots, entry);
        if (SameCurve(entry.curve, curve)) return true;
    } catch (const qvException&) {
    } catch (const std::exception&) {
    }
    if (curve.interpolator.IsEmpty()) {
        fault = "no knots";
        return false;
    }
    knots = HeldKnotText(*curve.interpolator);
    interpolation = curve.linearInterpolateMode ? kLinear : kHermite;
    AppendKnotNumber(discontinuity, curve.y0);
    discontinuity += ' ';
    AppendKnotNumber(discontinuity, curve.x1);
    try {
        qvCurveSetEntry entry;
        entry.curve = HeldCurve(knots, interpolation, discontinuity);
        if (SameCurve(entry.curve, curve)) return true;
        fault = "knots that read back as another curve";
    } catch (const qvException& e) {
        fault = e.GetMessage().empty() ? "no curve" : e.GetMessage();
    } catch (const std::exception&) {
        fault = "no curve";
    }
    return false;
}

// Whether an XML file can hold the byte in an attribute value at all,
// written as it is or as a character reference: XML 1.0 has no character
// below U+0020 but TAB, LF and CR.
bool XmlCanHold(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

// A text as a message shows it: the bytes below U+0020 as \xNN.
std::string Shown(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20) {
            shown.push_back(ch);
            continue;
        }
        shown += "\\x";
        shown.push_back(kHex[c >> 4]);
        shown.push_back(kHex[c & 15]);
    }
    return shown;
}

// How a message names a curve: by its separation, else by its place.
std::string CurveName(const std::map<std::string, std::string>& metaData, size_t index) {
    const auto separation = metaData.find(kSeparationKey);
    return separation != metaData.end() ? "the curve of separation \"" + Shown(separation->second) + "\""
                                        : "curve " + std::to_string(index + 1) + ", which names no separation";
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

// Whether a set's or a curve's metadata can be written to a file that gives
// it back: every key an XML name, no key of a curve naming one of the
// curve's own attributes (the reader would take it for the curve's), and no
// value holding a byte that no XML file can hold. Otherwise the fault.
bool MetaDataFault(const std::vector<std::string>& keys, const std::map<std::string, std::string>& metaData,
                   bool ofCurve, std::string& fault) {
    for (const std::string& key : keys) {
        if (!IsXmlName(key)) {
            fault = "a metadata key \"" + Shown(key) + "\" that is no XML name";
            return true;
        }
        if (ofCurve && (key == kInterpolationAttribute || key == kDiscontinuityAttribute)) {
            fault = "a metadata key \"" + key + "\" that names an attribute of the curve itself";
            return true;
        }
        const auto found = metaData.find(key);
        if (found == metaData.end()) continue;
        for (const char ch : found->second) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (XmlCanHold(c)) continue;
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
            fault = "\"" + key + "\" holds the byte " + code + ", which no XML file can hold";
            return true;
        }
    }
    return false;
}

// Replaces an attribute's content by the value, written so that the reader
// (AttributeValue) gives it back exactly: TAB, LF and CR, which an XML
// reader turns into spaces, and the white space at either end, which the
// reader trims, as character references; everything else as text. The
// caller has refused the bytes no XML file can hold. A value without such
// white space is written as it always was.
void SetAttributeText(AdvXMLParser::Element& element, const std::string& name,
                      const std::string& value) {
    AdvXMLParser::Attribute& attribute = element.GetOrAddAttribute(name);
    attribute.ClearChildren();
    size_t first = 0;
    size_t last = value.size();
    while (first < last && AdvXMLParser::IsXmlSpace(static_cast<unsigned char>(value[first]))) ++first;
    while (last > first && AdvXMLParser::IsXmlSpace(static_cast<unsigned char>(value[last - 1]))) --last;
    std::string run;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool reference = c == '\t' || c == '\n' || c == '\r' || (c == ' ' && (i < first || i >= last));
        if (!reference) {
            run.push_back(value[i]);
            continue;
        }
        if (!run.empty()) attribute.AddText(run);
        run.clear();
        attribute.AddChild(new AdvXMLParser::CharRef(&attribute, c));
    }
    if (!run.empty() || attribute.GetChildren().empty()) attribute.AddText(run);
}

// The value of a metadata attribute: the text of its parts joined, without
// the white space written as it is at either end (as the library's GetText
// trims it) but with the white space written as a character reference,
// which only this writer writes there. A file that holds no character
// reference at the ends of a value reads as it always has.
std::string AttributeValue(const AdvXMLParser::Attribute& attribute) {
    const std::vector<AdvXMLParser::Node*>& parts = attribute.GetChildren();
    std::string text;
    for (const AdvXMLParser::Node* part : parts) text += part->GetText();
    // The white space written as it is, counted from one end up to the
    // first other byte or the first reference.
    auto literalSpace = [](auto begin, auto end, bool fromEnd) {
        size_t count = 0;
        for (auto it = begin; it != end; ++it) {
            if (!(*it)->IsType(AdvXMLParser::typeText)) break;
            const std::string t = (*it)->GetText();
            size_t k = 0;
            while (k < t.size() &&
                   AdvXMLParser::IsXmlSpace(static_cast<unsigned char>(fromEnd ? t[t.size() - 1 - k] : t[k])))
                ++k;
            count += k;
            if (k < t.size()) break;
        }
        return count;
    };
    const size_t lead = literalSpace(parts.begin(), parts.end(), false);
    if (lead >= text.size()) return std::string();
    const size_t trail = literalSpace(parts.rbegin(), parts.rend(), true);
    return text.substr(lead, text.size() - lead - trail);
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
    return text + HeldKnotText(*curve.interpolator.Get());
}

int32_t qvCurveSet::ToXML(std::string& text, std::string* reason) const {
    std::string fault;
    if (MetaDataFault(metaDataKeys, metaData, false, fault)) {
        if (reason != nullptr) *reason = "the set: " + fault;
        return kWrongDocument;
    }
    for (size_t i = 0; i < curves.size(); ++i) {
        if (MetaDataFault(curves[i].metaDataKeys, curves[i].metaData, true, fault)) {
            if (reason != nullptr) *reason = CurveName(curves[i].metaData, i) + ": " + fault;
            return kWrongDocument;
        }
    }
    // Every curve's attributes first: a curve the file cannot keep leaves
    // nothing written.
    struct Attributes {
        std::string knots, interpolation, discontinuity;
    };
    std::vector<Attributes> attributes(curves.size());
    for (size_t i = 0; i < curves.size(); ++i) {
        Attributes& a = attributes[i];
        std::string fault;
        if (!CurveAttributes(curves[i].curve, a.knots, a.interpolation, a.discontinuity, fault)) {
            if (reason != nullptr) *reason = CurveName(curves[i].metaData, i) + ": " + fault;
            return kWrongDocument;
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
            const Attributes& a = attributes[i];
            if (!a.interpolation.empty()) SetAttributeText(element, kInterpolationAttribute, a.interpolation);
            if (!a.discontinuity.empty()) SetAttributeText(element, kDiscontinuityAttribute, a.discontinuity);
            SetAttributeText(element, kCurveAttribute, a.knots);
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
    const int32_t status = ToXML(text, reason);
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
            SetMetaDataItem(attribute->GetName(), AttributeValue(*attribute), newMetaData, newKeys);
        }
        for (const AdvXMLParser::Node* child : root->GetChildren()) {
            if (!child->IsType(AdvXMLParser::typeElement)) continue;
            if (child->GetName() != kCurveName) {
                status = kWrongDocument;
                break;
            }
            const auto* element = static_cast<const AdvXMLParser::Element*>(child);
            qvCurveSetEntry entry;
            // The curve is built once every attribute is read: its
            // interpolation and discontinuity may follow its knots.
            std::vector<std::string> knotTexts;
            std::optional<std::string> interpolation;
            std::optional<std::string> discontinuity;
            for (const AdvXMLParser::Attribute* attribute : element->GetAttributes()) {
                const std::string& name = attribute->GetName();
                // The curve's own attributes are read as they always were.
                if (name == kCurveAttribute) knotTexts.push_back(attribute->GetText());
                else if (name == kInterpolationAttribute) interpolation = attribute->GetText();
                else if (name == kDiscontinuityAttribute) discontinuity = attribute->GetText();
                else SetMetaDataItem(name, AttributeValue(*attribute), entry.metaData, entry.metaDataKeys);
            }
            // A curve whose knots are refused is named by its separation,
            // which may come after the knots.
            std::string knotFault;
            try {
                if (interpolation || discontinuity) {
                    if (knotTexts.empty())
                        throw qvFileFormatException("an interpolation or discontinuity with no knots", QV_HERE);
                    for (const std::string& knots : knotTexts)
                        entry.curve = HeldCurve(knots, interpolation, discontinuity);
                } else {
                    // A file without them holds each curve as its knot text alone.
                    for (const std::string& knots : knotTexts) ParseCurveAttribute(kCurveAttribute, knots, entry);
                }
            } catch (const qvException& e) {
                knotFault = e.GetMessage().empty() ? "no curve" : e.GetMessage();
            }
            if (!knotFault.empty()) {
                if (reason != nullptr) *reason = CurveName(entry.metaData, newCurves.size()) + ": " + knotFault;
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
