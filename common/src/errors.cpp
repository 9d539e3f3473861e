/*
 * Turns error codes and Node-API statuses into the names JavaScript sees. error_code_name maps
 * each ErrorCode to an upper-case name, CodedError::text puts that name in brackets before the
 * message, and status_name looks up a status number in a table.
 */
#include "errors.hpp"

#include <array>

namespace tessorin {

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotAvailable:
      return "NOT_AVAILABLE";
    case ErrorCode::PermissionDenied:
      return "PERMISSION_DENIED";
    case ErrorCode::SourceNotFound:
      return "SOURCE_NOT_FOUND";
    case ErrorCode::SourceLost:
      return "SOURCE_LOST";
    case ErrorCode::InvalidArgument:
      return "INVALID_ARGUMENT";
    case ErrorCode::Failed:
      return "FAILED";
  }
  // Reached only for a value that matches no enumerator, for example one cast from an integer; it
  // falls back to FAILED.
  return "FAILED";
}

// For example, {SourceLost, "gone"} gives "[SOURCE_LOST] gone".
std::string CodedError::text() const {
  std::string out = "[";
  out += error_code_name(code);
  out += "] ";
  out += message;
  return out;
}

std::string_view status_name(int status) {
  // Each name's index equals its status number: 9 gives "GenericFailure" and 22 gives
  // "NoExternalBuffersAllowed".
  static constexpr std::array<std::string_view, 23> kNames = {
      "Ok",
      "InvalidArg",
      "ObjectExpected",
      "StringExpected",
      "NameExpected",
      "FunctionExpected",
      "NumberExpected",
      "BooleanExpected",
      "ArrayExpected",
      "GenericFailure",
      "PendingException",
      "Cancelled",
      "EscapeCalledTwice",
      "HandleScopeMismatch",
      "CallbackScopeMismatch",
      "QueueFull",
      "Closing",
      "BigintExpected",
      "DateExpected",
      "ArrayBufferExpected",
      "DetachableArraybufferExpected",
      "WouldDeadlock",
      "NoExternalBuffersAllowed",
  };
  // Negative numbers are rejected before the cast to size_t, so they cannot wrap into a large
  // index.
  if (status < 0 || static_cast<std::size_t>(status) >= kNames.size()) return "Unknown";
  return kNames[static_cast<std::size_t>(status)];
}

}  // namespace tessorin
