/*
 * Models a display panel in software: checked settings go in, and out come an EDID block and the
 * light the panel gives for an RGB drive. A drive passes through the video table, the rounding to
 * the panel's bit depth, the monitor LUT, contrast and gains, then gamma and black level, and the
 * result weights three Gaussian primaries. Backlight, drift, ageing and a constant flare complete
 * the spectrum, which the standard observer's tables turn into XYZ. The adjustable controls and
 * tables are shared state under one mutex. Construction fills in the defaults before it loads a
 * state file over them, and saving writes the state back when something has changed.
 */
#include "qvpSimPanel.h"

#include "qvpPaths.h"
#include "qvpPlistReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ColorSpaces/qvSpectralConvert.h"

namespace {

constexpr double qvpSimPanelKm = 683.0;  // lm/W
constexpr double qvpSimPanelStep = 10.0;  // nm

// Sample 0 lies at 380 nm and sample 35 at 730 nm.
double qvpSimPanelWavelength(uint32_t i) { return 380.0 + qvpSimPanelStep * i; }

// Linear interpolation over a table spread evenly on 0..1; n must be at least 2. With n = 5, x =
// 0.3 becomes 1.2, so the result is table[1] plus 0.2 of the step to table[2]. The index stops at
// n - 2 so that x = 1 reads the last pair with f = 1 and not an entry past the end.
double qvpSimPanelInterp(const double* table, size_t n, double x) {
    x = std::clamp(x, 0.0, 1.0) * static_cast<double>(n - 1);
    size_t i = std::min(static_cast<size_t>(x), n - 2);
    double f = x - static_cast<double>(i);
    return table[i] + f * (table[i + 1] - table[i]);
}

// Solves the 3x3 system m * a = w (m by columns); false when singular.
bool qvpSimPanelSolve(const double m[3][3], const double w[3], double a[3]) {
    // Cramer's rule: det3 takes its nine values row by row, while m is stored by columns, hence
    // the swapped-looking indices in the calls below.
    auto det3 = [](double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
                   double a22) {
        return a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
    };
    // m[c][k]: component k of column c.
    double d = det3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
    // Guards the divisions below against a zero determinant, as two identical emitters would give.
    if (std::fabs(d) < 1e-300) return false;
    // Each unknown is the determinant with its own column replaced by w, over the determinant of
    // m.
    a[0] = det3(w[0], m[1][0], m[2][0], w[1], m[1][1], m[2][1], w[2], m[1][2], m[2][2]) / d;
    a[1] = det3(m[0][0], w[0], m[2][0], m[0][1], w[1], m[2][1], m[0][2], w[2], m[2][2]) / d;
    a[2] = det3(m[0][0], m[1][0], w[0], m[0][1], m[1][1], w[1], m[0][2], m[1][2], w[2]) / d;
    return true;
}

// Unit-drive primaries balanced so that full drive of all three gives the
// native white at 1 cd/m^2; false when the emitters cannot make that white.
bool qvpSimPanelPrimaries(const qvpSimPanelConfig& c, qvpSimSpectrum out[3]) {
    double m[3][3];
    for (int ch = 0; ch < 3; ++ch) {
        for (uint32_t i = 0; i < qvpSimSpectrumSamples; ++i) {
            // The width is the standard deviation of the Gaussian in nm: one width away from the
            // peak the emitter still gives exp(-0.5), about 0.61 of its maximum.
            double t = (qvpSimPanelWavelength(i) - c.peak[ch]) / c.width[ch];
            out[ch][i] = std::exp(-0.5 * t * t);
        }
        // Column ch of the system: the XYZ of the emitter before it is scaled.
        qvpSimPanel::Integrate(out[ch], m[ch]);
    }
    // The XYZ of the white at Y = 1, from its chromaticity. For x = 0.3127, y = 0.3290 this is
    // about (0.950, 1, 1.089). whiteY must not be zero.
    double w[3] = {c.whiteX / c.whiteY, 1.0, (1.0 - c.whiteX - c.whiteY) / c.whiteY};
    double a[3];
    if (!qvpSimPanelSolve(m, w, a)) return false;
    for (int ch = 0; ch < 3; ++ch) {
        // A weight of zero or less means that the white lies outside the triangle of the emitters.
        // Written as a negation so that a NaN fails too. By then out already holds unscaled or
        // partly scaled curves, so a caller must not use it after false.
        if (!(a[ch] > 0)) return false;
        for (double& v : out[ch]) v *= a[ch];
    }
    return true;
}

// A value that is no number of a panel setting, as every message shows a
// value of a file: a text quoted, each character no one sees in it named
// (<U+00A0>), a number element by the text it holds.
std::string qvpSimPanelNoNumber(const qvpPlist& v) {
    const std::string shown = v.IsString()        ? qvpPlistShown(v.GetString())
                              : v.HasNumberText() ? qvpPlistShown(v.NumberText())
                                                  : qvpPlistValueShown(&v);
    return shown + " is no number";
}

// The number under key (out as it was when there is none); false, with why,
// for a value that is no finite number.
bool qvpSimPanelReal(const qvpPlist& d, const char* key, double& out, std::string* why = nullptr) {
    const qvpPlist* v = d.Find(key);
    if (!v) return true;
    const std::optional<double> n = v->Number();
    if (!n || !std::isfinite(*n)) {
        if (why) *why = qvpSimPanelNoNumber(*v);
        return false;
    }
    out = *n;
    return true;
}

// Like the single number above, a missing key is a success that leaves out untouched. Entries are
// written as they are read, so a bad third entry leaves the first two already replaced.
bool qvpSimPanelTriple(const qvpPlist& d, const char* key, double out[3], std::string* why = nullptr) {
    const qvpPlist* v = d.Find(key);
    if (!v) return true;
    if (!v->IsArray() || v->GetArray().size() != 3) {
        if (why) *why = qvpPlistValueShown(v) + " is no array of 3 numbers";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        const qvpPlist& e = v->GetArray()[i];
        const std::optional<double> n = e.Number();
        if (!n || !std::isfinite(*n)) {
            if (why) *why = "entry " + std::to_string(i + 1) + ": " + qvpSimPanelNoNumber(e);
            return false;
        }
        out[i] = *n;
    }
    return true;
}

// A missing key keeps the text as it was and succeeds; a value of another type fails.
bool qvpSimPanelText(const qvpPlist& d, const char* key, std::string& out) {
    const qvpPlist* v = d.Find(key);
    if (!v) return true;
    if (!v->IsString()) return false;
    out = v->GetString();
    return true;
}

// The rule of the texts of an EDID descriptor, as messages state it.
constexpr const char* qvpSimPanelDescriptorRule =
    "1 to 13 printable ASCII characters (bytes 0x20 to 0x7E), the last not a space";

// What keeps a text out of an EDID descriptor; empty when it fits. A
// character is named as every message names one (<U+00A0>), at its place
// among the text's characters.
std::string qvpSimPanelDescriptorFault(const std::string& s) {
    if (s.empty()) return "is empty";
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    size_t place = 0;
    for (size_t i = 0; i < s.size();) {
        ++place;
        uint32_t c = bytes[i];
        const size_t size = c < 0x80 ? 1 : qvpUTF8Character(bytes + i, s.size() - i, c);
        // A size of 0 is taken as a byte that starts no valid character. It has to leave here, as
        // i would not advance and the loop would not end.
        if (size == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", unsigned(bytes[i]));
            return "holds byte " + std::string(hex) + " at " + std::to_string(place) + " (no UTF-8)";
        }
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control || c > 0x7E)
            return "holds " + qvpPlistNameShown(s.substr(i, size)) + " at " + std::to_string(place) +
                   (control ? " (a control character)" : " (no ASCII)");
        i += size;
    }
    // Past the loop every character is one ASCII byte, so the byte count is also the character
    // count the message speaks of.
    if (s.size() > 13) return "has " + std::to_string(s.size()) + " characters";
    if (s.back() == ' ') return "ends with a space";
    return {};
}

qvpPlist qvpSimPanelRealArray(const double* v, size_t n) {
    qvpPlist a = qvpPlist::MakeArray();
    for (size_t i = 0; i < n; ++i) a.GetArray().push_back(qvpPlist::Real(v[i]));
    return a;
}

// Reads an array of exactly n finite numbers. On false, out may be resized and partly filled, so
// callers read into scratch tables first.
bool qvpSimPanelReadArray(const qvpPlist* a, size_t n, std::vector<double>& out) {
    if (!a || !a->IsArray() || a->GetArray().size() != n) return false;
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const qvpPlist& e = a->GetArray()[i];
        // This n is the entry's number and hides the count n within the loop body; the loop
        // condition still uses the count.
        const std::optional<double> n = e.Number();
        if (!n || !std::isfinite(*n)) return false;
        out[i] = *n;
    }
    return true;
}

}  // namespace

const double* qvpSimPanel::ObserverX() { return qvStdObservers[0].GetX().Data(); }
const double* qvpSimPanel::ObserverY() { return qvStdObservers[0].GetY().Data(); }
const double* qvpSimPanel::ObserverZ() { return qvStdObservers[0].GetZ().Data(); }

// Sums the spectrum against the observer's curves, each sample standing for a 10 nm band. With a
// spectrum in W/(sr m^2 nm), the factor 683 lm/W makes Y a luminance in cd/m^2.
void qvpSimPanel::Integrate(const qvpSimSpectrum& s, double xyz[3]) {
    // Sample i is paired with entry i of the observer's tables, so differing counts would read
    // past the end of one of them.
    static_assert(qvpSimSpectrumSamples == qvStdSpectrum::kNumSamples, "the observer's wavelengths");
    const double *x = ObserverX(), *y = ObserverY(), *z = ObserverZ();
    double sx = 0, sy = 0, sz = 0;
    for (uint32_t i = 0; i < qvpSimSpectrumSamples; ++i) {
        sx += s[i] * x[i];
        sy += s[i] * y[i];
        sz += s[i] * z[i];
    }
    xyz[0] = qvpSimPanelKm * qvpSimPanelStep * sx;
    xyz[1] = qvpSimPanelKm * qvpSimPanelStep * sy;
    xyz[2] = qvpSimPanelKm * qvpSimPanelStep * sz;
}

// Settings missing from d keep the values c comes in with, and those are checked along with the
// rest. Values are stored before they are checked, so after false c may hold a mixture of old, new
// and refused settings. error may be null.
bool qvpSimPanelConfigFromPlist(const qvpPlist& d, qvpSimPanelConfig& c, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = "bad panel setting " + what;
        return false;
    };
    // The integer settings are read as doubles and narrowed only after the range checks. Narrowed
    // first, a product code of 65536 would wrap to 0 and pass.
    double depth = c.panelDepth, product = c.productCode, serialNumber = c.serialNumber;
    double widthMm = c.widthMm, heightMm = c.heightMm, wide = c.pixelsWide, high = c.pixelsHigh;
    struct {
        const char* key;
        double* value;
    } reals[] = {{"WhiteX", &c.whiteX},
                 {"WhiteY", &c.whiteY},
                 {"MaxLuminance", &c.maxLuminance},
                 {"MinLuminance", &c.minLuminance},
                 {"BacklightExponent", &c.backlightExponent},
                 {"Flare", &c.flare},
                 {"PanelDepth", &depth},
                 {"DriftPerHour", &c.driftPerHour},
                 {"HoursUsed", &c.hoursUsed},
                 {"NonAdditivity", &c.nonAdditivity},
                 {"Brightness", &c.brightness},
                 {"Contrast", &c.contrast},
                 {"ProductCode", &product},
                 {"SerialNumber", &serialNumber},
                 {"WidthMm", &widthMm},
                 {"HeightMm", &heightMm},
                 {"PixelsWide", &wide},
                 {"PixelsHigh", &high}};
    for (auto& r : reals)
        if (std::string why; !qvpSimPanelReal(d, r.key, *r.value, &why)) return fail(std::string(r.key) + ": " + why);
    struct {
        const char* key;
        double* value;
    } triples[] = {{"Gamma", c.gamma},
                   {"BlackOffset", c.blackOffset},
                   {"Peak", c.peak},
                   {"Width", c.width},
                   {"AgeingPerKiloHour", c.ageingPerKiloHour}};
    for (auto& t : triples)
        if (std::string why; !qvpSimPanelTriple(d, t.key, t.value, &why)) return fail(std::string(t.key) + ": " + why);
    // The EDID packs each letter into 5 bits as its distance from '@' (A is 1, Z is 26), which
    // only three capital letters fit.
    if (!qvpSimPanelText(d, "Maker", c.maker) || c.maker.size() != 3 ||
        !std::all_of(c.maker.begin(), c.maker.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
        return fail("Maker");
    // The texts go into EDID descriptors: 1 to 13 printable ASCII bytes,
    // the last no space (a reader cannot tell it from the padding). A text
    // refused is shown with what keeps it out and the rule.
    auto descriptorText = [&](const char* key, std::string& text) {
        if (!qvpSimPanelText(d, key, text)) return fail(std::string(key) + ": not a text");
        const std::string fault = qvpSimPanelDescriptorFault(text);
        if (fault.empty()) return true;
        return fail(std::string(key) + ": " + qvpPlistShown(text) + " " + fault + "; \"" + key + "\" is " +
                    qvpSimPanelDescriptorRule);
    };
    if (!descriptorText("Name", c.name) || !descriptorText("Serial", c.serial)) return false;
    if (!qvpSimPanelText(d, "StateFile", c.stateFile)) return fail("StateFile");
    // The sum must stay below 1 to leave the white a positive Z; whiteY above 0 is needed as a
    // divisor when the primaries are balanced.
    if (!(c.whiteX > 0 && c.whiteY > 0 && c.whiteX + c.whiteY < 1)) return fail("WhiteX/WhiteY");
    // Equal luminances are allowed: the brightness control then has no effect on the backlight.
    if (!(c.maxLuminance > 0 && c.minLuminance > 0 && c.minLuminance <= c.maxLuminance)) return fail("luminance");
    if (!(c.backlightExponent > 0 && c.flare >= 0 && c.hoursUsed >= 0)) return fail("backlight or flare");
    if (!(depth >= 6 && depth <= 16)) return fail("PanelDepth");
    if (!(c.nonAdditivity >= 0 && c.nonAdditivity < 1)) return fail("NonAdditivity");
    for (int i = 0; i < 3; ++i) {
        if (!(c.gamma[i] > 0.1 && c.gamma[i] < 10)) return fail("Gamma");
        if (!(c.blackOffset[i] >= 0 && c.blackOffset[i] < 0.5)) return fail("BlackOffset");
        // The peak must lie within the sampled wavelengths, and the least width keeps a narrow
        // emitter visible to the 10 nm grid: with peak 385 and width 2, the samples at 380 and 390
        // nm lie 2.5 widths away and still get about 0.044.
        if (!(c.peak[i] >= 380 && c.peak[i] <= 730 && c.width[i] >= 2 && c.width[i] <= 200)) return fail("emitters");
        if (!(c.ageingPerKiloHour[i] >= 0)) return fail("AgeingPerKiloHour");
    }
    // The limits are those of the 16-bit and 32-bit EDID fields the codes go into.
    if (!(product >= 0 && product <= 0xFFFF && serialNumber >= 0 && serialNumber <= 0xFFFFFFFFu)) return fail("codes");
    // The EDID also gives the size in whole centimetres in one byte: 2550 mm becomes 255, the most
    // it holds, and 10 mm becomes 1.
    if (!(widthMm >= 10 && widthMm <= 2550 && heightMm >= 10 && heightMm <= 2550)) return fail("image size");
    // 4095 is the largest value of the 12-bit active-pixel fields in the EDID timing.
    if (!(wide >= 64 && wide <= 4095 && high >= 64 && high <= 4095)) return fail("pixels");
    // Fractions are cut off, not rounded: a depth of 8.7 becomes 8.
    c.panelDepth = static_cast<int>(depth);
    c.productCode = static_cast<uint16_t>(product);
    c.serialNumber = static_cast<uint32_t>(serialNumber);
    c.widthMm = static_cast<uint32_t>(widthMm);
    c.heightMm = static_cast<uint32_t>(heightMm);
    c.pixelsWide = static_cast<uint32_t>(wide);
    c.pixelsHigh = static_cast<uint32_t>(high);
    // Unlike the settings above, these two are pulled into range and not refused: 120 becomes 100.
    c.brightness = std::clamp(c.brightness, 0.0, 100.0);
    c.contrast = std::clamp(c.contrast, 0.0, 100.0);
    qvpSimSpectrum p[3];
    // Comes last because it divides by whiteY and the widths, which the checks above keep above
    // zero. The primaries are dropped here; only whether the white can be made matters.
    if (!qvpSimPanelPrimaries(c, p)) return fail("emitters: they cannot make the native white");
    return true;
}

// Builds one 128-byte EDID 1.4 base block. The config needs a three-letter maker, and sizes and
// pixel counts within the limits of qvpSimPanelConfigFromPlist, because wider values would lose
// their upper bits in the packed fields.
std::vector<uint8_t> qvpSimPanelEDID(const qvpSimPanelConfig& c) {
    std::vector<uint8_t> e(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, e.begin());
    // Three 5-bit letters in 16 bits: "ABC" gives 1 << 10 | 2 << 5 | 3 = 0x0443. This field is
    // stored high byte first, whereas the product code and serial number below go low byte first.
    uint16_t maker = static_cast<uint16_t>(((c.maker[0] - '@') << 10) | ((c.maker[1] - '@') << 5) | (c.maker[2] - '@'));
    e[8] = static_cast<uint8_t>(maker >> 8);
    e[9] = static_cast<uint8_t>(maker);
    e[10] = static_cast<uint8_t>(c.productCode);
    e[11] = static_cast<uint8_t>(c.productCode >> 8);
    for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<uint8_t>(c.serialNumber >> (8 * i));
    // Week and year of manufacture; the year is stored as an offset from 1990.
    e[16] = 10;
    e[17] = 2024 - 1990;
    e[18] = 1;
    e[19] = 4;
    e[20] = 0xA5;  // digital, 8 bits per colour, DisplayPort
    // Adding 5 before the division rounds to the nearest centimetre: 597 mm gives 60.
    e[21] = static_cast<uint8_t>((c.widthMm + 5) / 10);
    e[22] = static_cast<uint8_t>((c.heightMm + 5) / 10);
    // Stored as gamma times 100, less 100.
    e[23] = 120;   // gamma 2.2
    e[24] = 0x02;  // RGB 4:4:4, the preferred timing is the native one
    // Chromaticities of the primaries and the native white, 10 bits each.
    qvpSimSpectrum p[3];
    double xy[8];
    // Reached for a config whose white the emitters cannot make, which a config checked by
    // qvpSimPanelConfigFromPlist is not. Plausible primaries then stand in, with the config's
    // white still used.
    if (!qvpSimPanelPrimaries(c, p)) {
        const double fallback[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
        std::copy(fallback, fallback + 6, xy);
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            double v[3];
            qvpSimPanel::Integrate(p[ch], v);
            xy[2 * ch] = v[0] / (v[0] + v[1] + v[2]);
            xy[2 * ch + 1] = v[1] / (v[0] + v[1] + v[2]);
        }
    }
    xy[6] = c.whiteX;
    xy[7] = c.whiteY;
    uint16_t q[8];
    // Fractions of 1024: a white x of 0.3127 becomes 320 and a y of 0.3290 becomes 337. The clamp
    // keeps the result within 10 bits.
    for (int i = 0; i < 8; ++i) q[i] = static_cast<uint16_t>(std::clamp(std::lround(xy[i] * 1024.0), 0L, 1023L));
    // The two low bits of each value share these two bytes; the eight high bits follow, one byte
    // per value. For 337 that is 1 here and 84 there.
    e[25] = static_cast<uint8_t>(((q[0] & 3) << 6) | ((q[1] & 3) << 4) | ((q[2] & 3) << 2) | (q[3] & 3));
    e[26] = static_cast<uint8_t>(((q[4] & 3) << 6) | ((q[5] & 3) << 4) | ((q[6] & 3) << 2) | (q[7] & 3));
    for (int i = 0; i < 8; ++i) e[27 + i] = static_cast<uint8_t>(q[i] >> 2);
    // The pair 0x01, 0x01 marks a standard timing slot as unused.
    for (int i = 0; i < 8; ++i) {
        e[38 + 2 * i] = 0x01;
        e[39 + 2 * i] = 0x01;
    }
    // Preferred timing with reduced blanking at 60 Hz.
    uint32_t hAct = c.pixelsWide, vAct = c.pixelsHigh;
    uint32_t hBlank = 160, hFront = 48, hSync = 32, vFront = 3, vSync = 5;
    uint32_t hTotal = hAct + hBlank;
    // The time of one line: the frame time at 60 Hz, less 460 microseconds of vertical blanking,
    // shared among the active lines. 1080 lines give about 15.0 microseconds.
    double lineTime = 1.0 / (60.0 * vAct / (1.0 - 460e-6 * 60.0));
    // Enough lines to cover the 460 microseconds, but no fewer than the porch, sync and 6 lines
    // more need. For 1080 lines: 460 / 15.0 rounds up to 31, plus 1 is 32.
    uint32_t vBlank = std::max<uint32_t>(vFront + vSync + 6, static_cast<uint32_t>(std::ceil(460e-6 / lineTime)) + 1);
    uint32_t vTotal = vAct + vBlank;
    // The pixel clock in the EDID's units of 10 kHz. For 1920 x 1080 the totals are 2080 and 1112,
    // giving 13877.76, rounded up to 13878 (138.78 MHz).
    uint32_t clock10k = static_cast<uint32_t>(std::ceil(hTotal * static_cast<double>(vTotal) * 60.0 / 10000.0));
    uint8_t* d = &e[54];
    d[0] = static_cast<uint8_t>(clock10k);
    d[1] = static_cast<uint8_t>(clock10k >> 8);
    d[2] = static_cast<uint8_t>(hAct);
    d[3] = static_cast<uint8_t>(hBlank);
    // The upper four bits of both 12-bit values share a byte: 1920 is 0x780, so 0x80 went into
    // d[2] and the 7 goes here, above the 0 of the blanking.
    d[4] = static_cast<uint8_t>(((hAct >> 8) << 4) | (hBlank >> 8));
    d[5] = static_cast<uint8_t>(vAct);
    d[6] = static_cast<uint8_t>(vBlank);
    d[7] = static_cast<uint8_t>(((vAct >> 8) << 4) | (vBlank >> 8));
    d[8] = static_cast<uint8_t>(hFront);
    d[9] = static_cast<uint8_t>(hSync);
    // Four bits each, so 3 and 5 give 0x35; their upper bits go into the next byte with those of
    // the horizontal pair.
    d[10] = static_cast<uint8_t>(((vFront & 15) << 4) | (vSync & 15));
    d[11] = static_cast<uint8_t>(((hFront >> 8) << 6) | ((hSync >> 8) << 4) | ((vFront >> 4) << 2) | (vSync >> 4));
    d[12] = static_cast<uint8_t>(c.widthMm);
    d[13] = static_cast<uint8_t>(c.heightMm);
    d[14] = static_cast<uint8_t>(((c.widthMm >> 8) << 4) | (c.heightMm >> 8));
    d[17] = 0x1A;  // digital separate sync, +hsync -vsync
    // Range limits.
    d = &e[72];
    // The line rate in kHz: 13878 * 10 / 2080 is about 66.7 in the example above.
    double hFreqK = clock10k * 10.0 / hTotal;
    d[3] = 0xFD;
    d[5] = 50;
    d[6] = 75;
    d[7] = 30;
    d[8] = static_cast<uint8_t>(std::min(255.0, std::ceil(hFreqK * 75.0 / 60.0)));
    // The 60 Hz line rate scaled to the 75 Hz upper limit, so that the native timing lies within
    // the stated range: 66.7 becomes 83.4, stored as 84.
    d[9] = static_cast<uint8_t>(std::min(255.0, std::ceil(clock10k * 75.0 / 60.0 / 1000.0)));
    // The largest pixel clock in units of 10 MHz, scaled likewise: 13878 gives 17.3, stored as 18
    // for 180 MHz.
    d[10] = 0x01;
    d[11] = 0x0A;
    for (int i = 12; i < 18; ++i) d[i] = 0x20;
    // Fills the 13 text bytes of a descriptor. A shorter text is ended with 0x0A and padded with
    // spaces, so "Panel" takes 5 letters, the line feed and 7 spaces; one of 13 characters has no
    // terminator. Longer texts are cut.
    auto text = [&](uint8_t* t, uint8_t tag, const std::string& s) {
        t[3] = tag;
        size_t i = 0;
        for (; i < s.size() && i < 13; ++i) t[5 + i] = static_cast<uint8_t>(s[i]);
        if (i < 13) t[5 + i++] = 0x0A;
        for (; i < 13; ++i) t[5 + i] = 0x20;
    };
    text(&e[90], 0xFC, c.name);
    text(&e[108], 0xFF, c.serial);
    // The checksum makes all 128 bytes add up to 0 modulo 256, so it must be computed after every
    // other byte is set. A sum of 0 gives 0x100, which the cast turns into 0.
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + e[i]);
    e[127] = static_cast<uint8_t>(0x100 - sum);
    return e;
}

qvpSimPanel::qvpSimPanel(const qvpSimPanelConfig& config, std::shared_ptr<qvpClock> clock)
    : config_(config), clock_(clock ? std::move(clock) : qvpGetClock()) {
    // Operating hours, drift and ageing all count from this moment.
    startTime_ = clock_->Now();
    if (!qvpSimPanelPrimaries(config_, primary_)) {
        // An impossible white: the emitters as they are, equally weighted.
        qvpSimPanelConfig plain;
        qvpSimPanelPrimaries(plain, primary_);
    }
    // The flare has equal energy at each sample. Dividing by its own luminance f[1] scales it to
    // exactly config_.flare cd/m^2.
    for (uint32_t i = 0; i < qvpSimSpectrumSamples; ++i) flare_[i] = 1.0;
    double f[3];
    Integrate(flare_, f);
    for (double& v : flare_) v *= config_.flare / f[1];
    brightness_ = config_.brightness;
    contrast_ = config_.contrast;
    ResetVideoTable();
    for (auto& l : lut_) {
        l.resize(kMonitorLUTSize);
        for (uint32_t i = 0; i < kMonitorLUTSize; ++i) l[i] = i / double(kMonitorLUTSize - 1);
    }
    // Must follow the defaults, as it replaces only the parts it accepts. The order after it
    // matters as well: filling the video tables set changed_, which is cleared here so that a new
    // panel does not count as altered, and savedHours_ has to take the hours the file may have
    // raised.
    LoadState();
    changed_ = false;
    savedHours_ = config_.hoursUsed;
}

// Puts back the straight line from 0 to 1. Tables that already are that line are skipped, so a
// reset without effect does not mark the state as changed.
void qvpSimPanel::ResetVideoTable() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : video_) {
        std::vector<float> identity(kVideoTableSize);
        for (uint32_t i = 0; i < kVideoTableSize; ++i)
            identity[i] = static_cast<float>(i / double(kVideoTableSize - 1));
        if (t == identity) continue;
        t.swap(identity);
        changed_ = true;
    }
}

// The signal of one channel ahead of the gamma. It reads the tables and controls without locking,
// so the caller must hold mutex_.
double qvpSimPanel::Signal(int ch, double v) const {
    const std::vector<float>& t = video_[ch];
    double x = std::clamp(v, 0.0, 1.0) * (kVideoTableSize - 1);
    // Capped at the last pair, so that a full drive interpolates up to the last entry without
    // reading beyond it.
    size_t i = std::min(static_cast<size_t>(x), size_t(kVideoTableSize - 2));
    double f = x - static_cast<double>(i);
    double s = t[i] + f * (static_cast<double>(t[i + 1]) - t[i]);
    s = std::clamp(s, 0.0, 1.0);
    // Rounds to the steps the panel can show: at 8 bits there are 255, so 0.35 becomes 89 / 255,
    // about 0.349. The monitor LUT comes after this and so cannot bring back levels lost here.
    double levels = std::ldexp(1.0, config_.panelDepth) - 1.0;
    s = std::round(s * levels) / levels;
    s = qvpSimPanelInterp(lut_[ch].data(), kMonitorLUTSize, s);
    // Contrast 50 is neutral (factor 1), 0 halves the signal and 100 multiplies it by 1.5. The
    // clip to 1 makes high contrast flatten the highlights: 0.8 at contrast 100 gives 1.2, hence
    // 1. The signal gain comes after the clip and so lowers the peak as well.
    return std::min(1.0, s * (0.5 + contrast_ / 100.0)) * signalGain_[ch];
}

// How the light of a channel changes with time. Drift is in percent per hour since construction: 2
// over 3 hours gives 1.06. Ageing is a fraction per 1000 hours of total use: 0.05 after 2000 hours
// gives 0.9. Both stop at 0, so that long times cannot make light negative.
double qvpSimPanel::LightFactor(int ch) const {
    double hours = (clock_->Now() - startTime_) / 3600.0;
    double drift = std::max(0.0, 1.0 + config_.driftPerHour / 100.0 * hours);
    double age = std::max(0.0, 1.0 - config_.ageingPerKiloHour[ch] * (config_.hoursUsed + hours) / 1000.0);
    return drift * age;
}

void qvpSimPanel::Drives(const double rgb[3], double drive[3]) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int ch = 0; ch < 3; ++ch) {
        // A black level of 0.5 gives the configured offset, 1 doubles it and 0 removes it; the cap
        // holds the lift to half of full drive.
        double k = std::min(0.5, config_.blackOffset[ch] * 2.0 * black_[ch]);
        double s = Signal(ch, rgb[ch]);
        // The lift k raises black but leaves full signal at 1. gain_ scales the light after the
        // gamma, black included, whereas the signal gain acts before it: with gamma 2.2 and no
        // lift, a gain of 0.5 halves the light, but a signal gain of 0.5 leaves about 0.22.
        drive[ch] = gain_[ch] * (k + (1.0 - k) * std::pow(s, config_.gamma[ch]));
    }
}

// Runs from minLuminance at brightness 0 to maxLuminance at 100, along a power curve between them.
double qvpSimPanel::BacklightLuminance() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_.minLuminance +
           (config_.maxLuminance - config_.minLuminance) * std::pow(brightness_ / 100.0, config_.backlightExponent);
}

// Must be called without mutex_ held, since Drives and BacklightLuminance each lock it and a
// std::mutex cannot be locked twice by one thread.
qvpSimSpectrum qvpSimPanel::Spectrum(const double rgb[3]) const {
    double d[3];
    Drives(rgb, d);
    // Light lost when channels are lit together. One primary alone loses nothing, as every product
    // is 0; with all three at full drive the sum is 3, so a non-additivity of 0.03 leaves 0.97.
    double overlap = 1.0 - config_.nonAdditivity * (d[0] * d[1] + d[1] * d[2] + d[2] * d[0]) / 3.0;
    double lum = BacklightLuminance() * overlap;
    double w[3];
    // The primaries add up to 1 cd/m^2 of native white, so multiplying by the backlight luminance
    // gives absolute light. The flare is added unweighted and stays the same at black and at any
    // brightness.
    for (int ch = 0; ch < 3; ++ch) w[ch] = lum * d[ch] * LightFactor(ch);
    qvpSimSpectrum s;
    for (uint32_t i = 0; i < qvpSimSpectrumSamples; ++i)
        s[i] = w[0] * primary_[0][i] + w[1] * primary_[1][i] + w[2] * primary_[2][i] + flare_[i];
    return s;
}

void qvpSimPanel::XYZ(const double rgb[3], double xyz[3]) const { Integrate(Spectrum(rgb), xyz); }

void qvpSimPanel::GetVideoTable(std::vector<float>& r, std::vector<float>& g, std::vector<float>& b) const {
    std::lock_guard<std::mutex> lock(mutex_);
    r = video_[0];
    g = video_[1];
    b = video_[2];
}

// Takes all three tables or none. Entries outside 0..1 are accepted because Signal clamps what it
// reads, but a NaN would pass through a clamp and is refused.
bool qvpSimPanel::SetVideoTable(const std::vector<float>& r, const std::vector<float>& g,
                                const std::vector<float>& b) {
    if (r.size() != kVideoTableSize || g.size() != kVideoTableSize || b.size() != kVideoTableSize) return false;
    for (const auto* t : {&r, &g, &b})
        if (!std::all_of(t->begin(), t->end(), [](float v) { return std::isfinite(v); })) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the same tables again succeeds without marking the state as changed, which spares a
    // save.
    if (video_[0] == r && video_[1] == g && video_[2] == b) return true;
    video_[0] = r;
    video_[1] = g;
    video_[2] = b;
    changed_ = true;
    return true;
}

void qvpSimPanel::GetMonitorLUT(std::vector<double>& r, std::vector<double>& g, std::vector<double>& b) const {
    std::lock_guard<std::mutex> lock(mutex_);
    r = lut_[0];
    g = lut_[1];
    b = lut_[2];
}

// Stricter than the video table: each entry must lie in 0..1, a test that a NaN fails too.
bool qvpSimPanel::SetMonitorLUT(const std::vector<double>& r, const std::vector<double>& g,
                                const std::vector<double>& b) {
    if (r.size() != kMonitorLUTSize || g.size() != kMonitorLUTSize || b.size() != kMonitorLUTSize) return false;
    for (const auto* t : {&r, &g, &b})
        if (!std::all_of(t->begin(), t->end(), [](double v) { return v >= 0.0 && v <= 1.0; })) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lut_[0] == r && lut_[1] == g && lut_[2] == b) return true;
    lut_[0] = r;
    lut_[1] = g;
    lut_[2] = b;
    changed_ = true;
    return true;
}

double qvpSimPanel::Brightness() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return brightness_;
}
void qvpSimPanel::SetBrightness(double v) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A NaN or infinity is ignored without notice, leaving the old brightness; clamping would not
    // remove a NaN. The other setters below do the same.
    if (std::isfinite(v)) Change(brightness_, std::clamp(v, 0.0, 100.0));
}
double qvpSimPanel::Contrast() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contrast_;
}
void qvpSimPanel::SetContrast(double v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::isfinite(v)) Change(contrast_, std::clamp(v, 0.0, 100.0));
}
double qvpSimPanel::Gain(int ch) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A channel outside 0..2 reads as 0, and the matching setter ignores it.
    return ch >= 0 && ch < 3 ? gain_[ch] : 0.0;
}
void qvpSimPanel::SetGain(int ch, double v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ch >= 0 && ch < 3 && std::isfinite(v)) Change(gain_[ch], std::clamp(v, 0.0, 1.0));
}
double qvpSimPanel::SignalGain(int ch) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ch >= 0 && ch < 3 ? signalGain_[ch] : 0.0;
}
void qvpSimPanel::SetSignalGain(int ch, double v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ch >= 0 && ch < 3 && std::isfinite(v)) Change(signalGain_[ch], std::clamp(v, 0.0, 1.0));
}
double qvpSimPanel::BlackLevel(int ch) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ch >= 0 && ch < 3 ? black_[ch] : 0.0;
}
void qvpSimPanel::SetBlackLevel(int ch, double v) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ch >= 0 && ch < 3 && std::isfinite(v)) Change(black_[ch], std::clamp(v, 0.0, 1.0));
}

// From here on the passing of time alone counts as a change to be saved. A panel built but not
// noted as in use is due for saving only when its controls or tables change.
void qvpSimPanel::NoteInUse() {
    std::lock_guard<std::mutex> lock(mutex_);
    inUse_ = true;
}

bool qvpSimPanel::StateChanged() const {
    const double hours = config_.hoursUsed + (clock_->Now() - startTime_) / 3600.0;
    std::lock_guard<std::mutex> lock(mutex_);
    // The hours are compared exactly, so once the panel is in use, the smallest advance of the
    // clock since the last save counts.
    return changed_ || (inUse_ && hours != savedHours_);
}

// Succeeds without writing when there is no state file or nothing has changed. The lock is held
// through the write, so no setter can slip in a change between the snapshot and the clearing of
// changed_, but setters wait for the disk.
bool qvpSimPanel::SaveState(std::string* why) const {
    if (config_.stateFile.empty()) return true;
    double hours = config_.hoursUsed + (clock_->Now() - startTime_) / 3600.0;
    qvpPlist root = qvpPlist::MakeDictionary();
    std::lock_guard<std::mutex> lock(mutex_);
    // The test of StateChanged repeated in place, because calling that method here would lock
    // mutex_ a second time.
    if (!changed_ && !(inUse_ && hours != savedHours_)) return true;
    root.Set("Brightness", qvpPlist::Real(brightness_));
    root.Set("Contrast", qvpPlist::Real(contrast_));
    root.Set("Gains", qvpSimPanelRealArray(gain_, 3));
    root.Set("SignalGains", qvpSimPanelRealArray(signalGain_, 3));
    root.Set("BlackLevels", qvpSimPanelRealArray(black_, 3));
    // The total including this run, which LoadState takes as the new base for a later run.
    root.Set("HoursUsed", qvpPlist::Real(hours));
    const char* names[3] = {"Red", "Green", "Blue"};
    qvpPlist video = qvpPlist::MakeDictionary(), lut = qvpPlist::MakeDictionary();
    for (int ch = 0; ch < 3; ++ch) {
        std::vector<double> v(video_[ch].begin(), video_[ch].end());
        video.Set(names[ch], qvpSimPanelRealArray(v.data(), v.size()));
        lut.Set(names[ch], qvpSimPanelRealArray(lut_[ch].data(), lut_[ch].size()));
    }
    root.Set("VideoTable", video);
    root.Set("MonitorLUT", lut);
    // The state's folder (the user's state folder's, by default) is made
    // with the first state kept in it.
    const size_t slash = config_.stateFile.find_last_of('/');
    // A bare file name, or one directly under the root, needs no folder made.
    if (slash != std::string::npos && slash > 0) qvpMakeFolders(config_.stateFile.substr(0, slash));
    std::string reason, xml;
    // A save whose text was refused (memory short for it) is a write not
    // made all the same, noted as the writer notes one.
    const bool made = qvpPlistToXML(root, xml, &reason);
    if (!made) qvpNoteWriteRefused(config_.stateFile, reason);
    if (!made || !qvpWriteFileAtomic(config_.stateFile, xml, 0644, &reason)) {
        if (why) *why = config_.stateFile + " could not be written: " + reason;
        return false;
    }
    // Reached only after a successful write; a failed one leaves the state marked as changed, so
    // the next call tries again.
    changed_ = false;
    savedHours_ = hours;
    return true;
}

// Takes no lock, as the constructor calls it before the panel is shared. With no file name, or a
// file that cannot be read as a dictionary, the defaults stay.
void qvpSimPanel::LoadState() {
    if (config_.stateFile.empty()) return;
    qvpPlist root;
    if (!qvpPlistReadFile(config_.stateFile, root, nullptr, nullptr, qvpPlistRoot::Dictionary) || !root.IsDictionary())
        return;
    // Each part of the state is taken only when it is whole and in range.
    double v = 0;
    // The reader also succeeds for a missing key and leaves v alone, hence the Find. Without it, a
    // file lacking "Contrast" would give the contrast the number just read for the brightness.
    if (qvpSimPanelReal(root, "Brightness", v) && root.Find("Brightness")) brightness_ = std::clamp(v, 0.0, 100.0);
    if (qvpSimPanelReal(root, "Contrast", v) && root.Find("Contrast")) contrast_ = std::clamp(v, 0.0, 100.0);
    // The hours never go back: with 500 in the config and 300 in the file, 500 stays.
    if (qvpSimPanelReal(root, "HoursUsed", v) && root.Find("HoursUsed") && v >= config_.hoursUsed)
        config_.hoursUsed = v;
    double t[3];
    // The Find matters here too, as a missing key would leave t unset. Reading into t keeps a
    // half-read triple out of the gains.
    if (root.Find("Gains") && qvpSimPanelTriple(root, "Gains", t))
        for (int ch = 0; ch < 3; ++ch) gain_[ch] = std::clamp(t[ch], 0.0, 1.0);
    if (root.Find("SignalGains") && qvpSimPanelTriple(root, "SignalGains", t))
        for (int ch = 0; ch < 3; ++ch) signalGain_[ch] = std::clamp(t[ch], 0.0, 1.0);
    if (root.Find("BlackLevels") && qvpSimPanelTriple(root, "BlackLevels", t))
        for (int ch = 0; ch < 3; ++ch) black_[ch] = std::clamp(t[ch], 0.0, 1.0);
    const char* names[3] = {"Red", "Green", "Blue"};
    std::vector<double> tables[3];
    const qvpPlist* video = root.Find("VideoTable");
    if (video) {
        // The three channels are taken together or not at all, so one bad table leaves the whole
        // video table at its default. The monitor LUT below is judged separately.
        bool ok = true;
        // Entries are kept as floats: a table holding a value beyond them is
        // refused whole, as SetVideoTable refuses one.
        for (int ch = 0; ch < 3; ++ch)
            ok = ok && qvpSimPanelReadArray(video->Find(names[ch]), kVideoTableSize, tables[ch]) &&
                 std::all_of(tables[ch].begin(), tables[ch].end(),
                             [](double x) { return std::isfinite(static_cast<float>(x)); });
        if (ok)
            for (int ch = 0; ch < 3; ++ch) video_[ch].assign(tables[ch].begin(), tables[ch].end());
    }
    const qvpPlist* lut = root.Find("MonitorLUT");
    if (lut) {
        bool ok = true;
        // The same range as in SetMonitorLUT, so a file cannot bring in a table that the setter
        // would refuse.
        for (int ch = 0; ch < 3; ++ch)
            ok = ok && qvpSimPanelReadArray(lut->Find(names[ch]), kMonitorLUTSize, tables[ch]) &&
                 std::all_of(tables[ch].begin(), tables[ch].end(), [](double x) { return x >= 0 && x <= 1; });
        if (ok)
            for (int ch = 0; ch < 3; ++ch) lut_[ch] = tables[ch];
    }
}
