// The instruction line of the main window: shows the text of every
// "showInstruction" notification ("InstructionStr"), set on the main thread
// while the poster waits.
#pragma once

#include <functional>
#include <mutex>
#include <string>

class InstructionViewController {
public:
    ~InstructionViewController();
    void awakeFromNib();
    std::string instructionText() const;
    // Where the shown text also goes (the terminal front); may be empty.
    void setLineOutput(std::function<void(const std::string&)> output);

private:
    mutable std::mutex mutex_;
    std::string _instructionText;
    std::function<void(const std::string&)> _output;
    int _token = 0;
};
