#include "SLWebSocket.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <malloc.h>

#include "SLBase64.h"
#include "SLReviewLog.h"
#include "qvpDisplay.h"
#include "qvpSystemLog.h"

using nlohmann::json;

namespace {
// Status passes read small files through the monitor framework; two threads
// keep a slow disk from holding up every page.
constexpr size_t kSLStatusThreads = 2;
}  // namespace

SLReviewContext::SLReviewContext(const SLReviewSettings& s)
    : settings(s), conversion(SLMakeEngineConversion()),
      pool(std::make_unique<boost::asio::thread_pool>(s.conversionThreads)),
      statusPool(std::make_unique<boost::asio::thread_pool>(kSLStatusThreads)) {
    // Image buffers are large and short-lived: they come from the system and
    // go back to it, rather than staying in the heap once freed (the heap's
    // own threshold would rise with the first freed image).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each thread that allocates would get a heap of its own (up to eight
    // per core), each keeping the room freed in it: the network, conversion
    // and status threads share two, which keeps a thousand connections'
    // freed handshake and message room from being held several times over.
    mallopt(M_ARENA_MAX, 2);
    screenCount = [] {
        std::vector<qvpDisplayID> ids;
        auto d = qvpDisplays();
        if (!d || d->ActiveDisplays(32, ids) != qvpDisplayOK) return 0;
        return static_cast<int>(ids.size());
    };
}

SLReviewContext::~SLReviewContext() {
    if (pool) pool->join();
    if (statusPool) statusPool->join();
}

std::string SLExpiryTimeString(int64_t t) {
    const int64_t kMax = 253402300799;  // 9999-12-31 23:59:59
    if (t > kMax) t = kMax;
    if (t < 0) t = 0;
    time_t tt = static_cast<time_t>(t);
    struct tm u;
    gmtime_r(&tt, &u);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
                  u.tm_hour, u.tm_min, u.tm_sec);
    return text;
}

SLStatusReading SLReadCalibrationStatus(SLXAccess& access, double slVersion, int screens) {
    SLStatusReading r;
    SLLogDebugf("======== Loading SLX Info ========");
    if (access.HasSLX() == 0) {
        r.code = 2;
        qvpSystemLog("Review Calibration Manager Status - Does not have SL installed");
        return r;
    }
    if (slVersion < 9.0) {
        r.code = 7;
        qvpSystemLog(" Review Calibration Manager Status - Not supported SL version, color approve status not allowed. ");
        return r;
    }
    int32_t count = access.GetSLXMonitorsInfo(nullptr, 0);
    r.lightSource = access.GetLightSource();
    r.readMonitors = true;
    int32_t n = access.GetSLXMonitorsInfo(&r.monitors, count);
    if (count < 1 || n < 0 || int64_t(r.monitors.size()) != int64_t(n)) {
        if (count < 1 && n == 0 && r.monitors.empty()) {
            // No designated monitor: the count query agrees with the record query.
        } else {
            r.monitors.clear();
            return r;  // the counts disagree: code unchanged
        }
    }
    // Numerically by left edge, then top edge.
    std::stable_sort(r.monitors.begin(), r.monitors.end(), [](const SLXMonitorInfo& a, const SLXMonitorInfo& b) {
        return a.left != b.left ? a.left < b.left : a.top < b.top;
    });
    if (n > 0 && n < screens) SLLogf(1, "    Warning - Found unsupported monitor attached to the system");
    if (n < 1) {
        r.code = 3;
        SLLogf(1, "    Warning -  Did not find a SL supported monitor");
        return r;
    }
    const SLXMonitorInfo& first = r.monitors.front();
    if (first.calibrated != 1) {
        qvpSystemLog("    Found Uncalibrated Monitor (not continuing search");
        qvpSystemLog("    Monitor Identifier: " + first.mon_identifier);
        qvpSystemLog("    Monitor Type: " + first.mon_type);
        qvpSystemLog("    Profile Name: " + first.profile_name);
        qvpSystemLog("    Profile Path: " + first.profile_path);
        r.code = 4;
        return r;
    }
    r.calibrated = true;
    r.code = 0;
    // A record without a profile name carries "EmptyProfileName", which is sent as it is.
    r.profileName = first.profile_name;
    bool any = false;
    for (const SLXMonitorInfo& m : r.monitors)
        if (m.calibrated == 1 && (!any || m.calibrated_seconds_remaining < r.secondsLeft)) {
            r.secondsLeft = m.calibrated_seconds_remaining;
            any = true;
        }
    return r;
}

SLWebSocket::SLWebSocket(std::shared_ptr<SLReviewContext> context, Strand strand, std::weak_ptr<SLSocketChannel> channel)
    : ctx_(std::move(context)), strand_(std::move(strand)), channel_(std::move(channel)),
      images_(ctx_->settings, ctx_->stats) {
    ctx_->stats.handlers += 1;
    if (auto v = SLXAccess::GetSLVersionString()) m_SLVersion = SLVersionNumber(*v);
    SLLogf(0, "Solvane Zuvevur version: %f", m_SLVersion);
}

SLWebSocket::~SLWebSocket() {
    images_.Clear();
    ctx_->stats.handlers -= 1;
}

void SLWebSocket::didOpen() {
    SLLogf(0, "Solvane Zuvevur Websocket opened...");
    opened_ = true;
    loadSLXInformation();
    setUPTimer();
}

void SLWebSocket::setUPTimer() {
    if (closed_) return;
    if (!timer_) {
        timer_ = std::make_unique<boost::asio::steady_timer>(strand_);
        ctx_->stats.timers += 1;
    }
    timer_->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(ctx_->settings.statusPeriod)));
    std::weak_ptr<SLWebSocket> weak = weak_from_this();
    timer_->async_wait([weak](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || self->closed_) return;
        self->loadSLXInformation();
        self->setUPTimer();
    });
}

void SLWebSocket::loadSLXInformation() {
    if (closed_ || passRunning_) return;  // one pass at a time per connection
    passRunning_ = true;
    std::weak_ptr<SLWebSocket> weak = weak_from_this();
    auto ctx = ctx_;
    double version = m_SLVersion;
    Strand strand = strand_;
    ctx->stats.poolTasks += 1;
    boost::asio::post(*ctx->statusPool, [weak, ctx, version, strand] {
        SLStatusReading reading;
        if (!weak.expired())
            reading = SLReadCalibrationStatus(ctx->access(), version, ctx->screenCount ? ctx->screenCount() : 0);
        boost::asio::post(strand, [weak, reading = std::move(reading)] {
            if (auto self = weak.lock()) {
                self->passRunning_ = false;
                if (!self->closed_) self->applyReading(reading);
            }
        });
        ctx->stats.poolTasks -= 1;
    });
}

void SLWebSocket::applyReading(const SLStatusReading& r) {
    int before = m_UncalibratedReason;
    bool calibratedBefore = m_isMonitorsCalibrated;
    m_numMonitorsCalibrated = 0;
    if (r.readMonitors) {
        m_isCalibratedStatusChanged = r.lightSource != m_LightSource;
        m_LightSource = r.lightSource;
        m_monitorsInfoAry = r.monitors;
        m_numOfSLXMonitors = int32_t(r.monitors.size());
        for (const SLXMonitorInfo& m : r.monitors)
            if (m.calibrated == 1) ++m_numMonitorsCalibrated;
    }
    if (r.code >= 0) {
        if (r.code == 0 || r.code == 3 || r.code == 4) m_isMonitorsCalibrated = r.calibrated;
        m_UncalibratedReason = r.code;
        if (r.code == 0) {
            m_profileName = r.profileName;
            int64_t now = int64_t(ctx_->clock());
            uint64_t left = std::min<uint64_t>(r.secondsLeft, uint64_t(INT64_MAX / 2));
            m_dateAtExpiryTime = now + int64_t(left);
        }
    }
    if (m_isMonitorsCalibrated != calibratedBefore)
        qvpSystemLog("    Monitor Calibration Status Changed since last check");
    if (m_UncalibratedReason != before) sendCalibrationStatus();
}

void SLWebSocket::sendCalibrationStatus() {
    if (m_UncalibratedReason < 0) return;
    json m = {{"request", "GetCalibrationStatus"}, {"CalibrationStatus", m_UncalibratedReason}, {"SLVersion", m_SLVersion}};
    if (m_UncalibratedReason == 0) {
        m["ExpiryTime"] = SLExpiryTimeString(m_dateAtExpiryTime);
        if (m_profileName)
            m["ProfileName"] = *m_profileName;
        else
            qvpSystemLog("profile name not found.");
        m["LightSource"] = m_LightSource;
        if (SLDebugLog())
            SLLogDebugf("Calibration Status:%s", m.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    }
    sendDictAsJsonStr(m);
    m_isCalibratedStatusChanged = false;
}

void SLWebSocket::sendDictAsJsonStr(const json& message) {
    std::optional<std::string> text = SLJsonText(message);
    if (!text) return;
    if (auto channel = channel_.lock()) channel->SendText(std::move(*text));
}

void SLWebSocket::didReceiveMessage(std::string text) {
    if (closed_) return;
    std::string reason;
    std::optional<json> message = SLParseFrame(text, &reason);
    if (!message) {
        if (reason == "not an object") {
            if (SLDebugLog()) qvpSystemLog("Successfully deserialized...");
        } else {
            qvpSystemLog("Error- didReceiveMessage - deserialized JSON object failed.");
        }
        return;
    }
    if (SLDebugLog()) qvpSystemLog("Successfully deserialized...");
    auto it = message->find("request");
    if (it == message->end() || !it->is_string()) return;
    const std::string& request = it->get_ref<const std::string&>();
    std::vector<SLImageAction> actions;
    if (request == "GetCalibrationStatus") {
        sendCalibrationStatus();
    } else if (request == "SendImageInfo") {
        images_.getImageInfo(*message, actions);
    } else if (request == "SendImageData") {
        images_.getImageData(*message, actions);
    }
    run(actions);
}

void SLWebSocket::run(std::vector<SLImageAction>& actions) {
    for (SLImageAction& a : actions) {
        switch (a.kind) {
        case SLImageAction::Kind::Send:
            if (auto channel = channel_.lock()) channel->SendHeld(std::move(a.frame), std::move(a.hold));
            break;
        case SLImageAction::Kind::CancelTimer:
            if (auto it = resendTimers_.find(a.sequence); it != resendTimers_.end()) {
                it->second->cancel();
                resendTimers_.erase(it);
                ctx_->stats.timers -= 1;
            }
            break;
        case SLImageAction::Kind::ArmTimer: {
            auto& timer = resendTimers_[a.sequence];
            if (!timer) {
                timer = std::make_unique<boost::asio::steady_timer>(strand_);
                ctx_->stats.timers += 1;
            }
            timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(ctx_->settings.resendDelay)));  // cancels a waiting one
            std::weak_ptr<SLWebSocket> weak = weak_from_this();
            int64_t sequence = a.sequence;
            timer->async_wait([weak, sequence](const boost::system::error_code& ec) {
                auto self = weak.lock();
                if (ec || !self || self->closed_) return;
                std::vector<SLImageAction> next;
                self->images_.requestMissedData(sequence, next);
                self->run(next);
            });
            break;
        }
        case SLImageAction::Kind::Convert:
            colorAccuateProcess(a.sequence, std::move(a.image), a.viewId, std::move(a.frame));
            break;
        }
    }
}

void SLWebSocket::colorAccuateProcess(int64_t sequence, std::shared_ptr<const std::vector<uint8_t>> image,
                                      int64_t viewId, std::string prefix) {
    SLLogf(0, "======== Begin to convert Image for Main Monitor... =========");
    std::weak_ptr<SLWebSocket> weak = weak_from_this();
    auto ctx = ctx_;
    Strand strand = strand_;
    ctx->stats.conversions += 1;
    ctx->stats.poolTasks += 1;
    boost::asio::post(*ctx->pool, [weak, ctx, strand, sequence, image = std::move(image), viewId,
                                   prefix = std::move(prefix)]() mutable {
        std::optional<std::string> reply;
        std::shared_ptr<void> hold;
        if (!weak.expired()) {
            ColorConverterController controller(*image, ctx->conversion, ctx->settings.maxPixels);
            // The conversion's rows, PNG and reply frame, on the image budget:
            // it waits while they do not fit, unless no other conversion works.
            struct Working {
                SLReviewStats& stats;
                int64_t bytes;
                ~Working() { stats.EndConversion(bytes); }
            } working{ctx->stats, int64_t(controller.WorkingBytes() +
                                          SLImageTable::ReplyFrameBound(prefix, controller.PngBound()))};
            ctx->stats.BeginConversion(working.bytes, int64_t(ctx->settings.maxBufferedBytes));
            if (auto png = controller.convertColorToTargetProfile(std::string())) {
                hold = ctx->stats.HoldUntilDropped(int64_t(SLImageTable::ReplyFrameBound(prefix, png->size())));
                reply = SLImageTable::ReplyFrame(sequence, viewId, prefix, *png);
            }
        }
        image.reset();  // the decoded file leaves the budget
        ctx->stats.conversions -= 1;
        boost::asio::post(strand, [weak, sequence, reply = std::move(reply), hold = std::move(hold)]() mutable {
            auto self = weak.lock();
            if (!self || self->closed_) return;  // the connection went away: dropped
            std::vector<SLImageAction> actions;
            self->images_.conversionDone(sequence, std::move(reply), std::move(hold), actions);
            self->run(actions);
        });
        ctx->stats.poolTasks -= 1;
    });
}

void SLWebSocket::didClose() {
    if (closed_) return;
    closed_ = true;
    if (timer_) {
        timer_->cancel();
        timer_.reset();
        ctx_->stats.timers -= 1;
    }
    for (auto& [seq, timer] : resendTimers_) {
        timer->cancel();
        ctx_->stats.timers -= 1;
    }
    resendTimers_.clear();
    if (opened_) SLLogf(0, "Solvane Zuvevur Websocket closed");
    images_.Clear();
}
