// The image area of the main window. During a task it shows the colour
// patches that the instrument measures: here the patch window of the
// display the image area is on (the display stand-in's patch window), which
// shows the 8-bit values unconverted. Outside measurements it shows the
// logo and, at the end of a task, the picture of the result.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qvpDisplay.h"

class SLWorkLogger;

// A caller's pixel buffer for the bitmap form (packed RGB, not owned).
class TiffBitmapData {
public:
    void setData(const std::vector<uint8_t>* data) { _data = data; }
    const std::vector<uint8_t>* getData() const { return _data; }

private:
    const std::vector<uint8_t>* _data = nullptr;
};

class ImageDisplayViewController {
public:
    ImageDisplayViewController();

    void awakeFromNib();
    // The display the image area is on, and the size of the image view (the
    // bitmap form takes width x height pixels).
    void setTargetDisplay(qvpDisplayID display);
    qvpDisplayID targetDisplay() const;
    void setImageViewSize(uint32_t width, uint32_t height);

    void setInitImage();
    void setTaskEndImage(int64_t result);
    void setWorkingImage();

    // One colour over the whole area; profile data of the display's current
    // profile (the patch carries it, so the values reach the display
    // unconverted). YES when shown.
    bool displayPatchColor(const std::vector<uint8_t>& profile, std::array<uint8_t, 3> color);
    // Packed RGB of width x height of the image view, top row first.
    bool displayPatchColor(const std::vector<uint8_t>& profile, const TiffBitmapData& bitmap);
    bool imageDisplayOK() const;

    // What the area shows outside patches: the picture in the result view
    // ("" when emptied), and whether the result view and the logo are shown.
    std::string resultImage() const;
    bool resultImageShown() const;
    bool logoShown() const;

private:
    bool DrawOnMainThread(const std::vector<uint8_t>& profile, const std::array<uint8_t, 3>* color,
                          const std::vector<uint8_t>* pixels);

    mutable std::mutex mutex_;
    qvpDisplayID _display = 0;
    uint32_t _width = 570, _height = 400;
    bool _imageDisplayOK = false;
    std::string _resultImage;
    bool _resultImageShown = false;
    bool _logoShown = true;
    SLWorkLogger* _logger;
};
