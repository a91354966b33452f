// The calibrator's measurement files: CGATS text, tab-separated, one
// line-feed after every line, numbers in the C locale.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "NewZUCalls.h"
#include "qvpPlist.h"

namespace {

// One inner vector per patch; row i of the device, XYZ, Lab and spectra lists all belong to the
// same patch, and i is also its SAMPLE_ID.
typedef std::vector<std::vector<double>> CGATSRows;

// A spectral layout the files know: first wavelength, step and count.
struct CGATSSpectralLayout {
    uint32_t samples;
    uint32_t first;
    uint32_t step;
};
// The sample count alone picks the layout, so no two entries may share a count. The last
// wavelength is first + step * (samples - 1): 101 samples from 380 by 4 end at 780 nm.
constexpr CGATSSpectralLayout kCGATSSpectralLayouts[] = {
    {31, 400, 10}, {36, 380, 10}, {101, 380, 4}, {351, 400, 1}, {401, 380, 1}, {531, 300, 1},
};

// Null for a count that is not in the table; the spectral writer then refuses the whole file.
const CGATSSpectralLayout* CGATSFindLayout(size_t samples) {
    for (const CGATSSpectralLayout& layout : kCGATSSpectralLayouts) {
        if (layout.samples == samples) return &layout;
    }
    return nullptr;
}

// The spectrum at 380, 390, ... 730 nm, linear between its samples and held
// at its end values outside its range.
std::vector<double> CGATSTo36Samples(const std::vector<double>& spectrum, const CGATSSpectralLayout& layout) {
    // The fixed grid that EmissiveSpectrumToXYZ and ReflectiveSpectrumToXYZ take. A 31-sample
    // spectrum (400 to 700 nm) therefore repeats its first value at 380 and 390 and its last one
    // at 710, 720 and 730.
    std::vector<double> out(36);
    const double last = layout.first + double(layout.step) * (layout.samples - 1);
    for (uint32_t i = 0; i < 36; ++i) {
        const double nm = 380.0 + 10.0 * i;
        if (nm <= layout.first) {
            out[i] = spectrum.front();
        } else if (nm >= last) {
            out[i] = spectrum.back();
        } else {
            // Position in sample steps: for the 101-sample layout, 390 nm gives (390 - 380) / 4 =
            // 2.5, so k is 2, t is 0.5 and the result is the mean of the samples at 388 and 392
            // nm.
            const double pos = (nm - layout.first) / layout.step;
            const size_t k = static_cast<size_t>(pos);
            const double t = pos - double(k);
            // The test on k + 1 keeps the read inside the vector even if the division rounds up to
            // the last sample.
            out[i] = k + 1 < spectrum.size() ? spectrum[k] + t * (spectrum[k + 1] - spectrum[k]) : spectrum[k];
        }
    }
    return out;
}

// The text of the file being assembled; fails when a value cannot be
// written in the six-decimal form within 119 characters.
class CGATSText {
public:
    void Line(const std::string& line) { text_ += line + "\n"; }
    void Field(const std::string& field) { text_ += "\t" + field; }
    bool Value(double value) {
        // A NaN or infinity has no numeric form in the file. The flag is never set back, so one
        // bad value anywhere condemns the whole text, and callers need not check each call.
        if (!std::isfinite(value)) return ok_ = false;
        char buffer[120];
        // to_chars ignores the locale, so the decimal sign is a point on every system; 127.5
        // becomes 127.500000. A number too long for the buffer comes back as an error instead of
        // being cut.
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6);
        if (r.ec != std::errc()) return ok_ = false;
        text_ += '\t';
        text_.append(buffer, r.ptr);
        return true;
    }
    void Raw(const std::string& text) { text_ += text; }
    // CGATSWriteFile asks this once, before it touches the disk.
    bool ok() const { return ok_; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    bool ok_ = true;
};

// The header up to BEGIN_DATA_FORMAT's field line: fields holds the names
// after SAMPLE_ID.
void CGATSHeader(CGATSText& out, const std::vector<std::string>& fields, size_t rows) {
    char created[64];
    std::time_t now = std::time(nullptr);
    // Zeroed first, so the date is built from defined values even if the conversion to local time
    // fails.
    std::tm local{};
    localtime_r(&now, &local);
    std::snprintf(created, sizeof created, "%04d-%02d-%02d.%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    out.Line("CGATS5");
    out.Line("ORIGINATOR\t\"www.tarvo.com\"");
    out.Line("DESCRIPTOR\t\"Solvane Zuvevur chart data\"");
    out.Line(std::string("CREATED\t\"") + created + "\"");
    out.Line("INSTRUMENTATION\t\"Eye One\"");
    // The extra one is SAMPLE_ID, which fields leaves out: RGB with XYZ has six names and is
    // announced as 7 fields.
    out.Line("NUMBER_OF_FIELDS\t" + std::to_string(fields.size() + 1));
    out.Line("BEGIN_DATA_FORMAT");
    std::string names = "SAMPLE_ID";
    for (const std::string& f : fields) names += "\t" + f;
    out.Line(names);
    out.Line("END_DATA_FORMAT");
    // The caller must write exactly this many rows after BEGIN_DATA and then close the block with
    // END_DATA.
    out.Line("NUMBER_OF_SETS\t" + std::to_string(rows));
    out.Line("BEGIN_DATA");
}

// Every count but 3 gets the CMYK names, so the caller must have passed the list through
// CGATSDeviceOK first.
std::vector<std::string> CGATSDeviceFields(size_t channels) {
    if (channels == 3) return {"RED", "GREEN", "BLUE"};
    return {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
}

// Device lists the files can hold: at least one row, 3 or 4 channels, every
// row of the first one's size; values lists of one vector of `size` values
// per row.
bool CGATSDeviceOK(const CGATSRows& device) {
    if (device.empty()) return false;
    const size_t n = device.front().size();
    if (n != 3 && n != 4) return false;
    for (const std::vector<double>& row : device) {
        if (row.size() != n) return false;
    }
    return true;
}

// Surplus rows in values are accepted and ignored, since the writers loop over the device rows;
// too few rows, or one row of another length, refuse the file.
bool CGATSValuesOK(const CGATSRows& values, size_t rows, size_t size) {
    if (values.size() < rows) return false;
    for (size_t i = 0; i < rows; ++i) {
        if (values[i].size() != size) return false;
    }
    return true;
}

// Writes the text whole: a file (or a new one) through a flushed temporary
// and a rename, so a failure leaves the old file as it was; a device or other
// special file is written in place, and stays.
bool CGATSWriteFile(const std::string& path, const CGATSText& text) {
    if (!text.ok()) return false;
    struct stat info;
    // A path that stat cannot find counts as a new file and takes the atomic way too.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return qvpWriteFileAtomic(path, text.text());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const std::string& s = text.text();
    bool ok = std::fwrite(s.data(), 1, s.size(), file) == s.size();
    // The close comes first in the expression so that it runs even after a short write. Its result
    // matters as well: buffered bytes may reach the device only then.
    return (std::fclose(file) == 0) && ok;
}

}  // namespace

std::vector<double> NewZUCalls::MeasuredWhite(const CGATSRows& device, const CGATSRows& xyz) {
    std::vector<double> white;
    GetD50WhiteXYZ(white);
    // Only RGB has its white at 1, 1, 1; a four-channel list keeps D50.
    if (device.empty() || device.front().size() != 3) return white;
    double sum[3] = {};
    size_t count = 0;
    for (size_t i = 0; i < device.size() && i < xyz.size(); ++i) {
        const std::vector<double>& d = device[i];
        // The comparison is exact: a patch at 254/255 does not count as white. Repeated white
        // patches are averaged, so readings of Y 98 and 102 give a white of Y 100.
        if (d.size() == 3 && d[0] == 1.0 && d[1] == 1.0 && d[2] == 1.0 && xyz[i].size() == 3) {
            for (int c = 0; c < 3; ++c) sum[c] += xyz[i][c];
            ++count;
        }
    }
    if (count == 0) return white;
    return {sum[0] / double(count), sum[1] / double(count), sum[2] / double(count)};
}

bool NewZUCalls::WriteXYZLabCGATS(const std::string& path, const CGATSRows& device, const CGATSRows& xyz,
                                  const std::vector<std::string>& /*names*/, bool emissive) {
    if (!CGATSDeviceOK(device)) return false;
    const size_t n = device.front().size();
    const size_t m = device.size();
    // Emissive data come from a display, so they are accepted only with RGB device values.
    if (emissive && n != 3) return false;
    if (!CGATSValuesOK(xyz, m, 3)) return false;
    std::vector<std::string> fields = CGATSDeviceFields(n);
    fields.insert(fields.end(), {"XYZ_X", "XYZ_Y", "XYZ_Z"});
    // RGB is written on a 0 to 255 scale and CMYK in percent: a device value of 0.5 becomes 127.5
    // or 50.
    const double scale = n == 3 ? 255.0 : 100.0;
    CGATSText text;
    CGATSHeader(text, fields, m);
    for (size_t i = 0; i < m; ++i) {
        text.Raw(std::to_string(i));
        for (double v : device[i]) text.Value(v * scale);
        for (double v : xyz[i]) text.Value(v);
        text.Raw("\n");
    }
    text.Line("END_DATA");
    if (!CGATSWriteFile(path, text)) return false;
    // The companion file repeats the rows with Lab added. It is written second, so false can also
    // mean that the first file is already in place and only the companion failed.
    return WriteDeviceLabXYZCGATS(path + ".XYZLab.cgt", device, xyz, emissive);
}

bool NewZUCalls::WriteDeviceLabXYZCGATS(const std::string& path, const CGATSRows& device, const CGATSRows& xyz,
                                        bool emissive) {
    if (!CGATSDeviceOK(device)) return false;
    const size_t n = device.front().size();
    const size_t m = device.size();
    if (emissive && n != 3) return false;
    if (!CGATSValuesOK(xyz, m, 3)) return false;
    // The white comes from the same rows that are written, so a list without a white patch gets
    // its Lab against D50.
    const std::vector<double> white = MeasuredWhite(device, xyz);
    CGATSRows lab(m);
    for (size_t i = 0; i < m; ++i) {
        // Relative Lab: a patch equal to the white comes out as 100, 0, 0. All rows are converted
        // before any text is built, so a failed conversion leaves the disk alone.
        if (!XYZToLab(xyz[i], lab[i], white, true)) return false;
    }
    std::vector<std::string> fields = CGATSDeviceFields(n);
    fields.insert(fields.end(), {"XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B"});
    const double scale = n == 3 ? 255.0 : 100.0;
    CGATSText text;
    CGATSHeader(text, fields, m);
    for (size_t i = 0; i < m; ++i) {
        text.Raw(std::to_string(i));
        for (double v : device[i]) text.Value(v * scale);
        for (double v : xyz[i]) text.Value(v);
        for (double v : lab[i]) text.Value(v);
        text.Raw("\n");
    }
    text.Line("END_DATA");
    return CGATSWriteFile(path, text);
}

bool NewZUCalls::WriteDeviceLabCGATS(const std::string& path, const CGATSRows& device, const CGATSRows& lab) {
    if (!CGATSDeviceOK(device)) return false;
    const size_t n = device.front().size();
    const size_t m = device.size();
    // The Lab values are the caller's own, so no white is looked for here and no companion file
    // follows.
    if (!CGATSValuesOK(lab, m, 3)) return false;
    std::vector<std::string> fields = CGATSDeviceFields(n);
    fields.insert(fields.end(), {"LAB_L", "LAB_A", "LAB_B"});
    CGATSText text;
    CGATSHeader(text, fields, m);
    for (size_t i = 0; i < m; ++i) {
        text.Raw(std::to_string(i));
        for (double v : device[i]) text.Value(v);
        for (double v : lab[i]) text.Value(v);
        text.Raw("\n");
    }
    text.Line("END_DATA");
    return CGATSWriteFile(path, text);
}

bool NewZUCalls::WriteSpectralCGATS(const std::string& path, const CGATSRows& device, const CGATSRows& spectra,
                                    const std::vector<std::string>& /*names*/, bool emissive) {
    const bool withSpectra = !spectra.empty();
    const CGATSSpectralLayout* layout = nullptr;
    if (withSpectra) {
        // The first spectrum decides the layout for the file; CGATSValuesOK below then holds every
        // other row to the same count.
        layout = CGATSFindLayout(spectra.front().size());
        if (!layout) return false;
    }
    if (!CGATSDeviceOK(device)) return false;
    const size_t n = device.front().size();
    const size_t m = device.size();
    if (emissive && n != 3) return false;
    if (withSpectra && !CGATSValuesOK(spectra, m, layout->samples)) return false;

    // Without spectra these zero rows stay as they are and are what the companion writer receives.
    CGATSRows xyz(m, std::vector<double>(3, 0.0));
    CGATSRows lab(m);
    if (withSpectra) {
        for (size_t i = 0; i < m; ++i) {
            // Only the XYZ calculation uses the resampled copy; the file's wavelength columns keep
            // the spectrum as it was given.
            const std::vector<double> s36 = CGATSTo36Samples(spectra[i], *layout);
            const bool ok = emissive ? EmissiveSpectrumToXYZ(s36, xyz[i]) : ReflectiveSpectrumToXYZ(s36, xyz[i]);
            if (!ok) return false;
        }
        // This needs the XYZ of every row, so the Lab values are computed in a second loop.
        const std::vector<double> white = MeasuredWhite(device, xyz);
        for (size_t i = 0; i < m; ++i) {
            // Not relative, unlike the companion file: only the luminance of the white is used, so
            // a bluish display white keeps its a* and b* here.
            if (!XYZToLab(xyz[i], lab[i], white, false)) return false;
        }
    }

    std::vector<std::string> fields = CGATSDeviceFields(n);
    if (withSpectra) {
        fields.insert(fields.end(), {"XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B"});
        for (uint32_t k = 0; k < layout->samples; ++k) {
            char name[16];
            // The column names follow the layout: 31 samples run from 400_NM to 700_NM.
            std::snprintf(name, sizeof name, "%3u_NM", unsigned(layout->first + k * layout->step));
            fields.push_back(name);
        }
    } else {
        fields.insert(fields.end(), {"LAB_L", "LAB_A", "LAB_B"});
    }
    CGATSText text;
    CGATSHeader(text, fields, m);
    for (size_t i = 0; i < m; ++i) {
        text.Raw(std::to_string(i));
        for (double v : device[i]) text.Value(v * 255.0);
        if (withSpectra) {
            for (double v : xyz[i]) text.Value(v);
            for (double v : lab[i]) text.Value(v);
            for (double v : spectra[i]) text.Value(v);
        } else {
            // Three fields to match the LAB names, the only value columns in a file without
            // spectra.
            text.Raw("\t0.0\t0.0\t0.0");
        }
        text.Raw("\n");
    }
    text.Line("END_DATA");
    if (!CGATSWriteFile(path, text)) return false;
    return WriteDeviceLabXYZCGATS(path + ".LabXYZ.cgt", device, xyz, emissive);
}

bool NewZUCalls::SaveChartCGATS(const std::string& path, bool emissive, bool spectral) {
    uint32_t patches = 0;
    // With no chart loaded the count stays 0, and the writer called below refuses the empty device
    // list, so the result is false.
    if (LoadedChart() && !GetNumberOfPatches(patches)) return false;
    CGATSRows device(patches), xyz(patches), spectra;
    std::vector<std::string> names(patches);
    if (spectral) spectra.resize(patches);
    for (uint32_t i = 0; i < patches; ++i) {
        if (!GetPatchDeviceValues(i, device[i]) || !GetPatchXYZ(i, xyz[i])) return false;
        // A patch without a spectrum becomes 36 zeros instead of ending the export; 36 is the
        // length GetPatchSpectrum gives, so the rows stay equal in size.
        if (spectral && !GetPatchSpectrum(i, spectra[i])) spectra[i].assign(36, 0.0);
        // The result is not checked because the writers do not put the names in the file.
        GetPatchName(i, names[i]);
    }
    if (spectral) return WriteSpectralCGATS(path, device, spectra, names, emissive);
    return WriteXYZLabCGATS(path, device, xyz, names, emissive);
}
