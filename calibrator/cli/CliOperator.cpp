// The operator who answers the alerts: at the terminal, from a script of
// answers or with the default button.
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
        error = "cannot read the operator script " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        script_.push_back(line.substr(start));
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

int CliOperator::Answer(const qvpAlert& alert) {
    const std::string text = alert.messageText + (alert.informativeText.empty() ? "" : " " + alert.informativeText);
    const size_t buttons = alert.buttons.empty() ? 1 : alert.buttons.size();
    std::string choices;
    for (size_t b = 0; b < alert.buttons.size(); ++b)
        choices += CliFormat(" [%zu] %s", b + 1, alert.buttons[b].c_str());
    if (buttons > 1) out_.Line("Question: " + text + " ->" + choices);
    int answer = 0;
    bool cancel = false;
    if (mode_ == kScript && next_ < script_.size()) {
        const std::string& line = script_[next_++];
        answer = Choice(alert, line, cancel);
    } else if (mode_ == kTerminal) {
        while (true) {
            out_.Prompt(buttons > 1 ? "Answer (number, Enter for 1): " : "Press Enter for OK: ");
            std::string line;
            if (!CliReadTerminalLine(line)) {
                cancel = gCliInterrupted.load();
                break;
            }
            if (line.empty()) break;
            bool unknown = false;
            answer = Choice(alert, line, cancel, &unknown);
            if (!unknown) break;
        }
    }
    if (answer < 0 || static_cast<size_t>(answer) >= buttons) answer = 0;
    out_.Line("Answer: " + (alert.buttons.empty() ? std::string("OK") : alert.buttons[static_cast<size_t>(answer)]));
    Hands(alert.messageText);
    if (cancel && onCancel_) onCancel_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (collected_.size() < 64) collected_.push_back(alert.messageText);
    }
    return answer;
}

int CliOperator::Choice(const qvpAlert& alert, const std::string& line, bool& cancel, bool* unknown) {
    if (line == "cancel") {
        cancel = true;
        return 0;
    }
    double n = 0;
    if (CliParseNumber(line, n) && n >= 1 && n <= static_cast<double>(alert.buttons.size() ? alert.buttons.size() : 1))
        return static_cast<int>(n) - 1;
    for (size_t b = 0; b < alert.buttons.size(); ++b)
        if (alert.buttons[b] == line) return static_cast<int>(b);
    out_.Line("Operator: \"" + line + "\" is no answer to this alert; the default button is taken");
    if (unknown) *unknown = mode_ == kTerminal;
    return 0;
}

void CliOperator::Hands(const std::string& text) {
    if (!instrument_) return;
    if (text == "Place Device on Calibration Plaque and Press OK") {
        instrument_->PlaceOnPlaque();
        out_.Line("Operator: the instrument is on its plaque");
    } else if (text == "Place device on RGB white of display and hit OK") {
        instrument_->PlaceOnDisplay(display_);
        out_.Line("Operator: the instrument is on the display");
    }
}
