// The alert panel at a terminal: a question is printed with its buttons and
// answered by a line read from the input (the button's number, or its title;
// an empty line or the end of the input takes the first, default button).
// Installed as the platform's alert responder, it answers every alert the
// calibrator asks, so the poster waits until the line has come.
#pragma once

#include <istream>
#include <mutex>
#include <ostream>

#include "qvpAlert.h"

class AlertWindow {
public:
    AlertWindow(std::istream& input, std::ostream& output) : _input(input), _output(output) {}
    // Prints the question and reads the answer; the index of the button.
    int runModal(const qvpAlert& alert);
    // Makes this panel the platform's alert responder (it must outlive its use).
    void Install();

private:
    std::istream& _input;
    std::ostream& _output;
    std::mutex _mutex;
};
