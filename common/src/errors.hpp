#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessorin {

enum class ErrorCode : std::uint8_t {
  NotAvailable = 0,
  PermissionDenied = 1,
  SourceNotFound = 2,
  SourceLost = 3,
  InvalidArgument = 4,
  Failed = 5,
};

// "NOT_AVAILABLE", "PERMISSION_DENIED", ...: the names JavaScript sees.
std::string_view error_code_name(ErrorCode code);

// The failure value of every backend and module operation.
struct CodedError {
  ErrorCode code;
  std::string message;

  // "[CODE_NAME] message"
  std::string text() const;
};

// Node-API status numbers as the host reports them; 23 and above read as "Unknown".
inline constexpr int kStatusInvalidArg = 1;
inline constexpr int kStatusGenericFailure = 9;
inline constexpr int kStatusPendingException = 10;
inline constexpr int kStatusNoExternalBuffersAllowed = 22;

std::string_view status_name(int status);

// The error an exported function throws or a promise rejects with, before it becomes a
// JavaScript object: status becomes `code`, reason becomes `message`, and domain becomes the
// `reason` property (the error code's name, so callers need not parse messages).
struct HostError {
  int status = kStatusGenericFailure;
  std::string reason;
  std::shared_ptr<const HostError> cause;
  ErrorCode domain = ErrorCode::Failed;

  static HostError from(const CodedError& error) { return {kStatusGenericFailure, error.text(), nullptr, error.code}; }
};

}  // namespace tessorin
