/*
 * Reads CGATS chart text into chart objects holding device values, measurements and sample names.
 * An Open call loads the whole text into memory; the reader then seeks BEGIN_DATA_FORMAT,
 * classifies the field names, seeks BEGIN_DATA, collects the rows and passes them to a new chart
 * together with the text. That order is fixed, because the steps share one cursor, one line count,
 * the last token and the stated device scale. Rows are collected raw, and their scale and the
 * meaning of their spectra are settled only after the last one, since both depend on the whole
 * block. Input that cannot be used ends in a qvException with a numeric code.
 */
#include "ChartReaders/qvCGATSReader.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <string_view>
#include <utility>

#include "ChartData/qvSpectralChartData.h"
#include "Utilities/qvCLocale.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvUtility.h"

namespace {

constexpr uint32_t kRGBSignature = 0x52474220;  // 'RGB '
constexpr int32_t kLogLevel = 3;
constexpr int kEnd = std::char_traits<char>::eof();

const char* const kNotFound = "CGATS File Import Error: Chart Data File not found";
const char* const kMissingFormat = "CGATS File Import Error: Missing BEGIN_DATA_FORMAT keyword";
const char* const kMissingEndFormat = "CGATS File Import Error: Missing END_DATA_FORMAT keyword";
const char* const kMissingData = "CGATS File Import Error: Missing BEGIN_DATA keyword";
const char* const kNoMeasurements = "CGATS File Import Error: No Lab, XYZ or Spectral data";
const char* const kNoColorants =
    "CGATS File Import Error: No recognized colorant names in DATA_FORMAT section";
const char* const kUnpaired = "CGATS File Import Error: Device values do not match the measurements";

struct NamedColorant {
    const char* name;
    qvColorant colorant;
};
// Names are matched exactly, including case. The table gives only the colorant; the channel
// follows from the order in which the fields appear, so a SEP_4 that comes first is channel 0.
constexpr NamedColorant kColorantNames[] = {
    {"CMYK_C", qvColorantCyan},    {"CYAN", qvColorantCyan},       {"SEP_1", qvColorantCyan},
    {"CMYK_M", qvColorantMagenta}, {"MAGENTA", qvColorantMagenta}, {"SEP_2", qvColorantMagenta},
    {"CMYK_Y", qvColorantYellow},  {"YELLOW", qvColorantYellow},   {"SEP_3", qvColorantYellow},
    {"CMYK_K", qvColorantBlack},   {"BLACK", qvColorantBlack},     {"SEP_4", qvColorantBlack},
    {"RGB_R", qvColorantRed},      {"RED", qvColorantRed},         {"RGB_G", qvColorantGreen},
    {"GREEN", qvColorantGreen},    {"RGB_B", qvColorantBlue},      {"BLUE", qvColorantBlue},
    {"ORANGE", qvColorantOrange},  {"VIOLET", qvColorantViolet},   {"PURPLE", qvColorantPurple},
    {"TINT", qvColorantUnknown},
};

struct NamedMeasurement {
    const char* name;
    qvCGATSFieldKind kind;
    int32_t index;
};
// The order of the rows matters: ReadDataFormat uses the position as an index into its seen flags,
// with 0 to 2 for XYZ, 3 to 5 for Lab and 6 to 9 for density.
constexpr NamedMeasurement kMeasurementNames[] = {
    {"XYZ_X", XYZField, 0},     {"XYZ_Y", XYZField, 1},       {"XYZ_Z", XYZField, 2},
    {"LAB_L", LabField, 0},     {"LAB_A", LabField, 1},       {"LAB_B", LabField, 2},
    {"D_RED", DensityField, 0}, {"D_GREEN", DensityField, 1}, {"D_BLUE", DensityField, 2},
    {"D_VIS", DensityField, 3},
};

const char* const kNColourPrefixes[] = {"PC5_", "PC6_", "PC7_", "5CLR_", "6CLR_", "7CLR_"};
// Indexed by the number in an n-colour field name minus 1, so number 4 is black.
constexpr qvColorant kNColourColorants[] = {qvColorantCyan,  qvColorantMagenta, qvColorantYellow,
                                            qvColorantBlack, 16,                17,
                                            18};

bool IsWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a double from the start of the text as "%lf" does (leading white
// space allowed, trailing characters ignored). Non-finite values count as no
// number.
bool ParseDouble(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double parsed = strtod_l(begin, &end, qvCLocale());
    if (end == begin || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// A field value: ParseDouble of the text with its first comma read as a
// decimal point. Plain decimal numbers are converted in place; anything else
// (a plus sign, hexadecimal, a comma, words) takes ParseDouble's path.
bool CGATSParseValue(std::string_view text, double& value) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // A minus sign is stepped over only for the test; the conversion below starts from the sign.
    // Text starting with 0x is kept off the fast path because from_chars would stop after the 0,
    // whereas strtod reads the hexadecimal number.
    const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
    const bool plain = digits != end && ((*digits >= '0' && *digits <= '9') || *digits == '.') &&
                       !(end - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) &&
                       text.find(',') == std::string_view::npos;
    if (plain) {
        double parsed = 0.0;
        const auto result = std::from_chars(begin, end, parsed);
        // A number out of range falls through to strtod, so that 1e-400 still reads as a tiny
        // value or zero while 1e400 becomes infinite and is refused.
        if (result.ec == std::errc() && result.ptr != begin && std::isfinite(parsed)) {
            value = parsed;
            return true;
        }
    }
    std::string copy(text);
    const size_t comma = copy.find(',');
    if (comma != std::string::npos) copy[comma] = '.';
    return ParseDouble(copy, value);
}

// Ends a token outside quotes and comments.
inline bool CGATSTokenEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '#';
}

// A decimal integer made of the digits at the position; false without one
// or on overflow.
bool ParseDigits(const std::string& text, size_t position, int64_t& value) {
    if (position >= text.size()) return false;
    const char* begin = text.data() + position;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr != begin;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string UpperCase(const std::string& text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

[[noreturn]] void Fail(int32_t code, const std::string& message) {
    throw qvException(code, message, QV_HERE);
}

std::string UnexpectedEnd(uint64_t line) {
    return "CGATS File Import Error: Unexpected \"End Of File\" at line " + std::to_string(line) +
           " or missing END_DATA field";
}

const char* KindWord(qvCGATSFieldKind kind) {
    switch (kind) {
        case ColorantField: return "Colorant";
        case XYZField: return "XYZ";
        case LabField: return "Lab";
        case DensityField: return "Density";
        default: return "Spectral";
    }
}

// Throws unless the chart setter accepted the rows; rows that hold neither
// device values nor measurements give an empty chart.
void CheckPaired(bool accepted, size_t coordCount, size_t measurementCount) {
    if (!accepted && (coordCount != 0 || measurementCount != 0)) Fail(40014, kUnpaired);
}

}  // namespace

// The whole input text in memory behind a stream: the public token functions
// read it through the stream, the reader's own loops scan it in place.
class qvCGATSReader::TextInput : public std::istream {
public:
    // The stream base is built before the buffer member exists, so it starts with no buffer.
    // Setting the buffer afterwards also clears the error state that a null buffer leaves behind.
    explicit TextInput(std::string content) : std::istream(nullptr), buffer(std::move(content)) {
        rdbuf(&buffer);
    }

    class Buffer : public std::streambuf {
    public:
        explicit Buffer(std::string content) : text(std::move(content)) {
            char* begin = text.data();
            // The read area points into the buffer's own string, so text must not change after
            // this.
            setg(begin, begin, begin + text.size());
        }
        const char* Cursor() const { return gptr(); }
        const char* Limit() const { return egptr(); }
        // Goes through eback() to get a writable pointer from the const one without a cast. The
        // pointer has to lie within the same text.
        void MoveTo(const char* p) { setg(eback(), eback() + (p - eback()), egptr()); }
        const std::string& Text() const { return text; }

    protected:
        // Gives the stream working seeks, which a plain streambuf refuses. Positions from the
        // beginning to just past the last character are accepted; anything else returns -1 and
        // leaves the cursor where it was.
        pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                         std::ios_base::openmode which) override {
            if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
            const off_type size = static_cast<off_type>(text.size());
            off_type base = 0;
            if (dir == std::ios_base::cur) base = gptr() - eback();
            else if (dir == std::ios_base::end) base = size;
            // Compares the offset with the room on either side instead of adding first, so that an
            // extreme offset cannot overflow.
            if (offset < -base || offset > size - base) return pos_type(off_type(-1));
            setg(eback(), eback() + (base + offset), egptr());
            return pos_type(base + offset);
        }
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
            return seekoff(off_type(position), std::ios_base::beg, which);
        }

    private:
        std::string text;
    };

    Buffer buffer;
};

// Starts on an empty text, so the token functions have an input to work on before the first Open.
qvCGATSReader::qvCGATSReader() { SetInput(new TextInput(std::string())); }

qvCGATSReader::~qvCGATSReader() = default;

// Takes ownership of the stream and releases the previous one, which invalidates any token view
// into the old text. textInput is a second, non-owning pointer to the same object and is null when
// the stream is of another type.
void qvCGATSReader::SetInput(std::istream* stream) {
    input = qvCountedPointer<std::istream>(stream);
    textInput = dynamic_cast<TextInput*>(stream);
    lineNumber = 1;
}

void qvCGATSReader::Open(const qvPath& path) { Open(path.GetString()); }

void qvCGATSReader::Open(const std::string& path) {
    // Binary mode keeps the line ends as they are in the file, for the line count and for the text
    // stored with the chart.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open() || file.fail()) {
        // Replaces the previous input before throwing, so that a failed Open does not leave an
        // earlier chart to be read.
        SetInput(new TextInput(std::string()));
        Fail(16, kNotFound);
    }
    // Read whole, then scanned in memory like a string.
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SetInput(new TextInput(std::move(content)));
}

void qvCGATSReader::OpenFromString(const std::string& text) {
    auto* stream = new TextInput(text);
    SetInput(stream);
    if (stream->fail()) Fail(16, kNotFound);
}

// Returns the next token as a view into the buffer, valid until the input is replaced. A quoted
// string keeps its quotes and stops at a line end if it is not closed; a comment runs from its
// hash sign to the end of the line. A token that touches the end of the text is returned together
// with the end-of-input state, so callers have to choose which of the two they test first.
std::string_view qvCGATSReader::NextTokenView(uint64_t& line) {
    std::istream& in = *textInput;
    // Once the input has ended, each further call gives an empty view without moving.
    if (!in.good()) {
        in.setstate(std::ios::eofbit);
        line = lineNumber;
        return std::string_view();
    }
    TextInput::Buffer& buffer = textInput->buffer;
    const char* p = buffer.Cursor();
    const char* const end = buffer.Limit();
    bool ended = false;
    while (p != end && IsWhiteSpace(static_cast<unsigned char>(*p))) {
        const char c = *p++;
        if (c == '\r' || c == '\n') {
            if (p == end) ended = true;
            else if ((c == '\r' && *p == '\n') || (c == '\n' && *p == '\r')) ++p;
            ++lineNumber;
        }
    }
    const char* const start = p;
    if (p == end) {
        ended = true;
    } else if (*p == '"') {
        ++p;
        while (p != end && *p != '\r' && *p != '\n' && *p != '"') ++p;
        if (p == end) ended = true;
        else if (*p == '"') ++p;
    } else if (*p == '#') {
        while (p != end && *p != '\r' && *p != '\n') ++p;
        if (p == end) ended = true;
    } else {
        while (p != end && !CGATSTokenEnd(*p)) ++p;
        if (p == end) ended = true;
    }
    // Puts the stream's cursor where the scan stopped, so that reading through the stream carries
    // on from the same place.
    buffer.MoveTo(p);
    if (ended) in.setstate(std::ios::eofbit);
    line = lineNumber;
    return std::string_view(start, static_cast<size_t>(p - start));
}

// Skips comments. It gives up once the input has ended, so the view returned then may still be a
// comment.
std::string_view qvCGATSReader::NextDataTokenView(uint64_t& line) {
    std::string_view view = NextTokenView(line);
    while (!view.empty() && view[0] == '#' && !InputEnded()) view = NextTokenView(line);
    return view;
}

// Copies the view into the shared token member, so the returned reference changes with the next
// read.
const std::string& qvCGATSReader::NextToken(uint64_t& line) {
    const std::string_view view = NextTokenView(line);
    token.assign(view.data(), view.size());
    return token;
}

// Appends to token without clearing it and works through the stream buffer, so it does not depend
// on textInput. The delimiter stays in the input unless it is asked for. Of a two-character line
// end only the first character is stored, and a line end that is itself a delimiter is not
// counted.
void qvCGATSReader::ReadUntil(const char* delimiters, bool includeDelimiter) {
    std::istream& in = *input;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) {
        in.setstate(std::ios::eofbit);
        return;
    }
    // A null list acts as an empty one, which reads to the end of the input.
    const char* const list = delimiters != nullptr ? delimiters : "";
    auto isDelimiter = [list](int c) {
        for (const char* d = list; *d != '\0'; ++d) {
            // The buffer hands out characters as values from 0 up, so the delimiter is made
            // unsigned before the comparison; otherwise bytes above 127 would not match.
            if (static_cast<unsigned char>(*d) == c) return true;
        }
        return false;
    };
    // A stream that fails while being read counts as ended.
    auto peek = [&]() {
        int c = kEnd;
        try {
            c = buffer->sgetc();
        } catch (...) {
            c = kEnd;
        }
        if (c == kEnd) in.setstate(std::ios::eofbit);
        return c;
    };
    int stoppedAt = kEnd;
    while (!in.eof()) {
        const int c = peek();
        if (c == kEnd) break;
        if (isDelimiter(c)) {
            stoppedAt = c;
            break;
        }
        buffer->sbumpc();
        if (c == '\r' || c == '\n') {
            ++lineNumber;
            const int next = peek();
            if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) buffer->sbumpc();
        }
        token.push_back(static_cast<char>(c));
    }
    // Only visible characters are taken along; a space or a line end used as a delimiter stays in
    // the input even when asked for. The end marker is negative and fails the range test too.
    if (includeDelimiter && stoppedAt >= 33 && stoppedAt <= 126) {
        token.push_back(static_cast<char>(buffer->sbumpc()));
    }
}

const std::string& qvCGATSReader::NextDataToken(uint64_t& line) {
    const std::string_view view = NextDataTokenView(line);
    token.assign(view.data(), view.size());
    return token;
}

// Reads tokens until one equals the keyword exactly. Comments and quoted strings arrive as single
// tokens, so a keyword inside them does not count. On the way it picks up a stated device scale,
// which is why one can stand before the format section as well as between the two sections.
bool qvCGATSReader::SeekKeyword(const std::string& keyword, int32_t code,
                                const std::string& message, bool mustFind) {
    uint64_t line = 0;
    for (;;) {
        NextToken(line);
        // Tested before the keyword, so a keyword that is the very last thing in the text counts
        // as not found.
        if (InputEnded()) break;
        if (token == keyword) return true;
        if (token == kScaleKeyword) {
            NextToken(line);
            std::string value = token;
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            double scale = 0.0;
            // Only 1, 100 and 255 are taken; another value is logged and the scale set so far
            // stays in force. ParseDouble ignores what follows the number, so 100% is read as 100.
            if (ParseDouble(value, scale) && (scale == 1.0 || scale == 100.0 || scale == 255.0)) {
                statedScale = scale;
            } else {
                qvLogger::Log(kLogLevel, std::string("Ignored ") + kScaleKeyword + " value " + token);
            }
            if (InputEnded()) break;
        }
    }
    if (mustFind) Fail(code, message);
    return false;
}

// Gives each field name a kind and an index into that kind's row values. The tests run from exact
// names to loose patterns and the first match wins. A name that matches nothing becomes an ignored
// field, which still holds its column. The colorants come back in order of appearance, one per
// colorant field.
qvCGATSDataFormat qvCGATSReader::ReadDataFormat(std::vector<qvColorant>& colorants) {
    qvCGATSDataFormat format;
    colorants.clear();
    uint32_t sampleIdFields = 0;
    // One flag per row of kMeasurementNames, in the same order.
    bool seen[10] = {};
    bool sepLogged = false;
    uint64_t line = 0;

    for (;;) {
        NextDataToken(line);
        if (token == "END_DATA_FORMAT") break;
        // This also ends the loop when END_DATA_FORMAT is missing: past the end of the input the
        // tokens are empty and count as ignored fields until the limit. The search then fails with
        // 40004, while finding the keyword means there really are too many fields.
        if (format.fields.size() >= kMaxFields) {
            SeekKeyword("END_DATA_FORMAT", 40004, kMissingEndFormat, true);
            Fail(40010, "CGATS File Import Error: Chart has too many fields or missing END_DATA_FORMAT");
        }
        qvCGATSField field;
        bool classified = false;
        for (const NamedColorant& entry : kColorantNames) {
            if (token == entry.name) {
                field.kind = ColorantField;
                // Channels are numbered in order of appearance, whatever number the name contains.
                field.index = static_cast<int32_t>(format.colorantCount++);
                colorants.push_back(entry.colorant);
                if (token.compare(0, 4, "SEP_") == 0 && !sepLogged) {
                    qvLogger::Log(kLogLevel, "SEP_n used as colorant label in CGATS file");
                    sepLogged = true;
                }
                classified = true;
                break;
            }
        }
        if (!classified) {
            // The names the writer gives the engine's other colorants (GRAY,
            // UNKNOWN, COL_1 to COL_15), so that a written chart keeps them.
            for (qvColorant code = qvColorantUnknown; code <= qvColorantCOL_15; ++code) {
                std::string name;
                // The engine's name is put in upper case and the token is not, so only an
                // upper-case field name matches.
                if (qvDeviceSpace::LookupColorant(code, &name, nullptr) && UpperCase(name) == token) {
                    field.kind = ColorantField;
                    field.index = static_cast<int32_t>(format.colorantCount++);
                    colorants.push_back(code);
                    classified = true;
                    break;
                }
            }
        }
        if (!classified) {
            for (size_t i = 0; i < std::size(kMeasurementNames); ++i) {
                if (token == kMeasurementNames[i].name) {
                    field.kind = kMeasurementNames[i].kind;
                    field.index = kMeasurementNames[i].index;
                    seen[i] = true;
                    classified = true;
                    break;
                }
            }
        }
        if (!classified) {
            for (const char* prefix : kNColourPrefixes) {
                if (token.find(prefix) == std::string::npos) continue;
                int64_t n = 0;
                // The digits after the prefix give the channel: PC7_5 has a prefix of four
                // characters, so n is 5 and the index is 4. A number outside 1 to 7 leaves the
                // field unclassified.
                if (ParseDigits(token, std::strlen(prefix), n) && n >= 1 && n <= 7) {
                    field.kind = ColorantField;
                    field.index = static_cast<int32_t>(n - 1);
                    ++format.colorantCount;
                    colorants.push_back(kNColourColorants[n - 1]);
                    classified = true;
                }
                break;
            }
        }
        if (!classified) {
            const std::string upper = UpperCase(token);
            if (upper.find("SPECTRAL") != std::string::npos ||
                upper.find("NM") != std::string::npos) {
                // The first run of digits is the wavelength. A name with 550 goes to slot (550 -
                // 380) / 10 = 17, and the range 380 to 730 fills slots 0 to 35. A wavelength
                // outside it leaves the field to be ignored, whereas one such as 385 is an error.
                const size_t digit = token.find_first_of("0123456789");
                if (digit == std::string::npos) {
                    Fail(40005, "CGATS File Import Error: No wavelength in spectral field " + token);
                }
                int64_t wavelength = 0;
                if (ParseDigits(token, digit, wavelength) && wavelength >= 380 &&
                    wavelength <= 730) {
                    if (wavelength % 10 != 0) {
                        Fail(40011, "CGATS File Import Error: Spectral samples not 10 NM apart");
                    }
                    field.kind = SpectralField;
                    field.index = static_cast<int32_t>((wavelength - 380) / 10);
                    // The first spectral field sets the start, and the end is worked out later
                    // from the number of fields, so the code relies on the fields rising in steps
                    // of 10.
                    if (format.noSpectral) {
                        format.firstWavelength = static_cast<int32_t>(wavelength);
                        format.noSpectral = false;
                    }
                    ++format.spectralCount;
                    classified = true;
                }
            }
        }
        if (!classified && (token == "SAMPLE_ID" || token == "SampleID")) {
            field.kind = SampleIdField;
            ++sampleIdFields;
            classified = true;
        }
        if (!classified) field.kind = IgnoredField;
        if (field.kind == IgnoredField || field.kind == SampleIdField) field.index = 0;
        field.name = token;
        format.fields.push_back(std::move(field));
    }
    format.fieldCount = static_cast<uint32_t>(format.fields.size());
    // A kind counts only with all its components: a chart with LAB_L and LAB_A but no LAB_B has
    // incomplete Lab.
    format.xyzIncomplete = !(seen[0] && seen[1] && seen[2]);
    format.labIncomplete = !(seen[3] && seen[4] && seen[5]);
    format.densityIncomplete = !(seen[6] && seen[7] && seen[8] && seen[9]);

    // The last wavelength is derived from the count: 31 fields from 400 reach 400 + 10 * 30 = 700
    // and pass, while 30 fields reach 690 and fail.
    if (!format.noSpectral &&
        (format.firstWavelength > 400 ||
         format.firstWavelength + 10 * (format.spectralCount - 1) < 700)) {
        Fail(40012,
             "CGATS File Import Error: Spectral values must at least span the wavelengths from 400 "
             "to 700 nm");
    }
    if (sampleIdFields == 0) Fail(40015, "CGATS File Import Error: Missing SAMPLE_ID field");
    if (sampleIdFields > 1) {
        Fail(40016, "CGATS File Import Error: Duplicate SAMPLE_ID or SampleID fields");
    }
    // An n-colour field numbered beyond the colorant fields has no channel.
    for (const qvCGATSField& field : format.fields) {
        if (field.kind == ColorantField && static_cast<uint32_t>(field.index) >= format.colorantCount) {
            Fail(40014, "CGATS File Import Error: Colorant field number " +
                            std::to_string(field.index + 1) + " exceeds the " +
                            std::to_string(format.colorantCount) + " colorant fields");
        }
    }
    return format;
}

namespace {

// Describes where a value was found, for an error message. The row in the place counts from the
// start of its block, so firstRow is added before the sample name is looked up. The place must
// have been found, because its field pointer is followed.
std::string ColorantPlace(const qvCGATSReader::ColorantExtremes::Place& place,
                          const std::vector<std::string>& sampleIds, size_t firstRow) {
    std::string text = place.field->name + " is ";
    char value[32];
    // to_chars writes a decimal point in any locale, and six digits in general format fit well
    // within 32 characters.
    const auto end = std::to_chars(value, value + sizeof value, place.value, std::chars_format::general, 6);
    text.append(value, end.ptr);
    text += " at line " + std::to_string(place.line);
    const size_t row = firstRow + place.row;
    if (row < sampleIds.size() && !sampleIds[row].empty()) text += ", sample " + sampleIds[row];
    return text;
}

}  // namespace

// One scale for every channel of the block: the stated one, else fractions
// (largest value at most 1), percent (at most 100) or 8-bit values (at most
// 255). A block read as 8-bit values must reach a solid (255) or pass half
// of 255 on every channel; otherwise its values fit no scale: percent values
// with a few above 100 would all shrink to two fifths of what was printed.
void qvCGATSReader::ScaleDeviceValues(std::vector<qvDeviceCoord>& coords, size_t first,
                                      const qvCGATSDataFormat& format,
                                      const ColorantExtremes& extremes,
                                      const std::vector<std::string>& sampleIds,
                                      size_t firstRow) {
    // All the checks come before the division, so an exception leaves the device values as they
    // were read.
    const double maxValue = extremes.maxValue;
    double divisor = 1.0;
    if (extremes.firstAbove255.found) {
        Fail(40009, "CGATS File Import Error: Maximum colorant value larger than 255 (" +
                        ColorantPlace(extremes.firstAbove255, sampleIds, firstRow) + ")");
    }
    if (statedScale > 0.0) {
        if (maxValue > statedScale) {
            Fail(40009, "CGATS File Import Error: Maximum colorant value larger than " +
                            std::string(kScaleKeyword) + " (" +
                            ColorantPlace(extremes.firstAbove100, sampleIds, firstRow) + ")");
        }
        divisor = statedScale;
    } else if (maxValue > 100.0) {
        divisor = 255.0;
        size_t unreached = extremes.channelMax.size();
        // A block with maxima 110 and 90 fails: neither reaches 255 and 90 is under half.
        // unreached then gives the channel whose field name goes into the message.
        if (!FitsEightBits(extremes.channelMax, &unreached)) {
            std::string name;
            for (const qvCGATSField& field : format.fields) {
                if (field.kind == ColorantField && static_cast<size_t>(field.index) == unreached) name = field.name;
            }
            Fail(40009, "CGATS File Import Error: Colorant values fit neither 0 to 100 nor 0 to 255 (" +
                            ColorantPlace(extremes.firstAbove100, sampleIds, firstRow) +
                            "; as 0 to 255, no patch reaches 255 and none has more than half of " + name + ")");
        }
    } else if (maxValue > 1.0) {
        // A maximum of exactly 1 still means fractions, while 1.5 makes the whole block percent
        // and turns 1.5 into 0.015.
        divisor = 100.0;
        if (maxValue < 100.0 && first < coords.size()) {
            qvLogger::Log(kLogLevel,
                          "CGATS device values read as percent; their maximum is below 100");
        }
    }
    // Negative values are allowed down to minus the full value of the chosen scale. In percent, -3
    // becomes -0.03 and -100.5 is refused. The divisor is set to one of these same constants, so
    // comparing for equality is exact.
    const double fullValues[3] = {1.0, 100.0, 255.0};
    for (int k = 0; k < 3; ++k) {
        if (divisor != fullValues[k] || !extremes.firstBelow[k].found) continue;
        std::string full(k == 0 ? "1" : k == 1 ? "100" : "255");
        Fail(40009, "CGATS File Import Error: Colorant value below -" + full + " (" +
                        ColorantPlace(extremes.firstBelow[k], sampleIds, firstRow) + ")");
    }
    if (divisor == 1.0) return;
    // Starts at the block's first row, so that values scaled by an earlier call are not divided
    // again.
    for (size_t i = first; i < coords.size(); ++i) {
        qvDeviceCoord& coord = coords[i];
        for (uint32_t c = 0; c < coord.GetNumChannels(); ++c) coord[c] /= divisor;
    }
}

// Reads rows up to END_DATA and appends them to the caller's lists, which may already hold rows of
// another text. The return value is true when the spectra are taken as emitted light, which needs
// an RGB space. ReadDataFormat must have run before, since its field list decides how each token
// is stored.
bool qvCGATSReader::ReadDataRows(const qvDeviceSpace& space, const qvCGATSDataFormat& format,
                                 std::vector<qvDeviceCoord>& coords, std::vector<qvXYZ>& xyz,
                                 std::vector<qvLabTriple>& lab,
                                 std::vector<qvStdSpectrum>& spectra,
                                 std::vector<qvDensity>& densities,
                                 std::vector<std::string>& sampleIds) {
    const uint32_t colorantCount = format.colorantCount;
    // The row buffers are reused from row to row; the field list is the same for each row, so
    // every field overwrites its own slot.
    qvDeviceCoord colorantValues(colorantCount);
    double xyzRow[3] = {};
    double labRow[3] = {};
    qvDensity densityRow;
    qvStdSpectrum spectrumRow;
    ColorantExtremes extremes;
    extremes.channelMax.assign(colorantCount, 0.0);
    // With no stated scale the mark is set above 100, the point where percent is ruled out.
    const double limit = statedScale > 0.0 ? statedScale : 100.0;
    const size_t firstRow = sampleIds.size();
    uint64_t samplesAbove20 = 0;

    const size_t firstCoord = coords.size();
    const size_t firstSpectrum = spectra.size();
    // Device values are kept only if the text has as many colorant fields as the space has
    // channels, so a text with measurements alone adds none.
    const bool keepCoords = colorantCount == space.GetNumChannels();
    const int32_t firstSlot = (format.firstWavelength - 380) / 10;
    const int32_t lastSlot = firstSlot + format.spectralCount - 1;
    std::string sampleId;
    uint64_t rows = 0;
    uint64_t line = 0;

    // The tokens are scanned in place; the last one read is left in `token`.
    for (;;) {
        std::string_view view = NextDataTokenView(line);
        // Between rows the end of the input ends the block as END_DATA does. Inside a row it is an
        // error, tested further down.
        if (view == "END_DATA" || InputEnded()) {
            token.assign(view.data(), view.size());
            break;
        }
        if (rows == kMaxRows) {
            Fail(40010, "CGATS File Import Error: Chart has more than " + std::to_string(kMaxRows) +
                            " rows");
        }
        sampleId.clear();
        for (size_t f = 0; f < format.fields.size(); ++f) {
            // The first token of the row was already read by the test for END_DATA.
            if (f > 0) {
                view = NextDataTokenView(line);
                if (InputEnded()) {
                    token.assign(view.data(), view.size());
                    Fail(40008, UnexpectedEnd(lineNumber));
                }
            }
            const qvCGATSField& field = format.fields[f];
            // An ignored column has still used up its token, which keeps the later columns in
            // line.
            if (field.kind == IgnoredField) continue;
            if (field.kind == SampleIdField) {
                sampleId.assign(view.data(), view.size());
                continue;
            }
            double value = 0.0;
            if (!CGATSParseValue(view, value)) {
                std::string valueText(view);
                const size_t comma = valueText.find(',');
                // Shows the value as it was parsed, with the first comma turned into a point.
                if (comma != std::string::npos) valueText[comma] = '.';
                token.assign(view.data(), view.size());
                Fail(40008, std::string("CGATS File Import Error: Invalid ") + KindWord(field.kind) +
                                " Value (\"" + valueText + "\") at line " + std::to_string(line));
            }
            switch (field.kind) {
                case ColorantField: {
                    const uint32_t channel = static_cast<uint32_t>(field.index);
                    colorantValues[channel] = value;
                    extremes.maxValue = std::max(extremes.maxValue, value);
                    extremes.channelMax[channel] = std::max(extremes.channelMax[channel], value);
                    // Keeps only the first value that applies, so a message points to the earliest
                    // place in the block.
                    auto mark = [&](ColorantExtremes::Place& place, bool applies) {
                        if (place.found || !applies) return;
                        place.found = true;
                        place.line = line;
                        place.row = rows;
                        place.field = &field;
                        place.value = value;
                    };
                    mark(extremes.firstAbove255, value > 255.0);
                    mark(extremes.firstAbove100, value > limit);
                    mark(extremes.firstBelow[0], value < -1.0);
                    mark(extremes.firstBelow[1], value < -100.0);
                    mark(extremes.firstBelow[2], value < -255.0);
                    break;
                }
                case XYZField: xyzRow[field.index] = value; break;
                case LabField: labRow[field.index] = value; break;
                case DensityField: densityRow[static_cast<uint32_t>(field.index)] = value; break;
                case SpectralField:
                    // Counted before any clipping. The total later decides whether the spectra are
                    // percentages.
                    if (value > 20.0) ++samplesAbove20;
                    if (value < 0.0) {
                        value = 0.0;
                        negativeSpectralClipped = true;
                    }
                    spectrumRow[static_cast<uint32_t>(field.index)] = value;
                    break;
                default: break;
            }
        }
        // When the coords were already filled from a device text, the ids of this text start at
        // zero, so its rows do not add a second set of device values. Without a device text both
        // lists start empty and grow together.
        if (keepCoords && coords.size() == sampleIds.size()) coords.push_back(colorantValues);
        if (!format.noSpectral) {
            // Spectra have 36 slots from 380 to 730. Those outside the measured range repeat the
            // nearest end: with 400 to 700 measured, slots 0 and 1 copy slot 2, and slots 33 to 35
            // copy slot 32.
            for (int32_t s = 0; s < firstSlot && s < 36; ++s) spectrumRow[s] = spectrumRow[firstSlot];
            if (lastSlot >= 0 && lastSlot < 35) {
                for (int32_t s = lastSlot + 1; s < 36; ++s) spectrumRow[s] = spectrumRow[lastSlot];
            }
            spectra.push_back(spectrumRow);
        }
        // A kind is stored only when complete, so each list used gets exactly one entry per row.
        if (!format.labIncomplete) lab.push_back(qvLabTriple{labRow[0], labRow[1], labRow[2]});
        if (!format.xyzIncomplete) xyz.push_back(qvXYZ(xyzRow[0], xyzRow[1], xyzRow[2]));
        if (!format.densityIncomplete) densities.push_back(densityRow);
        sampleIds.push_back(sampleId);
        ++rows;
    }

    // Must come before the spectra are judged below, as that test expects device values as
    // fractions.
    ScaleDeviceValues(coords, firstCoord, format, extremes, sampleIds, firstRow);

    const size_t newSpectra = spectra.size() - firstSpectrum;
    // The spectra are percentages if more samples exceed 20 than there are spectra, that is, more
    // than one per spectrum on average. For 100 spectra it takes 101 such samples, so a few odd
    // readings do not tip it.
    if (samplesAbove20 > newSpectra) {
        for (size_t i = firstSpectrum; i < spectra.size(); ++i) spectra[i] = spectra[i] / 100.0;
    }
    if (format.noSpectral) return false;

    // What the spectra hold: reflectance, emitted light, or spectral density.
    if (!HeavyPatchesOutshinePaper(coords, spectra)) return false;
    if (space.GetICCDeviceSpace() == kRGBSignature) return true;
    // A density above 300 leaves no reflectance a double can hold.
    for (size_t i = firstSpectrum; i < spectra.size(); ++i) {
        for (uint32_t s = 0; s < spectra[i].GetNumSamples(); ++s) {
            if (spectra[i][s] <= 300.0) continue;
            const size_t row = firstRow + (i - firstSpectrum);
            Fail(40008, "CGATS File Import Error: Spectral density above 300 in sample " +
                            (row < sampleIds.size() ? sampleIds[row] : std::to_string(row + 1)));
        }
    }
    for (size_t i = firstSpectrum; i < spectra.size(); ++i) {
        qvStdSpectrum& spectrum = spectra[i];
        for (uint32_t s = 0; s < spectrum.GetNumSamples(); ++s) {
            // Turns density into reflectance: 0 gives 1, 1 gives 0.1 and 2 gives 0.01.
            spectrum[s] = std::pow(10.0, -spectrum[s]);
        }
    }
    return false;
}

// True when a channel reaches a solid, with half a step of tolerance, or when all channels pass
// the middle. Maxima 255 and 40 fit by the solid, 200 and 130 by the middle, and 110 and 90 do not
// fit. unreached gets the first channel at or below the middle and is not written if there is
// none. It may also be set when the result is true.
bool qvCGATSReader::FitsEightBits(const std::vector<double>& channelMax, size_t* unreached) {
    bool solid = false;
    bool allPastHalf = true;
    for (size_t c = 0; c < channelMax.size(); ++c) {
        solid |= channelMax[c] >= 254.5;
        if (channelMax[c] <= 127.5 && allPastHalf) {
            allPastHalf = false;
            if (unreached != nullptr) *unreached = c;
        }
    }
    return solid || allPastHalf;
}

// Compares the mean spectrum of patches with some channel above 0.8 with that of patches whose
// channels are all zero. Coords and spectra are paired by position and the longer list is cut to
// the shorter. If either group is empty there is nothing to compare and the result is false.
bool qvCGATSReader::HeavyPatchesOutshinePaper(const std::vector<qvDeviceCoord>& coords,
                                              const std::vector<qvStdSpectrum>& spectra) {
    std::vector<qvStdSpectrum> paper;
    std::vector<qvStdSpectrum> heavy;
    const size_t pairs = std::min(coords.size(), spectra.size());
    for (size_t i = 0; i < pairs; ++i) {
        const qvDeviceCoord& coord = coords[i];
        if (coord == qvDeviceCoord(coord.GetNumChannels())) paper.push_back(spectra[i]);
        bool isHeavy = false;
        for (uint32_t c = 0; c < coord.GetNumChannels(); ++c) {
            if (coord[c] > 0.8) isHeavy = true;
        }
        if (isHeavy) heavy.push_back(spectra[i]);
    }
    if (paper.empty() || heavy.empty()) return false;
    return qvAverage(heavy).Sum() / 36.0 > qvAverage(paper).Sum() / 36.0;
}

// Returns the whole text, whatever has been read of it, and leaves the input at its end. It
// therefore has to come after the last token is read.
qvChartTextPtr qvCGATSReader::ReadChartText() {
    TextInput::Buffer& buffer = textInput->buffer;
    buffer.MoveTo(buffer.Limit());
    // Drops earlier stream states, so that the end of the input is the only one left.
    input->clear();
    input->setstate(std::ios::eofbit);
    return qvChartTextPtr(new std::string(EnsureFileIdentifier(buffer.Text())));
}

// Makes the stored text start with a CGATS.5 line, using the line end the text itself has.
// "CGATS.17" and CR LF become "CGATS.5", CR LF and "#CGATS.17", so the old identifier survives as
// a comment. A text that already starts that way is returned unchanged, and so is one without a
// line end before its last character.
std::string qvCGATSReader::EnsureFileIdentifier(const std::string& text) {
    if (text.compare(0, 7, "CGATS.5") == 0) return text;
    size_t end = std::string::npos;
    // Stops before the last character, so that the one after the line end can be read below.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) return text;
    std::string lineEnd(1, text[end]);
    const char other = text[end] == '\r' ? '\n' : '\r';
    if (text[end + 1] == other) lineEnd.push_back(other);
    // Only an identifier line is commented out: any other first line (a
    // one-line data format, a keyword) is part of the chart.
    if (!IsFileIdentifier(text.substr(0, end))) return "CGATS.5" + lineEnd + text;
    return "CGATS.5" + lineEnd + "#" + text;
}

// An identifier is a single word, with blanks allowed only around it, that has no quote, hash sign
// or control character and contains none of the format's keywords. "CGATS.17" qualifies;
// "BEGIN_DATA" and a line of two words do not.
bool qvCGATSReader::IsFileIdentifier(const std::string& line) {
    static const char* const kKeywords[] = {"BEGIN_DATA_FORMAT", "END_DATA_FORMAT", "BEGIN_DATA",
                                            "END_DATA",          "NUMBER_OF_FIELDS", "NUMBER_OF_SETS",
                                            kScaleKeyword};
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '#' || line[begin] == '"') return false;
    const size_t end = line.find_last_not_of(" \t") + 1;
    for (size_t i = begin; i < end; ++i) {
        // Unsigned, so that bytes above 127 are not taken for control characters.
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= 32 || c == 127 || c == '"' || c == '#') return false;
    }
    const std::string identifier = line.substr(begin, end - begin);
    for (const char* keyword : kKeywords) {
        if (identifier.find(keyword) != std::string::npos) return false;
    }
    return true;
}

qvDeviceSpace qvCGATSReader::SpaceFromColorants(const std::vector<qvColorant>& colorants) {
    return qvDeviceSpace(colorants);
}

qvCountedPointer<qvChartData> qvCGATSReader::ReadChartData(const qvPath& path) {
    Open(path);
    return ReadChartData();
}

qvCountedPointer<qvChartData> qvCGATSReader::ReadChartDataFromString(const std::string& text) {
    OpenFromString(text);
    return ReadChartData();
}

// The chart of the richest complete measurement kind: spectra, then Lab, then XYZ.
qvCountedPointer<qvChartData> qvCGATSReader::MakeChart(
    const qvCGATSDataFormat& format, const qvDeviceSpace& space,
    const std::vector<qvDeviceCoord>& coords, const std::vector<qvXYZ>& xyz,
    const std::vector<qvLabTriple>& lab, const std::vector<qvStdSpectrum>& spectra,
    const std::vector<std::string>& ids) {
    qvCountedPointer<qvChartData> chart;
    if (!format.noSpectral) {
        // The plain pointer gives access to the spectral setter while chart owns the object.
        auto* spectral = new qvSpectralChartData(qvDensityStatusT);
        chart = qvCountedPointer<qvChartData>(spectral);
        spectral->SetEmissive(emissive);
        CheckPaired(spectral->SetSpectralData(space, coords, spectra), coords.size(), spectra.size());
    } else if (!format.labIncomplete) {
        chart = qvCountedPointer<qvChartData>(new qvChartData());
        chart->SetEmissive(emissive);
        CheckPaired(chart->SetLabData(space, coords, lab), coords.size(), lab.size());
    } else if (!format.xyzIncomplete) {
        chart = qvCountedPointer<qvChartData>(new qvChartData());
        chart->SetEmissive(emissive);
        CheckPaired(chart->SetXYZData(space, coords, xyz), coords.size(), xyz.size());
    } else {
        Fail(40007, kNoMeasurements);
    }
    // A data block without rows still names the chart's channels.
    if (chart->GetPatchCount() == 0) chart->SetDeviceData(space, coords);
    chart->SetSampleIds(ids);
    // Comes last because it moves the input to the end of the text.
    chart->SetChartText(ReadChartText());
    return chart;
}

qvCountedPointer<qvChartData> qvCGATSReader::ReadChartData() {
    // Both members last from one read to the next, so they are reset before the first search,
    // which may already meet a stated scale.
    negativeSpectralClipped = false;
    statedScale = 0.0;
    SeekKeyword("BEGIN_DATA_FORMAT", 40003, kMissingFormat, true);
    std::vector<qvColorant> colorants;
    const qvCGATSDataFormat format = ReadDataFormat(colorants);
    if (colorants.empty()) Fail(40014, kNoColorants);
    SeekKeyword("BEGIN_DATA", 40006, kMissingData, true);
    // Built from the same colorants that were counted as fields, so that ReadDataRows finds
    // matching channel counts and keeps the device values.
    const qvDeviceSpace space = SpaceFromColorants(colorants);

    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    std::vector<qvLabTriple> lab;
    std::vector<qvStdSpectrum> spectra;
    std::vector<qvDensity> densities;
    std::vector<std::string> ids;
    emissive = ReadDataRows(space, format, coords, xyz, lab, spectra, densities, ids);
    if (negativeSpectralClipped) qvLogger::Log(kLogLevel, "Negative spectral sample clipped to zero");

    return MakeChart(format, space, coords, xyz, lab, spectra, ids);
}

qvCountedPointer<qvDensityChartData> qvCGATSReader::ReadDensityChartData(const qvPath& path,
                                                                         uint32_t standard) {
    Open(path);
    return ReadDensityChartData(standard);
}

qvCountedPointer<qvDensityChartData> qvCGATSReader::ReadDensityChartDataFromString(
    const std::string& text, uint32_t standard) {
    OpenFromString(text);
    return ReadDensityChartData(standard);
}

// Standard 0 takes the density fields as they were measured. Any other value is passed to a
// spectral chart and needs spectral fields, even if the text has densities as well. The choice is
// checked only after all rows are read, so an error in a row is reported first.
qvCountedPointer<qvDensityChartData> qvCGATSReader::ReadDensityChartData(uint32_t standard) {
    negativeSpectralClipped = false;
    statedScale = 0.0;
    SeekKeyword("BEGIN_DATA_FORMAT", 40003,
                "CGATS File Import Error: Unexpected End of File while looking for "
                "BEGIN_DATA_FORMAT keyword",
                true);
    std::vector<qvColorant> colorants;
    const qvCGATSDataFormat format = ReadDataFormat(colorants);
    if (colorants.empty()) Fail(40014, kNoColorants);
    SeekKeyword("BEGIN_DATA", 40006,
                "CGATS File Import Error: Unexpected End of File while looking for BEGIN_DATA "
                "keyword",
                true);
    const qvDeviceSpace space = SpaceFromColorants(colorants);

    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    std::vector<qvLabTriple> lab;
    std::vector<qvStdSpectrum> spectra;
    std::vector<qvDensity> densities;
    std::vector<std::string> ids;
    ReadDataRows(space, format, coords, xyz, lab, spectra, densities, ids);
    if (negativeSpectralClipped) qvLogger::Log(kLogLevel, "Negative spectral sample clipped to zero");

    qvCountedPointer<qvDensityChartData> chart;
    if (standard != 0) {
        if (format.noSpectral) {
            Fail(40013,
                 "CGATS File Import Error: Density chart has neither Density nor Spectral values");
        }
        auto* spectral = new qvSpectralChartData(standard);
        // Takes ownership at once, so that the chart is released if the pairing check throws.
        chart = qvCountedPointer<qvSpectralChartData>(spectral);
        CheckPaired(spectral->SetSpectralData(space, coords, spectra), coords.size(), spectra.size());
    } else {
        if (format.densityIncomplete) {
            Fail(40013,
                 "CGATS File Import Error: Attempt to read chart density values from chart with no "
                 "density values");
        }
        chart = qvCountedPointer<qvDensityChartData>(new qvDensityChartData(0));
        CheckPaired(chart->SetDensityData(space, coords, densities), coords.size(),
                    densities.size());
    }
    chart->SetSampleIds(ids);
    chart->SetChartText(ReadChartText());
    return chart;
}

// Runs open, format and rows for one of two texts and appends to lists shared by both. The space
// comes from the caller and must not be null. The stated scale is reset for each text, so one does
// not pass its scale to the other; the clipping flag is left to the caller.
void qvCGATSReader::ReadFormatAndRowsOf(const std::string& text, const qvDeviceSpace* space,
                                        bool isDeviceText, qvCGATSDataFormat& format,
                                        std::vector<qvDeviceCoord>& coords,
                                        std::vector<qvXYZ>& xyz, std::vector<qvLabTriple>& lab,
                                        std::vector<qvStdSpectrum>& spectra,
                                        std::vector<qvDensity>& densities,
                                        std::vector<std::string>& ids, bool& rowsEmissive) {
    OpenFromString(text);
    statedScale = 0.0;
    SeekKeyword("BEGIN_DATA_FORMAT", 40003, kMissingFormat, true);
    std::vector<qvColorant> colorants;
    format = ReadDataFormat(colorants);
    // Only the device text has to name colorants; the other may hold measurements alone.
    if (isDeviceText && colorants.empty()) Fail(40014, kNoColorants);
    SeekKeyword("BEGIN_DATA", 40006, kMissingData, true);
    rowsEmissive = ReadDataRows(*space, format, coords, xyz, lab, spectra, densities, ids);
}

// Combines device values from one text with measurements from another, matched by row. The device
// text is read first because ReadDataRows tells from the filled coords that it should not add
// more. The measurement text is opened last, so it is the text stored with the chart.
qvCountedPointer<qvChartData> qvCGATSReader::ReadChartDataFromDeviceAndCIEText(
    const qvDeviceSpace& space, const std::string& deviceText, const std::string& cieText) {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    std::vector<qvLabTriple> lab;
    std::vector<qvStdSpectrum> spectra;
    std::vector<qvDensity> densities;
    std::vector<std::string> deviceIds;
    std::vector<std::string> cieIds;
    qvCGATSDataFormat deviceFormat;
    qvCGATSDataFormat cieFormat;
    bool rowsEmissive = false;

    if (deviceText.empty()) {
        OpenFromString(deviceText);
    } else {
        ReadFormatAndRowsOf(deviceText, &space, true, deviceFormat, coords, xyz, lab, spectra,
                            densities, deviceIds, rowsEmissive);
    }
    // Reset between the two texts, so the log entry concerns the measurement text only.
    negativeSpectralClipped = false;
    ReadFormatAndRowsOf(cieText, &space, false, cieFormat, coords, xyz, lab, spectra, densities,
                        cieIds, rowsEmissive);
    emissive = rowsEmissive;
    // The names have to agree in number, spelling and order, since the rows are paired by position
    // and not looked up by name.
    if (!deviceText.empty() && deviceIds != cieIds) {
        Fail(40014, "CGATS File Import Error: Inconsistent DevD and CIED tags");
    }
    if (negativeSpectralClipped) qvLogger::Log(kLogLevel, "Negative spectral sample clipped to zero");

    return MakeChart(cieFormat, space, coords, xyz, lab, spectra, deviceIds);
}
