// Writes the system check's resources into a folder:
//   "SMPTE_240_D50.icm"  the intermediate RGB space: SMPTE 240M primaries,
//                         D50 white, gamma 2.2 (matrix/TRC, v2.4);
//   "fogra39L_PW.icc"    the CMYK target profile: a Yule-Nielsen Neugebauer
//                         model of offset on premium paper (n = 2, the
//                         black overprints damped towards black alone), its
//                         CMYK -> Lab table (11^4 nodes) under all three
//                         intents, the paper as media white;
//   "ISO 12647-7_56patch.cgt.txt"  the 56-patch CMYK check chart with the
//                         model's XYZ;
//   "TemplateRGBImage.PNG" an 8 x 8 white RGBA image;
//   "CMYK_Image.p1.pdf"  one page with the chart's patches as DeviceCMYK
//                         squares in the check's 8-column grid.
// Built by hand: g++ -O2 make_system_check_resources.cpp -llcms2 -lpng -o mk
#include <lcms2.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

typedef std::array<double, 3> Triple;

// The white is on the scale Y = 1, as are the XYZ values of the model; only the chart file
// multiplies by 100.
const double kD50[3] = {0.9642, 1.0, 0.8249};

Triple LabToXYZ(double L, double a, double b) {
    cmsCIELab lab{L, a, b};
    cmsCIEXYZ xyz;
    cmsCIEXYZ white{kD50[0], kD50[1], kD50[2]};
    cmsLab2XYZ(&white, &xyz, &lab);
    return {xyz.X, xyz.Y, xyz.Z};
}

// Neugebauer primaries, bit 0 cyan, 1 magenta, 2 yellow, 3 black.
std::array<Triple, 16> Primaries() {
    std::array<Triple, 16> p;
    p[0] = LabToXYZ(95.0, 0.0, -2.0);
    p[1] = LabToXYZ(55.0, -37.0, -50.0);
    p[2] = LabToXYZ(48.0, 74.0, -3.0);
    // The index is the sum of the ink bits: 3 = 1 + 2 is cyan with magenta, 5 = 1 + 4 cyan with
    // yellow, 6 = 2 + 4 magenta with yellow, 7 all three.
    p[3] = LabToXYZ(24.0, 22.0, -46.0);
    p[4] = LabToXYZ(89.0, -5.0, 93.0);
    p[5] = LabToXYZ(50.0, -65.0, 27.0);
    p[6] = LabToXYZ(47.0, 68.0, 48.0);
    p[7] = LabToXYZ(23.0, 0.0, 0.0);
    p[8] = LabToXYZ(16.0, 0.0, 0.0);
    // Each overprint with black is black scaled by the colour's ratio to paper, damped by the
    // power 0.35. For three inks with black, Y is 0.038 / 0.876 = 0.043, damped to 0.33, times
    // black's 0.021 = 0.007; undamped it would be 0.0009. Power 0 would give black alone.
    for (int i = 1; i < 8; ++i)
        for (int c = 0; c < 3; ++c) p[8 + i][c] = p[8][c] * std::pow(p[i][c] / p[0][c], 0.35);
    return p;
}

// XYZ (D50, paper Y about 0.88) of a CMYK value (0..1).
Triple Model(const double cmyk[4]) {
    // Computed once, at the first call; the table sampler calls this function for every node.
    static const std::array<Triple, 16> p = Primaries();
    Triple out{0, 0, 0};
    for (int k = 0; k < 16; ++k) {
        double w = 1.0;
        // The weight is the share of paper covered by exactly this set of inks, and the 16 weights
        // sum to 1. Cyan 0.5 with magenta 0.5 gives 0.25 each to paper, cyan, magenta and their
        // overprint, and 0 to the rest.
        for (int c = 0; c < 4; ++c) w *= (k >> c & 1) ? cmyk[c] : 1.0 - cmyk[c];
        for (int j = 0; j < 3; ++j) out[j] += w * std::sqrt(p[k][j]);
    }
    // Averaging roots and squaring the sum is the Yule-Nielsen step for n = 2. Half black on paper
    // gives ((0.936 + 0.145) / 2)^2 = 0.29 for Y, darker than the plain mean of 0.45, as dot gain
    // makes it.
    for (int j = 0; j < 3; ++j) out[j] *= out[j];
    return out;
}

// Lab relative to the paper, for the relative-colorimetric table.
int ModelSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // The temporary array lives until the end of the full expression, so its pointer is valid
    // during the call.
    static const Triple paper = Model(std::array<double, 4>{0, 0, 0, 0}.data());
    double cmyk[4];
    for (int c = 0; c < 4; ++c) cmyk[c] = in[c] / 65535.0;
    const Triple xyz = Model(cmyk);
    // Dividing by the paper and multiplying by D50 maps bare paper to L* 100, a* 0, b* 0.
    cmsCIEXYZ rel{xyz[0] / paper[0] * kD50[0], xyz[1] / paper[1] * kD50[1], xyz[2] / paper[2] * kD50[2]};
    cmsCIELab lab;
    // A null white point means D50 to lcms, which matches the scaling above.
    cmsXYZ2Lab(nullptr, &lab, &rel);
    // The 16-bit table of a version 2 profile holds Lab in the older encoding, where L* 100 is
    // 0xFF00 and not 0xFFFF; the version 4 call would shift all colours.
    cmsFloat2LabEncodedV2(out, &lab);
    // Zero would make lcms stop the sampling.
    return 1;
}

bool WritePrinterProfile(const std::string& path) {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    // The version must be set before any tag is written, because lcms chooses the tag's type, here
    // the 16-bit table, by the version it finds then.
    cmsSetProfileVersion(p, 2.4);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    // 11 nodes per ink are steps of 10 %, so 11^4 = 14641 nodes with three values each.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 11, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, ModelSampler, nullptr, 0);
    // The pipeline takes over the stage, so freeing lut below frees the table too.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
    // The other two intents are links to the first tag, so the table is stored once.
    bool ok = cmsWriteTag(p, cmsSigAToB0Tag, lut) && cmsLinkTag(p, cmsSigAToB1Tag, cmsSigAToB0Tag) &&
              cmsLinkTag(p, cmsSigAToB2Tag, cmsSigAToB0Tag);
    // The table is relative to the paper, so the paper's own colour is kept here, from where
    // absolute colorimetry can bring it back.
    const Triple paper = Model(std::array<double, 4>{0, 0, 0, 0}.data());
    cmsCIEXYZ white{paper[0], paper[1], paper[2]};
    // After a failure the chain skips the later writes, but the releases at the end still run.
    ok = ok && cmsWriteTag(p, cmsSigMediaWhitePointTag, &white);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "Qorvel offset on premium paper (FOGRA39-like model)");
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
    ok = ok && cmsWriteTag(p, cmsSigProfileDescriptionTag, desc) && cmsWriteTag(p, cmsSigCopyrightTag, copyright);
    ok = ok && cmsSaveProfileToFile(p, path.c_str());
    cmsMLUfree(desc);
    cmsMLUfree(copyright);
    cmsPipelineFree(lut);
    cmsCloseProfile(p);
    return ok;
}

bool WriteIntermediateProfile(const std::string& path) {
    cmsCIExyY white{0.3457, 0.3585, 1.0};
    cmsCIExyYTRIPLE primaries{{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}};
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    // One curve serves all three channels, so it is freed only once.
    cmsToneCurve* curves[3] = {g, g, g};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // Set before the texts are written, since their tag types depend on the version.
    cmsSetProfileVersion(p, 2.4);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "SMPTE 240M primaries, D50 white, gamma 2.2");
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
    bool ok = cmsWriteTag(p, cmsSigProfileDescriptionTag, desc) && cmsWriteTag(p, cmsSigCopyrightTag, copyright) &&
              cmsSaveProfileToFile(p, path.c_str());
    cmsMLUfree(desc);
    cmsMLUfree(copyright);
    cmsFreeToneCurve(g);
    cmsCloseProfile(p);
    return ok;
}

// Ink values are per cent here, 0 to 100; the users of the list divide by 100.
struct Patch {
    std::string name;
    double cmyk[4];
};

std::vector<Patch> Chart() {
    std::vector<Patch> out;
    out.push_back({"Paper", {0, 0, 0, 0}});
    const char* names[4] = {"C", "M", "Y", "K"};
    for (int c = 0; c < 4; ++c)
        for (int t : {10, 25, 40, 55, 70, 85, 100}) {
            Patch p{std::string(names[c]) + std::to_string(t), {0, 0, 0, 0}};
            p.cmyk[c] = t;
            out.push_back(p);
        }
    out.push_back({"CM100", {100, 100, 0, 0}});
    out.push_back({"CY100", {100, 0, 100, 0}});
    out.push_back({"MY100", {0, 100, 100, 0}});
    out.push_back({"CMY100", {100, 100, 100, 0}});
    out.push_back({"CMYK100", {100, 100, 100, 100}});
    out.push_back({"Grey25", {25, 19, 19, 0}});
    out.push_back({"Grey50", {50, 40, 40, 0}});
    out.push_back({"Grey75", {75, 64, 64, 0}});
    for (int k : {0, 30})
        for (int y : {20, 60})
            for (int m : {20, 60})
                for (int c : {20, 60}) {
                    // Cyan changes fastest and black slowest: the first patch is C20M20Y20K0, the
                    // last C60M60Y60K30.
                    char name[32];
                    std::snprintf(name, sizeof(name), "C%dM%dY%dK%d", c, m, y, k);
                    out.push_back({name, {double(c), double(m), double(y), double(k)}});
                }
    return out;  // 1 + 28 + 5 + 3 + 16 = 53
}

// The list is the caller's and grows here, so this must run before WritePage and once per list;
// otherwise page and chart would differ in their patches.
bool WriteChart(const std::string& path, std::vector<Patch>& patches) {
    // Three skin tones complete the 56.
    patches.push_back({"Skin1", {5, 30, 35, 0}});
    patches.push_back({"Skin2", {10, 40, 50, 0}});
    patches.push_back({"Skin3", {20, 50, 60, 5}});
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "CGATS.17\nORIGINATOR \"Qorvel calibrator\"\n");
    std::fprintf(f, "DESCRIPTOR \"System check chart: paper, tints, solids, overprints, greys; XYZ of the target model\"\n");
    std::fprintf(f, "NUMBER_OF_FIELDS 9\nBEGIN_DATA_FORMAT\n");
    std::fprintf(f, "SAMPLE_ID SAMPLE_NAME CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n");
    std::fprintf(f, "NUMBER_OF_SETS %zu\nBEGIN_DATA\n", patches.size());
    for (size_t i = 0; i < patches.size(); ++i) {
        double v[4];
        for (int c = 0; c < 4; ++c) v[c] = patches[i].cmyk[c] / 100.0;
        // These values are not relative to the paper: the Paper row has Y = 87.62, not 100.
        const Triple xyz = Model(v);
        std::fprintf(f, "%zu %s %.0f %.0f %.0f %.0f %.2f %.2f %.2f\n", i + 1, patches[i].name.c_str(),
                     patches[i].cmyk[0], patches[i].cmyk[1], patches[i].cmyk[2], patches[i].cmyk[3], xyz[0] * 100,
                     xyz[1] * 100, xyz[2] * 100);
    }
    std::fprintf(f, "END_DATA\n");
    // Buffered data may reach the disk only at the close, so its result counts as part of the
    // writing.
    return std::fclose(f) == 0;
}

bool WriteTemplate(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must stand before the calls that
    // write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row of 8 opaque white pixels, written eight times.
    std::vector<png_byte> row(8 * 4, 255);
    for (int y = 0; y < 8; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool WritePage(const std::string& path, const std::vector<Patch>& patches) {
    // 8 columns of 18-point squares, row by row from the top.
    std::string content;
    // The page is 8 x 18 = 144 points square. 56 patches fill 7 rows, so the lowest 18 points stay
    // empty.
    const int columns = 8, cell = 18, size = columns * cell;
    for (size_t i = 0; i < patches.size(); ++i) {
        const int col = static_cast<int>(i % columns), row = static_cast<int>(i / columns);
        char op[160];
        // PDF counts y from the bottom, so the row is flipped: patch index 10 is column 2, row 1,
        // and its square starts at x = 36, y = 144 - 36 = 108.
        std::snprintf(op, sizeof(op), "%.2f %.2f %.2f %.2f k %d %d %d %d re f\n", patches[i].cmyk[0] / 100,
                      patches[i].cmyk[1] / 100, patches[i].cmyk[2] / 100, patches[i].cmyk[3] / 100, col * cell,
                      size - (row + 1) * cell, cell, cell);
        content += op;
    }
    // An object's number is its place in this list plus one, and the references inside the texts
    // rely on that order.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(size) + " " + std::to_string(size) +
            "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte where its number starts; the
        // first is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[24];
        // A cross-reference entry must be exactly 20 bytes, here with a space before the newline;
        // the buffer also has room for the closing zero.
        std::snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // Binary mode keeps newlines as single bytes, on which the offsets depend.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(pdf.data(), 1, pdf.size(), f) == pdf.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    std::vector<Patch> patches = Chart();
    // Stops at the first failure; files written before it stay in the folder.
    const bool ok = WriteIntermediateProfile(folder + "/SMPTE_240_D50.icm") &&
                    WritePrinterProfile(folder + "/fogra39L_PW.icc") &&
                    WriteChart(folder + "/ISO 12647-7_56patch.cgt.txt", patches) &&
                    WriteTemplate(folder + "/TemplateRGBImage.PNG") && WritePage(folder + "/CMYK_Image.p1.pdf", patches);
    if (!ok) std::fprintf(stderr, "writing the resources failed\n");
    return ok ? 0 : 1;
}
