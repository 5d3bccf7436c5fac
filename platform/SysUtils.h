// Exceptions with the platform's messages. Every failure of the program is one of these.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Checked arithmetic of the encoder component.
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};

// Persistent::Assign between classes that cannot copy each other.
class EConvertError : public Exception {
    using Exception::Exception;
};

class EListError : public Exception {
    using Exception::Exception;
};
class EStringListError : public Exception {
    using Exception::Exception;
};

class EStreamError : public Exception {
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};

// Settings file that cannot be written: "Unable to write to %s".
class EIniFileException : public Exception {
    using Exception::Exception;
};

// The system's text for an errno value.
std::string SysErrorMessage(int error);

// The text of the standard error box: the message, with a full stop added when its last
// character sorts after ".".
std::string ErrorBoxText(const std::string &message);

// The folder part of a file name, with its trailing separator ('/', '\\' or ':'); empty
// when the name has none.
std::string ExtractFilePath(const std::string &FileName);
