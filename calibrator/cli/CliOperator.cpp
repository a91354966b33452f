// The operator who answers the alerts: at the terminal, from a script of
// answers or with the default button.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "CliCommon.h"

bool CliReadTerminalLine(std::string& line) {
    line.clear();
    char c;
    while (true) {
        // A signal that cancels the run ends the wait, on whichever thread
        // it was taken.
        struct pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {CliSignalFd(), POLLIN, 0}};
        if (gCliInterrupted) return false;
        if (::poll(ready, ready[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready[1].revents != 0 || gCliInterrupted) return false;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n') return true;
            line.push_back(c);
            if (line.size() > 4096) return true;
            continue;
        }
        if (n < 0 && errno == EINTR && !gCliInterrupted) continue;
        return false;
    }
}

bool CliOperator::LoadScript(const std::string& path, std::string& error) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "the operator script " + CliPath(path) + " is " +
                (S_ISDIR(info.st_mode) ? "a folder" : "no regular file") + ", not a file of answers";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the operator script " + CliPrintable(path);
        return false;
    }
    scriptPath_ = path;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        script_.push_back(line.substr(start));
        scriptLines_.push_back(number);
        if (script_.size() > 100000) {
            error = "the operator script is too long";
            return false;
        }
    }
    return true;
}

// Continue is pressed with the instrument on the measure window.
void CliOperator::PlaceOnDisplay() {
    if (!instrument_ || instrument_->Place() == qvpInstrumentPlace::Display) return;
    instrument_->PlaceOnDisplay(display_);
    out_.Line("Operator: the instrument is on the display");
}

int CliOperator::Answer(const qvpAlert& alert, bool said) {
    const std::string text = alert.messageText + (alert.informativeText.empty() ? "" : " " + alert.informativeText);
    const size_t buttons = alert.buttons.empty() ? 1 : alert.buttons.size();
    std::string choices;
    for (size_t b = 0; b < alert.buttons.size(); ++b)
        choices += CliFormat(" [%zu] %s", b + 1, alert.buttons[b].c_str());
    if (buttons > 1) out_.Line("Question: " + text + " ->" + choices);
    else if (!said) out_.Line("Alert: " + text);
    int answer = 0;
    bool cancel = false;
    // What an answer may be, said when one is not.
    const std::string answers =
        (buttons > 1 ? CliFormat("a button's number (1 to %zu), its title", buttons) : std::string("1, \"OK\"")) +
        " or \"cancel\"";
    if (mode_ == kScript && next_ < script_.size()) {
        const size_t index = next_++;
        const std::string& line = script_[index];
        answer = Choice(alert, line, cancel);
        if (answer < 0) {
            // A script's answer that names no button is a mistake in the
            // script: guessing a button could run the very thing the line
            // meant to stop. The run is cancelled (the display and its
            // records as they were) and the program ends with 64.
            std::string choices;
            for (size_t b = 0; b < alert.buttons.size(); ++b)
                choices += CliFormat("%s[%zu] %s", b ? ", " : "", b + 1, alert.buttons[b].c_str());
            const std::string why = "the operator script " + CliPath(scriptPath_) +
                                    CliFormat(", line %zu: \"", scriptLines_[index]) + CliPrintable(line) +
                                    "\" answers no button of the alert \"" + alert.messageText + "\" (its buttons: " +
                                    (choices.empty() ? std::string("[1] OK") : choices) + "); an answer is " + answers;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (refusal_.empty()) refusal_ = why;
            }
            out_.Line("Operator: " + why + "; the run is cancelled");
            cancel = true;
            answer = 0;
        }
    } else if (mode_ == kTerminal) {
        while (true) {
            out_.Prompt(buttons > 1 ? "Answer (number, Enter for 1): " : "Press Enter for OK: ");
            std::string line;
            // The end of the input (Ctrl-D) answers nothing: the run is
            // cancelled, as "cancel" or Ctrl-C cancels it.
            if (!CliReadTerminalLine(line)) {
                cancel = true;
                break;
            }
            if (line.empty()) break;
            answer = Choice(alert, line, cancel);
            if (answer >= 0) break;
            out_.Line("Operator: \"" + CliPrintable(line) + "\" is no answer to this alert; answer with " + answers +
                      " (the question is asked again)");
            answer = 0;
        }
    }
    if (answer < 0 || static_cast<size_t>(answer) >= buttons) answer = 0;
    // A cancel answers no button, though the alert is closed by its default.
    if (cancel) out_.Line("Answer: none (cancelled)");
    else out_.Line("Answer: " + (alert.buttons.empty() ? std::string("OK") : alert.buttons[static_cast<size_t>(answer)]));
    const std::string here = OnThisSystem(alert.messageText);
    if (!here.empty()) out_.Line("Operator: on this system: " + here);
    // A cancelled run goes no further: what the alert's default does to the
    // simulated instrument is not said as an operator's move.
    Hands(alert.messageText, !cancel && !gCliInterrupted);
    if (cancel && onCancel_) onCancel_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (collected_.size() < 64) collected_.push_back(alert.messageText);
    }
    return answer;
}

int CliOperator::Choice(const qvpAlert& alert, const std::string& line, bool& cancel) {
    if (line == "cancel") {
        cancel = true;
        return 0;
    }
    double n = 0;
    if (CliParseNumber(line, n) && n >= 1 && n <= static_cast<double>(alert.buttons.size() ? alert.buttons.size() : 1))
        return static_cast<int>(n) - 1;
    for (size_t b = 0; b < alert.buttons.size(); ++b)
        if (alert.buttons[b] == line) return static_cast<int>(b);
    // An alert without buttons has the one "OK".
    if (alert.buttons.empty() && line == "OK") return 0;
    return -1;
}

std::string CliOperator::OnThisSystem(const std::string& text) {
    // The grey step's alert names the settings of the window's own system;
    // here the video table is the display's (simulated or the graphics
    // card's), and what can disturb it is another program loading one.
    if (text.rfind("This version of Mac OS or this monitor is not properly supporting RGB video correction", 0) == 0)
        return "the grey patches measured through the calibration's video table are not what that table should "
               "give: another program may be loading the display's video table (a colour daemon such as colord, or "
               "a night-light setting), or another display shares this one's identity; the work log names the patch";
    return "";
}

bool CliOperator::Instruction(const std::string& text) {
    return text == "Place Device on Calibration Plaque and Press OK" ||
           text == "Place device on RGB white of display and hit OK";
}

void CliOperator::Hands(const std::string& text, bool said) {
    if (!instrument_) return;
    const char* where = nullptr;
    if (text == "Place Device on Calibration Plaque and Press OK") {
        instrument_->PlaceOnPlaque();
        where = "on its plaque";
    } else if (text == "Place device on RGB white of display and hit OK") {
        instrument_->PlaceOnDisplay(display_);
        where = "on the display";
    } else if (text == "Place device on the paper in the lightbox and hit OK") {
        instrument_->PlaceInLightbox();
        where = "in the lightbox";
    }
    if (where && said) out_.Line(std::string("Operator: the instrument is ") + where);
}
