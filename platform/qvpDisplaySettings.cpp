/*
 * Plays the scripted settings application in memory: one state behind a mutex holds the
 * permission, the window positions and the record of scripts run. A script call first records
 * itself, then fails if permission is denied, and otherwise waits on the process clock before
 * acting. Calls that need windows rebuild the list from the active displays. Moving and gathering
 * change only stored origins, while the sliders read and write the display backend.
 */
#include "qvpDisplaySettings.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "qvpClock.h"

namespace {

struct qvpDisplaySettingsState {
    std::mutex mutex;
    bool permitted = true;
    bool open = false;
    // Keyed by the position in the active display list, not by display id, so a move stays with
    // the position when the displays change.
    std::map<int, std::pair<double, double>> moved;
    bool gathered = false;
    std::pair<double, double> gatheredAt;
    std::vector<std::string> scripts;
};
qvpDisplaySettingsState& qvpDisplaySettingsGet() {
    static qvpDisplaySettingsState s;
    return s;
}

void qvpDisplaySettingsDelay(double seconds) { qvpGetClock()->Sleep(seconds); }

struct qvpDisplaySettingsWindow {
    std::string name;
    qvpDisplayID display;
    double x, y;
};

// The caller holds s.mutex. Without a backend, or when the listing fails, the list is empty and
// the slider calls then fail for lack of a window.
std::vector<qvpDisplaySettingsWindow> qvpDisplaySettingsWindows(qvpDisplaySettingsState& s) {
    std::vector<qvpDisplaySettingsWindow> out;
    std::vector<qvpDisplayID> ids;
    auto backend = qvpDisplays();
    if (!backend || backend->ActiveDisplays(32, ids) != qvpDisplayOK) return out;
    for (size_t i = 0; i < ids.size(); ++i) {
        qvpDisplayBounds b;
        if (!backend->Bounds(ids[i], b)) continue;
        qvpDisplaySettingsWindow w{"Display " + std::to_string(ids[i]), ids[i], b.x + 40, b.y + 40};
        auto m = s.moved.find(static_cast<int>(i));
        // Later lines win: the default origin, then the gathered one, then the window's own move.
        // A display at 1920, 0 opens at 1960, 40; gathering at 10, 10 puts it there until a move
        // of its index replaces that.
        if (s.gathered) std::tie(w.x, w.y) = s.gatheredAt;
        if (m != s.moved.end()) std::tie(w.x, w.y) = m->second;
        out.push_back(w);
    }
    return out;
}

}  // namespace

void qvpDisplaySettingsSetPermitted(bool permitted) {
    auto& s = qvpDisplaySettingsGet();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.permitted = permitted;
}

void qvpDisplaySettingsMoveWindow(int index, double x, double y) {
    auto& s = qvpDisplaySettingsGet();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0) {
        s.moved.clear();
        s.gathered = false;
    } else {
        s.moved[index] = {x, y};
    }
}

std::vector<std::string> qvpDisplaySettingsScripts() {
    auto& s = qvpDisplaySettingsGet();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.scripts;
}

bool qvpDisplaySettingsWindowNames(std::vector<std::string>& names) {
    auto& s = qvpDisplaySettingsGet();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.scripts.push_back("window names");
    if (!s.permitted) return false;
    s.open = true;
    // Unlocked for the wait, so other threads can move windows meanwhile; the list shows the state
    // after the three seconds.
    lock.unlock();
    qvpDisplaySettingsDelay(3.0);
    lock.lock();
    names.clear();
    for (const auto& w : qvpDisplaySettingsWindows(s)) names.push_back(w.name);
    return true;
}

bool qvpDisplaySettingsWindowOrigins(std::vector<std::pair<double, double>>& origins) {
    auto& s = qvpDisplaySettingsGet();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.scripts.push_back("window origins");
    if (!s.permitted) return false;
    s.open = true;
    lock.unlock();
    qvpDisplaySettingsDelay(3.0);
    lock.lock();
    origins.clear();
    for (const auto& w : qvpDisplaySettingsWindows(s)) origins.emplace_back(w.x, w.y);
    return true;
}

qvpScriptReply qvpDisplaySettingsQuit() {
    auto& s = qvpDisplaySettingsGet();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripts.push_back("quit");
    qvpScriptReply r;
    if (!s.permitted) return r;
    qvpDisplaySettingsDelay(2.0);
    s.open = false;
    r.kind = qvpScriptReply::Null;
    return r;
}

qvpScriptReply qvpDisplaySettingsSetSlider(const std::string& window, const std::string& value) {
    auto& s = qvpDisplaySettingsGet();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripts.push_back("set slider of " + window + " to " + value);
    qvpScriptReply r;
    if (!s.permitted) return r;
    qvpDisplaySettingsDelay(2.0);
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    for (const auto& w : qvpDisplaySettingsWindows(s)) {
        if (w.name != window) continue;
        // strtod leaves end at the start when the text has no leading number, so "abc" is refused
        // before the display is touched, while "0.5x" sets 0.5. A refusal answers a Boolean whose
        // value stays false.
        if (end == value.c_str() || !qvpDisplays()->SetBrightnessParameter(w.display, static_cast<float>(v))) {
            r.kind = qvpScriptReply::Boolean;  // the slider did not move
            return r;
        }
        r.kind = qvpScriptReply::Null;
        return r;
    }
    return r;  // no such window: the script fails
}

qvpScriptReply qvpDisplaySettingsGetSlider(const std::string& window) {
    auto& s = qvpDisplaySettingsGet();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripts.push_back("get slider of " + window);
    qvpScriptReply r;
    if (!s.permitted) return r;
    qvpDisplaySettingsDelay(2.0);
    for (const auto& w : qvpDisplaySettingsWindows(s)) {
        if (w.name != window) continue;
        float v = 0;
        if (!qvpDisplays()->GetBrightnessParameter(w.display, v)) {
            r.kind = qvpScriptReply::Null;  // missing value
            return r;
        }
        r.kind = qvpScriptReply::Number;
        r.number = v;
        return r;
    }
    return r;
}

qvpScriptReply qvpDisplaySettingsGatherWindows(int x, int y) {
    auto& s = qvpDisplaySettingsGet();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripts.push_back("gather windows at {" + std::to_string(x) + "," + std::to_string(y) + "}");
    qvpScriptReply r;
    if (!s.permitted) return r;
    qvpDisplaySettingsDelay(2.0);
    // Dropping the single moves lets the gathered origin show for every window; moves made later
    // win again.
    s.moved.clear();
    s.gathered = true;
    s.gatheredAt = {double(x), double(y)};
    r.kind = qvpScriptReply::Null;
    return r;
}
