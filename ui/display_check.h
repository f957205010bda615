#pragma once

#include <string>

namespace verdalis {

// The line the window program prints where it cannot open a window.
std::string NoDisplayMessage(const std::string& program);

// Guards the creation of the QApplication: where no display can be reached,
// prints NoDisplayMessage on one line and ends the program with status 1,
// instead of Qt's platform-plugin abort. Qt's own messages while the
// application starts are held back and passed on once it has started.
class DisplayGuard {
public:
    explicit DisplayGuard(const char* program);
    ~DisplayGuard() { release(); }
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

    // The application has started: messages go their usual way again.
    void release();

private:
    bool armed_ = false;
};

} // namespace verdalis
