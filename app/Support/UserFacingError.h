#pragma once

// The one place where an error becomes the sentence the user reads. Errors of
// the sealed local state and six file-system conditions get fixed texts; every
// other error shows its description: its own for our typed errors, the one of
// ErrorDescriptions for the errors of the data core and the platform layer.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ZurevEdaveMac::UserFacingError {

// The domain of the platform's file-system error codes.
inline constexpr std::string_view cocoaErrorDomain = "NSCocoaErrorDomain";

// The file-system codes that have their own texts.
enum CocoaFileCode : int {
    fileReadNoPermission = 257,
    fileReadNoSuchFile = 260,
    fileWriteNoPermission = 513,
    fileWriteFileExists = 516,
    fileWriteOutOfSpace = 640,
    fileWriteVolumeReadOnly = 642,
};

// An error that names its domain and code; what() is its description.
class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, int code, const std::string &description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}
    const std::string &domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

// An error of a lower area whose sentence for the user is not its
// description (a terse what() kept for logs and tests): it gives the sentence.
class ExplainedError {
public:
    virtual ~ExplainedError() = default;
    virtual std::string userMessage() const = 0;
};

struct ErrorIdentity {
    std::string domain;
    int code = 0;
    friend bool operator==(const ErrorIdentity &, const ErrorIdentity &) = default;
};

// The domain and code an error carries: its own for a DomainError (the
// stores' errors are DomainErrors); for a file-system failure (errno) the file code of the condition
// (reading: missing or not permitted; writing: not permitted, read-only
// volume, name taken, disk full), else the POSIX domain and the errno;
// nothing for an error without either.
std::optional<ErrorIdentity> identity(const std::exception &error);

// The text for a secret store that cannot be read or written: the data
// folder's problem when it has one, else what to check.
std::string secretStorageFailureText();

// The text shown for the error. Never fails.
std::string message(const std::exception &error);
// For a caught exception of any type; a non-standard one yields an empty text.
std::string message(const std::exception_ptr &error);

}  // namespace ZurevEdaveMac::UserFacingError
