#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// Every failure of the program carries a Portuguese message shown to the user as it stands.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// A text that does not convert to the number, date or time asked for.
class ConvertError : public Error {
public:
    using Error::Error;
};

// An index or a length outside what the value allows.
class RangeError : public Error {
public:
    using Error::Error;
};

// Why a file or socket operation failed, in Portuguese, from the system's error number. Numbers without a
// text of their own give the system's English text with the number, never the locale's.
QString systemErrorText(int error);

}  // namespace platform
