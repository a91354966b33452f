/*
 * Prints an alert with its buttons numbered from 1, then reads lines until one can be turned into
 * a zero-based button index. The mutex is held through the whole wait, so an alert raised on
 * another thread is not printed until the current one is answered.
 */
#include "AlertWindow.h"

#include <string>

#include "SLNumberText.h"

int AlertWindow::runModal(const qvpAlert& alert) {
    std::lock_guard<std::mutex> lock(_mutex);
    const size_t count = alert.buttons.empty() ? 1 : alert.buttons.size();
    _output << "Alert: " << alert.messageText << '\n';
    if (!alert.informativeText.empty()) _output << "  " << alert.informativeText << '\n';
    for (size_t i = 0; i < alert.buttons.size(); ++i) _output << "  [" << i + 1 << "] " << alert.buttons[i] << '\n';
    for (;;) {
        _output << (count > 1 ? "Answer (Return for the first): " : "Press Return: ") << std::flush;
        std::string line;
        if (!std::getline(_input, line)) return 0;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || count == 1) return 0;
        // Titles are tried before numbers, so a button titled "2" wins over the second position.
        for (size_t i = 0; i < alert.buttons.size(); ++i)
            if (line == alert.buttons[i]) return static_cast<int>(i);
        const int number = SLIntValue(line);
        // With three buttons, "3" returns 2 and "4" asks again.
        if (number >= 1 && static_cast<size_t>(number) <= count) return number - 1;
        _output << "Please answer with a number from 1 to " << count << ".\n";
    }
}

void AlertWindow::Install() {
    qvpSetAlertResponder([this](const qvpAlert& alert) { return runModal(alert); });
}
