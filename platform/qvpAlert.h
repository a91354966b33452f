// A modal question. Linux has no desktop session here, so the answer comes
// from a responder: a scripted one in tests and tools, or, in a process left
// without one (no terminal, nobody to ask), the default one, which logs the
// question and answers with the default button, as an unattended user would
// by pressing Return; a process may name another button for it.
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
// The default responder's answer: the button of that title where an alert
// has one, else (and for an empty title) the default button.
void qvpSetAlertDefaultAnswer(const std::string& buttonTitle);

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
