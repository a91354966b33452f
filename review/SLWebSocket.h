// The review socket ("/SL"): the calibration status and the image upload of
// one review page. Every member runs on the connection's strand; status
// passes and conversions run on the agent's bounded pool and post their
// results back (results for a closed connection are dropped).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ColorConverterController.h"
#include "SLReviewSettings.h"
#include "SLXAccess.h"
#include "ViewImage.h"

// What the review sockets of one agent share.
struct SLReviewContext {
    SLReviewSettings settings;
    SLReviewStats stats;
    std::shared_ptr<SLColorConversion> conversion;
    std::unique_ptr<boost::asio::thread_pool> pool;        // conversions
    std::unique_ptr<boost::asio::thread_pool> statusPool;  // status passes, never behind a conversion
    std::function<SLXAccess&()> access = [] () -> SLXAccess& { return SLXAccess::shareSLXAccess(); };
    std::function<int()> screenCount;                // active displays
    std::function<time_t()> clock = [] { return std::time(nullptr); };

    explicit SLReviewContext(const SLReviewSettings& s);
    ~SLReviewContext();
};

// The transport's side: sends one text frame (from the strand), closes.
class SLSocketChannel {
public:
    virtual ~SLSocketChannel() = default;
    virtual void SendText(std::string text) = 0;
    // The same, keeping hold until the frame has been written (or dropped).
    virtual void SendHeld(std::string text, std::shared_ptr<void> hold) {
        SendText(std::move(text));
        hold.reset();
    }
    virtual void CloseChannel() = 0;
};

// One status pass's findings (worked out off the strand).
struct SLStatusReading {
    int code = -1;                 // -1: the pass ended before deciding (code unchanged)
    bool readMonitors = false;     // the pass read the light source and the monitors
    int32_t lightSource = -1;
    bool calibrated = false;
    std::optional<std::string> profileName;
    uint64_t secondsLeft = 0;      // least among calibrated records
    std::vector<SLXMonitorInfo> monitors;
};
SLStatusReading SLReadCalibrationStatus(SLXAccess& access, double slVersion, int screens);

// "ExpiryTime": UTC, "yyyy-MM-ddTHH:mm:ssZ" (clamped to year 9999).
std::string SLExpiryTimeString(int64_t secondsSinceEpoch);

class SLWebSocket : public std::enable_shared_from_this<SLWebSocket> {
public:
    typedef boost::asio::strand<boost::asio::any_io_executor> Strand;
    SLWebSocket(std::shared_ptr<SLReviewContext> context, Strand strand, std::weak_ptr<SLSocketChannel> channel);
    ~SLWebSocket();

    void didOpen();
    void didReceiveMessage(std::string text);
    void didClose();

    // State, for tests (read on the strand).
    int StatusCode() const { return m_UncalibratedReason; }
    size_t PendingImages() const { return images_.Pending(); }

private:
    void loadSLXInformation();
    void applyReading(const SLStatusReading& reading);
    void sendCalibrationStatus();
    void sendDictAsJsonStr(const nlohmann::json& message);
    void setUPTimer();
    void run(std::vector<SLImageAction>& actions);
    void colorAccuateProcess(int64_t sequence, std::shared_ptr<const std::vector<uint8_t>> image, int64_t viewId,
                             std::string prefix);

    std::shared_ptr<SLReviewContext> ctx_;
    Strand strand_;
    std::weak_ptr<SLSocketChannel> channel_;
    bool closed_ = false;
    bool opened_ = false;

    double m_SLVersion = 0;
    int m_UncalibratedReason = -1;  // unknown until the first settled pass
    bool m_isMonitorsCalibrated = false;
    bool m_isCalibratedStatusChanged = false;
    int32_t m_LightSource = -1;
    std::optional<std::string> m_profileName;
    int64_t m_dateAtExpiryTime = 0;
    std::vector<SLXMonitorInfo> m_monitorsInfoAry;
    int32_t m_numOfSLXMonitors = 0, m_numMonitorsCalibrated = 0;
    bool passRunning_ = false;

    SLImageTable images_;
    std::unique_ptr<boost::asio::steady_timer> timer_;
    std::map<int64_t, std::unique_ptr<boost::asio::steady_timer>> resendTimers_;
};
