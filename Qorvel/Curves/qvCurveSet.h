// A transfer-curve set: the transfer curves of one printing job, one knot
// curve per separation with a few named text values each, plus named text
// values for the whole set. Stored as a small XML file with a
// "TransferCurveSet" root and one "TransferCurve" child per curve. A curve is
// written as its knot text ("Curve": x y pairs, its start x1 given as a step
// from 0) when that text reads back as the same curve; otherwise with two
// more attributes, "Interpolation" ("Linear" or "Hermite") and
// "Discontinuity" (the value below x1, then x1), and "Curve" holding the
// knots as the curve holds them. Files without them read as they always have.
// Metadata values are kept exactly: TAB, LF and CR, and the white space at
// either end of a value, are written as character references, which the
// reader keeps (white space written as it is at the ends is trimmed, as it
// always was).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Curves/qvCurve.h"
#include "System/qvCountedPointer.h"

class qvPath;

// One curve of a set. The key "Separation" names the curve's separation.
struct qvCurveSetEntry {
    qvCurveSetEntry();

    std::map<std::string, std::string> metaData;
    // The keys of metaData in the order of their first insertion.
    std::vector<std::string> metaDataKeys;
    qvCurve curve;
};

class qvCurveSet;
typedef qvCountedPointer<qvCurveSet> qvCurveSetPtr;
typedef std::vector<std::pair<std::string, std::string>> qvCurveSetPairs;

class qvCurveSet {
public:
    // Results of the file operations.
    static constexpr int32_t kOK = 0;
    static constexpr int32_t kCannotOpen = 16;   // the file cannot be opened or read
    static constexpr int32_t kCannotWrite = 17;  // empty text; a file that cannot be created
    static constexpr int32_t kWrongDocument = 27;  // not a transfer-curve-set document

    qvCurveSet();
    qvCurveSet(const qvCurveSet& other);
    qvCurveSet& operator=(const qvCurveSet& other);
    virtual ~qvCurveSet();
    virtual qvCurveSetPtr Clone() const;

    // Replaces the set's metadata by the pairs, in order.
    void SetMetaData(const qvCurveSetPairs& pairs);
    // Stores value under key in map, appending key to keys unless present.
    static bool SetMetaDataItem(const std::string& key, const std::string& value,
                                std::map<std::string, std::string>& map,
                                std::vector<std::string>& keys);
    // Key, value, key, value, ... of the set's metadata in key order. The
    // returned list is refilled by every metadata getter.
    const std::vector<std::string>& GetMetaData();

    // Appends a new entry with the pairs as metadata and a copy of curve.
    void AddCurve(const qvCurveSetPairs& pairs, const qvCurve& curve);
    // The "Separation" value of every entry (empty for an entry without one).
    std::vector<std::string> GetCurveNames() const;
    // Copies into curve the curve of the separation, ignoring case; failing
    // that the curve named DEFAULT; failing that the identity.
    qvCurve& GetCurve(const std::string& separation, qvCurve& curve) const;
    // The metadata of the first entry whose "Separation" equals the name
    // exactly; an empty list when there is none.
    const std::vector<std::string>& GetCurveMetaData(const std::string& separation);
    // The metadata of the entry at index; an empty list past the end.
    const std::vector<std::string>& GetCurveMetaData(uint32_t index);

    uint32_t GetNumCurves() const { return static_cast<uint32_t>(curves.size()); }

    // Writes the set's XML text; an existing file is replaced only once the
    // new one is completely written. Returns 0, kCannotWrite when the file
    // cannot be created or written or the path names no regular file (a
    // folder, a device or a pipe, never opened), or kWrongDocument when the
    // set cannot be stored (a metadata key that is not an XML name or that
    // names a curve attribute, a metadata value holding a byte below U+0020
    // other than TAB, LF and CR, which no XML file can hold, a curve that
    // would not read back as itself: knots at one position, values that are
    // not finite numbers). reason (when given) gets the file and the
    // system's reason of a failed write, or the curve (or "the set") that
    // cannot be stored and why.
    int32_t Save(const qvPath& path, std::string* reason = nullptr) const;
    // Replaces text by the set's XML text and returns 0; on kWrongDocument
    // text is left as it was and reason (when given) names the curve (or
    // "the set") that cannot be stored and why.
    int32_t ToXML(std::string& text, std::string* reason = nullptr) const;
    // Reads the file and fills the set from it (see FromXML); kCannotOpen
    // when the file cannot be opened or read.
    int32_t Load(const qvPath& path, std::string* reason = nullptr);
    // Fills the set from the XML text: 0; kCannotWrite for an empty text;
    // kWrongDocument for text that is not XML, a root of another name, a
    // root child other than "TransferCurve" (the curves before it are kept)
    // or a curve that cannot be built from its knots, interpolation and
    // discontinuity (the set unchanged; reason, when given, then names the
    // curve's separation and the fault).
    int32_t FromXML(const std::string& text, std::string* reason = nullptr);
    // For the attribute "Curve": replaces the entry's curve by the one read
    // from the knot text and returns true; otherwise false. Knot text that
    // makes no curve whose every value is a finite number (numbers that are
    // not finite, two knots at one position beyond a step's, knots out of
    // order, too few knots) raises an exception naming the fault and the
    // position.
    static bool ParseCurveAttribute(const std::string& name, const std::string& text,
                                    qvCurveSetEntry& entry);
    // The knot text of a curve as written to a file without the
    // interpolation and discontinuity: each number in the fewest digits that
    // read back as the same double.
    static std::string CurveToText(const qvCurve& curve);
    // Bytes a to z turned into A to Z.
    static std::string ToUpper(const std::string& text);

private:
    const std::string& SeparationOf(const qvCurveSetEntry& entry) const;

    std::vector<qvCurveSetEntry> curves;
    std::map<std::string, std::string> metaData;
    std::vector<std::string> metaDataKeys;
    std::vector<std::string> metaDataList;
};
