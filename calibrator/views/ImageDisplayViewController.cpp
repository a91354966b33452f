/*
 * Keeps the state of a display's picture area (target, size, logo and result flags) and sends
 * colour or bitmap patches to the display backend. State changes that touch the picture run as
 * work on the main thread, while setters and getters lock the same mutex directly. A target and a
 * non-zero size have to be set before a patch is drawn. Both displayPatchColor overloads end in
 * DrawOnMainThread, whose outcome is returned and also kept for imageDisplayOK().
 */
#include "ImageDisplayViewController.h"

#include "SLXLogs.h"
#include "qvpMainThread.h"

ImageDisplayViewController::ImageDisplayViewController() : _logger(SLWorkLogger::sharedLogger()) {}

void ImageDisplayViewController::awakeFromNib() { setInitImage(); }

void ImageDisplayViewController::setTargetDisplay(qvpDisplayID display) {
    std::lock_guard<std::mutex> lock(mutex_);
    _display = display;
}

qvpDisplayID ImageDisplayViewController::targetDisplay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _display;
}

void ImageDisplayViewController::setImageViewSize(uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(mutex_);
    _width = width;
    _height = height;
}

void ImageDisplayViewController::setInitImage() {
    qvpPerformOnMainThread(
        [this] {
            // The lock is taken inside the work, not by the caller: a caller holding it while
            // waiting for the main thread would deadlock, as this mutex is not recursive.
            std::lock_guard<std::mutex> lock(mutex_);
            // The background picture replaces the patch.
            if (auto backend = qvpDisplays(); backend && _display != 0) backend->HidePatch(_display);
            _resultImageShown = false;
            _logoShown = true;
        },
        true);
}

void ImageDisplayViewController::setTaskEndImage(int64_t result) {
    qvpPerformOnMainThread(
        [this, result] {
            std::lock_guard<std::mutex> lock(mutex_);
            switch (result) {
                case 0: _resultImage = "smile_face.png"; break;
                case 1: _resultImage = "sad_face.png"; break;
                case 2: _resultImage = "normal_face.png"; break;
                // An unlisted result leaves no picture name, yet resultImageShown() still turns
                // true below.
                default: _resultImage.clear(); break;
            }
            if (auto backend = qvpDisplays(); backend && _display != 0) backend->HidePatch(_display);
            _resultImageShown = true;
            _logoShown = false;
        },
        true);
}

// Clears the logo flag alone; a result flag set by setTaskEndImage stays set until setInitImage.
void ImageDisplayViewController::setWorkingImage() {
    qvpPerformOnMainThread(
        [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            _logoShown = false;
        },
        true);
}

bool ImageDisplayViewController::DrawOnMainThread(const std::vector<uint8_t>& profile,
                                                  const std::array<uint8_t, 3>* color,
                                                  const std::vector<uint8_t>* pixels) {
    bool shown = false;
    // The colour and the profile are copied into the work, so the caller's
    // may go away.
    const std::array<uint8_t, 3> colour = color ? *color : std::array<uint8_t, 3>{0, 0, 0};
    // The work writes shown by reference, so this call has to finish the work before returning.
    qvpPerformOnMainThread(
        [&, colour] {
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared first, so each early return below leaves a failed state and not the previous
            // patch's success.
            _imageDisplayOK = false;
            auto backend = qvpDisplays();
            // A solid colour also needs a non-zero size, although ShowPatch is not given one.
            if (!backend || _width == 0 || _height == 0) {
                _logger->logWithType(1, "NSBitmapImageRep memory not created");
                return;
            }
            if (profile.empty()) {
                _logger->logWithType(1, "CurrentDisplayProfile memory lost");
                return;
            }
            bool ok;
            if (pixels) {
                // Three bytes per pixel: 1920 x 1080 needs 6,220,800. Widening to size_t first
                // keeps the product from wrapping at 32 bits; a longer buffer is accepted.
                if (pixels->size() < size_t(_width) * _height * 3) {
                    _logger->logWithType(1, "Bitmap data smaller than the image area (%u x %u)", _width, _height);
                    return;
                }
                ok = backend->ShowPatchImage(_display, _width, _height, *pixels);
            } else {
                // Scales 8-bit channels to 0..1, so 51 becomes 0.2 and 255 becomes 1.0.
                ok = backend->ShowPatch(_display, colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0);
            }
            _imageDisplayOK = ok;
            shown = ok;
        },
        true);
    return shown;
}

bool ImageDisplayViewController::displayPatchColor(const std::vector<uint8_t>& profile, std::array<uint8_t, 3> color) {
    return DrawOnMainThread(profile, &color, nullptr);
}

bool ImageDisplayViewController::displayPatchColor(const std::vector<uint8_t>& profile, const TiffBitmapData& bitmap) {
    // Stops here because DrawOnMainThread takes null pixels as a request for a solid colour and
    // would draw black.
    if (!bitmap.getData()) {
        std::lock_guard<std::mutex> lock(mutex_);
        _imageDisplayOK = false;
        return false;
    }
    return DrawOnMainThread(profile, nullptr, bitmap.getData());
}

bool ImageDisplayViewController::imageDisplayOK() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _imageDisplayOK;
}

std::string ImageDisplayViewController::resultImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _resultImage;
}

bool ImageDisplayViewController::resultImageShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _resultImageShown;
}

bool ImageDisplayViewController::logoShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _logoShown;
}
