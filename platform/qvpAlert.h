// A modal question. Linux has no desktop session here, so the answer comes
// from a responder: a scripted one in tests and tools, or the default one,
// which logs the question and answers with the last button (the one that
// changes nothing).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct qvpAlert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default button
    std::string iconPath;
};

// Returns the index of the button that ended the question.
typedef std::function<int(const qvpAlert&)> qvpAlertResponder;

int qvpRunAlertModal(const qvpAlert& alert);
// An empty responder restores the default one.
void qvpSetAlertResponder(qvpAlertResponder responder);

// Answers from a queue (the last button once the queue is empty) and keeps
// every question it was asked.
class qvpScriptedResponder {
public:
    void PushAnswer(int button);
    int Answer(const qvpAlert& alert);
    std::vector<qvpAlert> Shown();
    // Installs this responder (it must outlive its use).
    void Install();

private:
    std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<qvpAlert> shown_;
};
