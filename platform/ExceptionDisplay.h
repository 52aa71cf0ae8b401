#pragma once

#include <QString>
#include <exception>
#include <functional>

// The application's exception display: what an exception that reaches an event handler becomes.
// The program installs its error box; until then the message goes to the standard error stream.
// Each loaded module has its own copy of this state, so a plug-in's display stays the default.
namespace platform {

// The user's text of an exception: the message of platform::Error, the what() of any other
// std::exception, empty for anything else.
QString exceptionMessage(std::exception_ptr error);

void showException(std::exception_ptr error);

// Runs fn; an exception that escapes it is shown instead of leaving the event handler.
void runGuarded(const std::function<void()>& fn);

// Replaces the display until the guard is destroyed.
class ExceptionDisplayOverride {
public:
    explicit ExceptionDisplayOverride(std::function<void(const QString&)> display);
    ~ExceptionDisplayOverride();
    ExceptionDisplayOverride(const ExceptionDisplayOverride&) = delete;
    ExceptionDisplayOverride& operator=(const ExceptionDisplayOverride&) = delete;

private:
    std::function<void(const QString&)> previous_;
};

}  // namespace platform
