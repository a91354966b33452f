// Patch display and pixel checks of the verification task.
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "CocoaDisplayUtilities.h"
#include "MonitorProofPassFail.h"
#include "NewZUCalls.h"
#include "SLUtils2.h"
#include "SLXDate.h"
#include "SLXLogs.h"
#include "qvpPlist.h"

namespace {

// Shows a patch on the display and decides from a screen capture whether the right colour arrived.
// DisplayAndCheck converts the colour to 8 bits, draws, waits and has CheckCentre compare the
// average of a small square at the display's centre, redrawing after a mismatch. CheckCentre logs
// the details and saves captures when the colour is off. initDisplayBitmapsForValidation comes
// first in a run, since it fills _displayID, which the profile lookup and the centre check use.
const int kPatchesAttempts = 10;
// Video tables pass through 16-bit hardware and profile encodings.
constexpr double kPatchesCurveTolerance = 1.0 / 65535.0;
const char* const kPatchesAlert =
    "RGB pixels captured in center of display do not match RGB patch values in Measure Window. Delete monitor "
    "profile and reduce white point adjustment.";

// Capture failures.
enum { kPatchesCaptureOK = 0, kPatchesNoImage, kPatchesNoBitmap, kPatchesTooNarrow, kPatchesNoData };

// Writes 8-bit RGB rows as a PNG file, through a flushed temporary file and
// a rename.
bool PatchesWritePNG(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    // The rows are read straight from rgb, so it must hold width * height * 3 bytes: a 10 by 10
    // image needs 300.
    if (width == 0 || height == 0 || rgb.size() < size_t(width) * height * 3) return false;
    return qvpWriteFileAtomicWith(path, [&](const std::string& temporary, std::string& why) {
        FILE* file = std::fopen(temporary.c_str(), "wb");
        if (!file) {
            why = std::strerror(errno);
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        bool ok = false;
        // On an error libpng jumps back here with a non-zero value. ok is set only after the last
        // write call, so it is still false then, and the clean-up below runs on both paths.
        if (png && info && setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file);
            png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (uint32_t row = 0; row < height; ++row)
                png_write_row(png, const_cast<png_bytep>(&rgb[size_t(row) * width * 3]));
            png_write_end(png, nullptr);
            ok = true;
        }
        png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
        // Buffered bytes may reach the disk only at the close, so a failing close also counts as a
        // failed write.
        if (std::fclose(file) != 0) ok = false;
        if (!ok) why = std::strerror(errno);
        return ok;
    });
}

}  // namespace

// Leaves data empty when there is no profile path. DisplayAndCheck ignores the result and hands
// the view whatever data holds.
bool MonitorProofPassFail::CurrentProfileData(std::vector<uint8_t>& data) {
    data.clear();
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    if (!utilities) return false;
    const std::string path = utilities->getCurrentDisplayProfile(_displayID);
    return !path.empty() && qvpReadWholeFile(path, data);
}

// Draws the colour and, when check is set, compares it with the screen up to kPatchesAttempts
// times. bytes selects the expected values: the full integers, or the same numbers cut to their
// low 8 bits. Between 0 and 1 the two agree; for 2.0 the integer is 510 and the byte 254, so the
// integer form cannot match a captured average of at most 255.
bool MonitorProofPassFail::DisplayAndCheck(float red, float green, float blue, bool check, bool bytes) {
    std::vector<uint8_t> profile;
    CurrentProfileData(profile);
    const float values[3] = {red, green, blue};
    double scaled[3];
    std::vector<uint64_t> integers(3);
    std::vector<uint8_t> bytesList(3);
    for (int c = 0; c < 3; ++c) {
        // Adding 0.5 before the cut rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
        // 255.5, cut to 255.
        scaled[c] = static_cast<double>(values[c] * 255.0f) + 0.5;
        // Negative, NaN and huge values become 0, since converting a double outside the range of
        // uint64_t is undefined.
        integers[c] = scaled[c] > 0 && scaled[c] < 1.8e19 ? static_cast<uint64_t>(scaled[c]) : 0;
        bytesList[c] = static_cast<uint8_t>(integers[c] & 0xff);
    }
    const std::array<uint8_t, 3> colour{bytesList[0], bytesList[1], bytesList[2]};
    if (!_viewController || !_viewController->displayPatchColor(profile, colour)) return false;
    pause();
    if (!check) return true;
    for (int attempt = 1; attempt <= kPatchesAttempts; ++attempt) {
        _viewController->refreshImage();
        if (bytes ? checkDisplayedColor(bytesList) : checkDisplayedPixels(integers)) return true;
        _logger->logWithType(3, "RGB Drawed (unsigned char value): %d, %d, %d", bytesList[0], bytesList[1],
                             bytesList[2]);
        _logger->logWithType(3, "RGB Drawed (unsigned int value): %d, %d, %d", static_cast<int>(integers[0]),
                             static_cast<int>(integers[1]), static_cast<int>(integers[2]));
        _logger->logWithType(3, "RGB Drawed (original float value): %f, %f, %f", values[0], values[1], values[2]);
        _logger->logWithType(3, "RGB Drawed (original float value * 0xff + 0.5): %f, %f, %f", scaled[0], scaled[1],
                             scaled[2]);
        // The last attempt is not followed by a redraw, as nothing would check it. Ten attempts
        // thus mean ten draws in all, the first one included.
        if (attempt == kPatchesAttempts) break;
        if (!_viewController->displayPatchColor(profile, colour)) return false;
        pause();
    }
    CocoaCommonUtilities::showAlert(kPatchesAlert);
    return false;
}

bool MonitorProofPassFail::displayPatchColor(float red, float green, float blue, bool bCheckPixels) {
    return DisplayAndCheck(red, green, blue, bCheckPixels, false);
}

bool MonitorProofPassFail::displayPatchColorForProfileCheck(float red, float green, float blue) {
    return DisplayAndCheck(red, green, blue, true, true);
}

// Averages each channel over the captured area. average is written only when kPatchesCaptureOK
// comes back, so callers must leave on the other codes before reading it.
int MonitorProofPassFail::CaptureAverage(const qvpDisplayBounds& rect, uint64_t average[3], uint32_t& width,
                                         uint32_t& height, std::vector<uint8_t>& pixels) {
    auto backend = qvpDisplays();
    width = height = 0;
    pixels.clear();
    if (!backend || !backend->Capture(rect, width, height, pixels)) return kPatchesNoImage;
    // The capture is read by its own row length and pixel count.
    const size_t rowBytes = size_t(width) * 3;
    // Three bytes per pixel make six pixels (18 bytes) too narrow and seven (21 bytes) enough.
    if (rowBytes <= 19) return kPatchesTooNarrow;
    const size_t count = size_t(width) * height;
    if (count == 0 || pixels.size() < count * 3) return kPatchesNoData;
    uint64_t sum[3] = {0, 0, 0};
    for (size_t p = 0; p < count; ++p)
        for (int c = 0; c < 3; ++c) sum[c] += pixels[p * 3 + c];
    for (int c = 0; c < 3; ++c)
        average[c] = static_cast<uint32_t>(static_cast<double>(sum[c]) / static_cast<double>(count) + 0.5) & 0xff;
    return kPatchesCaptureOK;
}

// Saves the pixels that failed the check together with a new capture of the whole display. The
// second capture is taken later than the first, so the two may differ.
void MonitorProofPassFail::WriteCaptures(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
    const std::string folder = SupportFolder();
    PatchesWritePNG(folder + "/CaptureRect.PNG", width, height, pixels);
    auto backend = qvpDisplays();
    qvpDisplayBounds bounds;
    if (!backend || !backend->Bounds(_displayID, bounds)) return;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> whole;
    if (backend->Capture(bounds, w, h, whole)) PatchesWritePNG(folder + "/CaptureDisplay.PNG", w, h, whole);
}

// Captures the 10 by 10 square in the middle of the display and compares its average with
// expected. A mismatch is logged with the display's profile path and writes the captures under
// fixed names, so a further failed attempt replaces those of the one before.
bool MonitorProofPassFail::CheckCentre(const uint64_t expected[3]) {
    auto backend = qvpDisplays();
    qvpDisplayBounds bounds;
    if (!backend || !backend->Bounds(_displayID, bounds)) {
        _logger->logWithType(1, "Error creating snapshot of patch : Create CGImage Failed");
        return false;
    }
    // Half the side is taken off the centre: a 1920 by 1080 display at origin 0, 0 gives a square
    // starting at 955, 535.
    const qvpDisplayBounds rect{bounds.x + bounds.width / 2 - 5, bounds.y + bounds.height / 2 - 5, 10, 10};
    uint64_t average[3];
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    switch (CaptureAverage(rect, average, width, height, pixels)) {
        case kPatchesNoImage:
            _logger->logWithType(1, "Error creating snapshot of patch : Create CGImage Failed");
            return false;
        case kPatchesTooNarrow:
            _logger->logWithType(1, "The window is not in the center of display");
            return false;
        case kPatchesNoData:
            _logger->logWithType(1, "Data in bitmapImageRep memory is lost");
            return false;
        default: break;
    }
    if (average[0] == expected[0] && average[1] == expected[1] && average[2] == expected[2]) return true;
    uint64_t largest = 0;
    for (int c = 0; c < 3; ++c) {
        const uint64_t d = average[c] > expected[c] ? average[c] - expected[c] : expected[c] - average[c];
        if (d > largest) largest = d;
    }
    // One step off in a channel is accepted: 127 for an expected 128 passes, 126 does not.
    if (largest < 2) return true;
    _logger->logWithType(1, "The color in the center of window is different from what should be displayed.");
    _logger->logWithType(3, "RGB Displayed : %d, %d, %d", int(average[0]), int(average[1]), int(average[2]));
    _logger->logWithType(3, "RGB Drawed : %d, %d, %d", int(expected[0]), int(expected[1]), int(expected[2]));
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    const std::string profilePath = utilities ? utilities->getCurrentDisplayProfile(_displayID) : std::string();
    _logger->logWithType(3, "Display Profile Path : %s", profilePath.c_str());
    struct stat info;
    if (!profilePath.empty() && ::stat(profilePath.c_str(), &info) == 0)
        _logger->logWithType(3, "Last ModificationDate : %s",
                             SLXFormatDate(info.st_mtime, "yyyy-MM-dd HH:mm:ss").c_str());
    WriteCaptures(width, height, pixels);
    return false;
}

bool MonitorProofPassFail::checkDisplayedPixels(const std::vector<uint64_t>& expected) {
    if (expected.size() < 3) return false;
    const uint64_t e[3] = {expected[0], expected[1], expected[2]};
    return CheckCentre(e);
}

bool MonitorProofPassFail::checkDisplayedColor(const std::vector<uint8_t>& expected) {
    if (expected.size() < 3) return false;
    const uint64_t e[3] = {expected[0], expected[1], expected[2]};
    return CheckCentre(e);
}

// Uses the same capture as CheckCentre but around the given location, and with no tolerance: one
// step off in a channel is a mismatch. It neither logs the colours nor saves captures.
bool MonitorProofPassFail::checkDisplayedPixelsWithMouse(const std::vector<uint64_t>& expected, SLPoint location) {
    if (expected.size() < 3) return false;
    const qvpDisplayBounds rect{location.x - 5, location.y - 5, 10, 10};
    uint64_t average[3];
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    switch (CaptureAverage(rect, average, width, height, pixels)) {
        case kPatchesNoImage:
            _logger->logWithType(1, "Error creating snapshot of patch : Create CGImageRef Failed");
            return false;
        case kPatchesTooNarrow:
            CocoaCommonUtilities::showAlert("Please center window");
            return false;
        case kPatchesNoData:
            _logger->logWithType(1, "Data in bitmapImageRep memory is lost");
            return false;
        default: break;
    }
    return average[0] == expected[0] && average[1] == expected[1] && average[2] == expected[2];
}

// Compares the display's current video table with the curves the client gives for the monitor
// profile. NoTable means that the display's table could not be had; DifferentSize also covers
// curves that cannot be read.
MonitorProofPassFail::VideoTableMatch MonitorProofPassFail::CompareVideoTableWithProfile() {
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    NewZUCalls* client = Client();
    std::vector<double> tables[3], curves[3];
    if (!utilities || !utilities->getCurrentDisplayVideoTable(_displayID, tables[0], tables[1], tables[2]) ||
        tables[0].empty())
        return VideoTableMatch::NoTable;
    if (!client || !client->GetMonitorProfileVideoCurves(curves[0], curves[1], curves[2]))
        return VideoTableMatch::DifferentSize;
    // The first table's length sets the size for the other five lists. When all three curves are
    // empty they are filled with a ramp of that length: with 256 entries, entry 51 is 51 / 255 =
    // 0.2. When just one or two are empty, the size test below reports DifferentSize.
    const size_t n = tables[0].size();
    // A formula tag stands for the identity.
    if (curves[0].empty() && curves[1].empty() && curves[2].empty())
        for (auto& curve : curves)
            for (size_t i = 0; i < n; ++i) curve.push_back(n > 1 ? static_cast<double>(i) / double(n - 1) : 0.0);
    for (int c = 0; c < 3; ++c)
        if (tables[c].size() != n || curves[c].size() != n) return VideoTableMatch::DifferentSize;
    // The test is written as "not within tolerance" so that a NaN entry counts as different.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(tables[c][i] - curves[c][i]) <= kPatchesCurveTolerance)) return VideoTableMatch::DifferentValue;
    return VideoTableMatch::Same;
}

// Looks up the display first, because the profile, the table comparison and the patch depend on
// _displayID. A differing video table is logged and does not stop the run. The result is that of
// showing the near-black patch 1, 1, 1, whose pixels are checked only with
// _bSelectPatchesWithMouse.
bool MonitorProofPassFail::initDisplayBitmapsForValidation() {
    if (!_viewController || !_viewController->getDisplayID(&_displayID)) return false;
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    if (utilities) utilities->loadDisplayProfile(utilities->getCurrentDisplayProfile(_displayID));
    const VideoTableMatch match = CompareVideoTableWithProfile();
    if (match != VideoTableMatch::Same && match != VideoTableMatch::NoTable)
        _logger->logWithType(1, "The current display applied profile videoTable is different from that we created "
                                "before.");
    return displayPatchColor(1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, _bSelectPatchesWithMouse);
}
