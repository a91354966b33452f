// A headless stand-in for a menu-bar application's visible parts: the status
// item's menu, a coloured log view and the foreground state. Programs drive
// it as they would the real controls; tests read it back and wait on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum class qvpTextColour { Black, Yellow, Red };
const char* qvpTextColourName(qvpTextColour colour);

struct qvpMenuItem {
    std::string title;
    bool enabled = false;
};

struct qvpLogLine {
    std::string text;  // as appended, line feed included
    int level = 0;
    qvpTextColour colour = qvpTextColour::Black;
};

class qvpAgentUi {
public:
    static qvpAgentUi& Shared();

    // The status item.
    void SetStatusImage(const std::string& name);
    std::string StatusImage();
    void SetMenu(const std::vector<qvpMenuItem>& items);
    void SetMenuItem(size_t index, const qvpMenuItem& item);
    std::vector<qvpMenuItem> Menu();

    // The log view: keeps at most maxLines lines (the oldest go first).
    void AppendLog(const qvpLogLine& line);
    void ClearLog();
    std::vector<qvpLogLine> Log();
    void SetMaxLogLines(size_t maxLines);

    void SetForeground(bool foreground);
    bool Foreground();

    // Waits until predicate (called under the lock with this object) holds or
    // the time is up; true when it held.
    bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    // Forgets everything (between tests).
    void Reset();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string statusImage_;
    std::vector<qvpMenuItem> menu_;
    std::deque<qvpLogLine> log_;
    size_t maxLines_ = 20000;
    bool foreground_ = false;
};
