// The TIFF image class against libtiff's own tools, tifffile and Pillow:
// sources made at test time by tifffile and tiffcp, every kind of image
// read, written back and compared.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include "AdobeImage.h"
#include "NewZUCallsTestSupport.h"

namespace {

// Drives AdobeImage through reading, writing, resource-block parsing and conversion set-up, and
// judges it by return codes, its public fields and outside programs. A Python script fills one
// shared folder with source images before the first test, and the tests add their outputs there
// under names of their own. Written images go to libtiff's command-line tools and to the same
// script, which is given a manifest of sources, outputs and expected contents. A manifest must be
// closed before the script starts, since another process sees just what has reached the file.
const char* const kProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// Output and exit status of a shell command (stderr joined to stdout unless
// the command redirects it).
std::pair<int, std::string> RunCommand(const std::string& command) {
    std::string output;
    // The pipe is read to its end before pclose, so a command with much output can finish instead
    // of blocking on a full pipe or dying of SIGPIPE.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, the same value as a pipe that
    // could not be opened.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Runs the commands in one shell; the output and exit status of each.
std::vector<std::pair<int, std::string>> RunCommands(const std::vector<std::string>& commands) {
    std::string script;
    // The braces run the command in the script's own shell, so a command that calls exit would end
    // the whole batch. The 2>&1 outside them joins stderr even where the command sends its stdout
    // elsewhere.
    for (const std::string& c : commands) script += "{ " + c + "; } 2>&1; echo \"@@end $?\"\n";
    const std::string folder = NewZUCallsTestFolder("qvtiffsh");
    NewZUCallsWriteText(folder + "/run.sh", script);
    const std::string output = RunCommand("sh " + folder + "/run.sh").second;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::vector<std::pair<int, std::string>> results;
    size_t start = 0;
    for (size_t end; (end = output.find("@@end ", start)) != std::string::npos;) {
        const size_t line = output.find('\n', end);
        // The marker "@@end " is six characters long, so the status digits start at end + 6 and
        // atoi stops at the newline after them.
        results.emplace_back(std::atoi(output.c_str() + end + 6), output.substr(start, end - start));
        start = line == std::string::npos ? output.size() : line + 1;
    }
    // Commands whose marker never came are filled in as failures, so callers may index the results
    // by command number even if the shell stopped early.
    results.resize(commands.size(), {-1, "missing"});
    return results;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = NewZUCallsReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The source images are made once for the suite and shared, so a test must not change a source
// file that another one reads.
class AdobeImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new std::string(NewZUCallsTestFolder("qvtiff"));
        // The script receives the folder and the profile path; its joined output becomes the
        // failure message if it cannot make the images.
        const auto made = RunCommand("/usr/bin/python3 " QV_CALIBRATOR_TEST_DIR "/adobe_image_tiffs.py make " + *dir + " " +
                              kProfile + " 2>&1");
        ASSERT_EQ(made.first, 0) << made.second;
    }
    static void TearDownTestSuite() {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(*dir, error);
        delete dir;
        dir = nullptr;
    }
    static std::string* dir;
};
std::string* AdobeImageTest::dir = nullptr;

}  // namespace

TEST_F(AdobeImageTest, KindsAndDepthsRoundTrip) {
    const std::vector<uint8_t> profile = ReadBytes(kProfile);
    // Stops before any image is written if the profile could not be read in useful length;
    // otherwise the profile checks below would have nothing to compare.
    ASSERT_GT(profile.size(), 128u);
    struct Kind {
        const char* name;
        uint16_t samples;
        uint16_t photometric;
    } kinds[] = {{"rgb", 3, PHOTOMETRIC_RGB},
                 {"cmyk", 4, PHOTOMETRIC_SEPARATED},
                 {"lab", 3, PHOTOMETRIC_CIELAB},
                 {"grey", 1, PHOTOMETRIC_MINISBLACK},
                 {"spots", 6, PHOTOMETRIC_SEPARATED}};
    // One output file and what its tags must show. Its place in the list also locates its tool
    // results: file i owns commands 3i, 3i + 1 and 3i + 2, so the two lists must grow together.
    struct Written {
        std::string path;
        bool profile, spots;
    };
    std::vector<Written> tools;
    std::vector<std::string> commands;
    // A line holds four fields: source, written file, expected profile and expected resource
    // block, with "-" where none is expected.
    std::ofstream manifest(*dir + "/manifest.txt");
    for (const Kind& kind : kinds) {
        for (int bits : {8, 16}) {
            const std::string name = std::string(kind.name) + "_" + std::to_string(bits);
            SCOPED_TRACE(name);
            const std::string source = *dir + "/" + name + ".tif";
            AdobeImage image;
            ASSERT_EQ(image.Read(source.c_str()), 0);
            EXPECT_EQ(image.m_samplesPerPixel, kind.samples);
            EXPECT_EQ(image.m_bitsPerSample, bits);
            EXPECT_EQ(image.m_photometric, kind.photometric);
            EXPECT_EQ(image.m_width, 37u);
            EXPECT_EQ(image.m_height, 23u);
            // With 23 rows at 5 to a strip the image has five strips and the last holds 3 rows, so
            // a short final strip is part of each round trip.
            EXPECT_EQ(image.m_rowsPerStrip, 5u);
            EXPECT_EQ(image.m_xResolution, 300.0f);
            EXPECT_EQ(image.m_resolutionUnit, RESUNIT_INCH);
            // Names and colours belong to the channels after the first four: six samples leave
            // two, here "Orange" and "Green".
            const bool spots = kind.samples > 4;
            if (spots) {
                EXPECT_EQ(image.m_channelNames, (std::vector<std::string>{"Orange", "Green"}));
                ASSERT_EQ(image.m_channelColours.size(), 2u);
                // The colour components are signed; a negative value shows that the sign survives
                // the reading.
                EXPECT_EQ(image.m_channelColours[1].color[1], -6000);
                EXPECT_EQ(image.m_channelColours[0].kind, 2);
            }
            const std::string plain = *dir + "/" + name + "_plain.tif";
            const std::string withProfile = *dir + "/" + name + "_profile.tif";
            ASSERT_EQ(image.Write(plain.c_str()), 1);
            // The height comes before the width in this call: 23 rows of 37 pixels, the image's
            // own size.
            ASSERT_EQ(image.WriteSizedWithProfile(withProfile.c_str(), 23, 37, profile.data(),
                                                  static_cast<uint32_t>(profile.size())),
                      1);
            const std::string block = spots ? *dir + "/spot_block.bin" : "-";
            manifest << source << ' ' << plain << " - " << block << '\n';
            manifest << source << ' ' << withProfile << ' ' << kProfile << ' ' << block << '\n';
            for (const std::string& written : {plain, withProfile}) {
                tools.push_back({written, written == withProfile, spots});
                // Normal output is thrown away and stderr is kept by the batch's redirection, so
                // an empty result means that tiffinfo gave no warning.
                commands.push_back("tiffinfo " + written + " >/dev/null");
                // The -t option ignores differences in the tags, leaving a comparison of the
                // pixels; the tags are checked through tiffdump and the script.
                commands.push_back("tiffcmp -t " + source + " " + written);
                commands.push_back("tiffdump " + written);
            }
        }
    }
    // Flushes the last lines to disk; left open, the script below could find the list cut short.
    manifest.close();
    // libtiff's tools: no warning, the same pixels, the tags expected.
    const auto results = RunCommands(commands);
    for (size_t i = 0; i < tools.size(); ++i) {
        const Written& w = tools[i];
        EXPECT_EQ(results[3 * i].second, "") << w.path;
        EXPECT_EQ(results[3 * i + 1].first, 0) << w.path;
        EXPECT_EQ(results[3 * i + 1].second, "") << w.path;
        const std::string& dump = results[3 * i + 2].second;
        // Comparing the two truth values checks absence as well as presence: a plain copy must not
        // carry the ICC profile tag (34675).
        EXPECT_EQ(dump.find("(34675) UNDEFINED") != std::string::npos, w.profile) << w.path;
        // ExtraSamples is expected for the six-channel files and must be missing from the others.
        EXPECT_EQ(dump.find("ExtraSamples (338)") != std::string::npos, w.spots) << w.path;
    }
    const auto checked = RunCommand("/usr/bin/python3 " QV_CALIBRATOR_TEST_DIR "/adobe_image_tiffs.py check " + *dir +
                             "/manifest.txt 2>&1");
    EXPECT_EQ(checked.first, 0) << checked.second;
}

TEST_F(AdobeImageTest, CompressedAndRefusedInputs) {
    const std::string cmyk = *dir + "/cmyk_8.tif";
    AdobeImage plain;
    ASSERT_EQ(plain.Read(cmyk.c_str()), 0);
    // Compressed files read to the same pixels and are written uncompressed
    // with the same strips.
    for (const char* scheme : {"lzw", "zip", "packbits"}) {
        SCOPED_TRACE(scheme);
        const std::string packed = *dir + "/cmyk_" + scheme + ".tif";
        ASSERT_EQ(RunCommand(std::string("tiffcp -c ") + scheme + " " + cmyk + " " + packed + " 2>&1").first, 0);
        AdobeImage image;
        ASSERT_EQ(image.Read(packed.c_str()), 0);
        // Equal sizes are asserted first because memcmp reads that many bytes from both buffers.
        ASSERT_EQ(image.m_pixelBytes, plain.m_pixelBytes);
        EXPECT_EQ(std::memcmp(image.m_pixels, plain.m_pixels, plain.m_pixelBytes), 0);
        // The field already says uncompressed after the read, although the file was packed: it
        // describes the pixels held, and the write below follows it.
        EXPECT_EQ(image.m_compression, COMPRESSION_NONE);
        const std::string out = *dir + "/cmyk_" + scheme + "_out.tif";
        ASSERT_EQ(image.Write(out.c_str()), 1);
        const std::string info = RunCommand("tiffinfo " + out + " 2>&1").second;
        EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
        EXPECT_NE(info.find("Rows/Strip: 5"), std::string::npos) << info;
        EXPECT_EQ(RunCommand("tiffcmp -t " + cmyk + " " + out + " 2>&1").second, "");
    }
    // 16-bit samples are held in the machine's order, whatever the file's.
    AdobeImage little, big;
    ASSERT_EQ(little.Read((*dir + "/rgb_16.tif").c_str()), 0);
    ASSERT_EQ(big.Read((*dir + "/rgb_16_big_endian.tif").c_str()), 0);
    ASSERT_EQ(big.m_pixelBytes, little.m_pixelBytes);
    EXPECT_EQ(std::memcmp(big.m_pixels, little.m_pixels, little.m_pixelBytes), 0);
    const std::string separate = *dir + "/cmyk_separate.tif";
    const std::string tiled = *dir + "/cmyk_tiled.tif";
    const std::string truncated = *dir + "/cmyk_truncated.tif";
    ASSERT_EQ(RunCommand("tiffcp -p separate " + cmyk + " " + separate).first, 0);
    ASSERT_EQ(RunCommand("tiffcp -t -w 16 -l 16 " + cmyk + " " + tiled).first, 0);
    // The pixels alone take 37 * 23 * 4 = 3404 bytes, so 2000 bytes of the file cannot hold all
    // the rows.
    ASSERT_EQ(RunCommand("head -c 2000 " + cmyk + " > " + truncated).first, 0);
    struct Case {
        std::string file;
        int32_t result;
    } cases[] = {
        {separate, 5},
        {tiled, 3},
        {truncated, 3},  // rows missing from the file
        {*dir + "/no_orientation.tif", 3},
        {*dir + "/no_resolution.tif", 3},
        {*dir + "/no_resolution_unit.tif", 3},
        {*dir + "/no_rows_per_strip.tif", 3},
        {*dir + "/missing.tif", 3},
        {*dir + "/spot_block.bin", 3},  // not a TIFF file
        {*dir + "/grey_32.tif", 3},  // 32 bits per sample
        {*dir + "/spots_rgb_colour.tif", 8},
        {*dir + "/spots_bad_length.tif", 9},
    };
    for (const Case& c : cases) {
        AdobeImage image;
        EXPECT_EQ(image.Read(c.file.c_str()), c.result) << c.file;
    }
    // A write of planes that are not interleaved, and into a missing folder.
    plain.m_planarConfig = PLANARCONFIG_SEPARATE;
    // The refusal has to come without leaving a file behind, which the next check confirms.
    EXPECT_EQ(plain.Write((*dir + "/planar.tif").c_str()), 5);
    EXPECT_FALSE(NewZUCallsFileExists(*dir + "/planar.tif"));
    // Put back so that the following refusals come from the path and the size, not from the plane
    // layout.
    plain.m_planarConfig = PLANARCONFIG_CONTIG;
    EXPECT_EQ(plain.Write((*dir + "/no/such/folder.tif").c_str()), 7);
    // A size the pixel buffer does not hold.
    EXPECT_EQ(plain.WriteSized((*dir + "/too_big.tif").c_str(), 24, 37), 7);
    EXPECT_FALSE(NewZUCallsFileExists(*dir + "/too_big.tif"));
}

TEST_F(AdobeImageTest, ResourceBlocks) {
    AdobeImage image;
    // Set by hand because no file is read here; with more than four channels the parser takes in
    // the names and colours instead of skipping them.
    image.m_samplesPerPixel = 6;
    const std::vector<uint8_t> good = ReadBytes(*dir + "/spot_block.bin");
    ASSERT_EQ(image.ParseResourceBlock(good.data(), static_cast<uint32_t>(good.size())), 0);
    EXPECT_EQ(image.m_channelNames.size(), 2u);
    // Lengths that run past the block, and blocks that do not add up.
    struct Case {
        const char* what;
        // Must not exceed the good block's size. With 0 the tail is the whole block.
        size_t keep;  // bytes of the good block kept
        std::vector<uint8_t> tail;
        int32_t result;
    } cases[] = {
        {"header cut", 6, {}, 9},
        {"size field cut", 10, {}, 9},
        {"data cut", 20, {}, 9},
        {"names cut", good.size() - 45, {}, 9},
        {"records cut", good.size() - 3, {}, 9},
        {"trailing bytes", good.size(), {1, 2}, 9},
        {"another signature after", good.size(), {'M', 'e', 'S', 'a', 0, 1}, 9},
        {"empty", 0, {}, 0},
        {"not 8BIM", 0, {'M', 'e', 'S', 'a'}, 9},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(good.begin(), good.begin() + static_cast<long>(c.keep));
        block.insert(block.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(image.ParseResourceBlock(block.data(), static_cast<uint32_t>(block.size())), c.result) << c.what;
    }
    // A huge declared size is checked against the bytes left.
    std::vector<uint8_t> huge = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2};
    // The block is 14 bytes long: after the 12 bytes of header two are left, while the size field
    // declares 4294967280.
    EXPECT_EQ(image.ParseResourceBlock(huge.data(), static_cast<uint32_t>(huge.size())), 9);
    // Four channels or fewer: names and colours are skipped by their size.
    image.m_samplesPerPixel = 4;
    EXPECT_EQ(image.ParseResourceBlock(good.data(), static_cast<uint32_t>(good.size())), 0);
    // The same object held two names after the first parse, so this also shows that old names do
    // not outlive a later parse.
    EXPECT_TRUE(image.m_channelNames.empty());
}

TEST_F(AdobeImageTest, PrepareConversion) {
    const std::string cmyk = *dir + "/cmyk_16.tif";
    struct Case {
        uint16_t channels;
        uint16_t photometric;
    } cases[] = {{3, PHOTOMETRIC_RGB}, {1, PHOTOMETRIC_MINISBLACK}, {4, PHOTOMETRIC_SEPARATED},
                 {5, PHOTOMETRIC_SEPARATED}};
    for (const Case& c : cases) {
        AdobeImage image;
        ASSERT_EQ(image.Read(cmyk.c_str()), 0);
        // Kept to compare addresses: the conversion hands the old buffer itself over as the source
        // pixels, without copying it.
        const uint8_t* before = image.m_pixels;
        EXPECT_EQ(image.PrepareConversion(c.channels, {"Spot"}, {ImageResourceDisplayInfoStructureObsolete()}), 2);
        EXPECT_EQ(image.m_photometric, c.photometric) << c.channels;
        EXPECT_EQ(image.m_sourcePixels, before);
        // The size is that of the converted image at the source's 16 bits: 37 * 23 * 2 = 1702
        // bytes per channel, so 5106 for three channels and 8510 for five.
        EXPECT_EQ(image.m_pixelBytes, 37u * 23u * 2u * c.channels);
    }

    // Six channels named "Orange" and "Green": a names resource of 13 bytes
    // and a pad byte, then 28 bytes of display colours.
    AdobeImage image;
    ASSERT_EQ(image.Read((*dir + "/spots_8.tif").c_str()), 0);
    std::vector<ImageResourceDisplayInfoStructureObsolete> colours(2);
    colours[0].color[0] = 5000;
    colours[1].color[2] = -1234;
    ASSERT_EQ(image.PrepareConversion(6, {"Orange", "Green"}, colours), 2);
    // Two resources with 12-byte headers. The names are a length byte and text each, 7 + 6 = 13
    // bytes, padded to the even 14; the colours are two records of 14 bytes. Together they make
    // 66.
    ASSERT_EQ(image.m_resourceBlockLength, 12u + 14u + 12u + 28u);
    const uint8_t* b = image.m_builtBlock;
    EXPECT_EQ(std::memcmp(b, "8BIM\x03\xEE\0\0\0\0\0\x0D\x06Orange\x05Green\0", 26), 0);
    // The second resource starts at 12 + 14 = 26. Its numbers are stored high byte first, so the
    // 5000 set above appears as 0x13 0x88.
    EXPECT_EQ(std::memcmp(b + 26, "8BIM\x03\xEF\0\0\0\0\0\x1C\0\x07\x13\x88", 16), 0);
    EXPECT_EQ(image.m_channelNames, (std::vector<std::string>{"Orange", "Green"}));
    EXPECT_EQ(image.m_channelColours[1].color[2], -1234);
    // Written, the image carries the built block.
    std::memcpy(image.m_pixels, image.m_sourcePixels, image.m_pixelBytes);
    const std::string out = *dir + "/spots_built.tif";
    ASSERT_EQ(image.Write(out.c_str()), 1);
    {
        // The inner scope closes the file before the script compares it with the block in the
        // written image.
        std::ofstream built(*dir + "/built.bin", std::ios::binary);
        built.write(reinterpret_cast<const char*>(b), image.m_resourceBlockLength);
    }
    std::ofstream manifest(*dir + "/manifest_built.txt");
    manifest << *dir << "/spots_8.tif " << out << " - " << *dir << "/built.bin\n";
    manifest.close();
    const auto checked = RunCommand("/usr/bin/python3 " QV_CALIBRATOR_TEST_DIR "/adobe_image_tiffs.py check " + *dir +
                             "/manifest_built.txt 2>&1");
    EXPECT_EQ(checked.first, 0) << checked.second;

    // Short lists and over-long names are refused.
    EXPECT_EQ(image.PrepareConversion(6, {"Orange"}, colours), 4);
    // A name's length is stored in one byte, so 255 characters is the most it can describe and 256
    // would not fit.
    EXPECT_EQ(image.PrepareConversion(6, {"Orange", std::string(256, 'x')}, colours), 4);
    // A square buffer replaces the pixels; the size fields stay.
    ASSERT_TRUE(image.AllocateSquareBuffer(12));
    // 12 * 12 = 144, one byte for each place in the square, whatever the image's channel count.
    EXPECT_EQ(image.m_pixelBytes, 144u);
    EXPECT_EQ(image.m_width, 37u);
    // A side of zero is reported as a failure rather than giving an empty buffer.
    EXPECT_FALSE(image.AllocateSquareBuffer(0));
}
