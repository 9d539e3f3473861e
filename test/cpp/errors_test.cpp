#include "errors.hpp"

#include <gtest/gtest.h>

namespace tessorin {
namespace {

TEST(CodedError, TextFormIsBracketedCodeThenMessage) {
  struct Case {
    ErrorCode code;
    const char* text;
  };
  const Case cases[] = {
      {ErrorCode::NotAvailable, "[NOT_AVAILABLE] m"},       {ErrorCode::PermissionDenied, "[PERMISSION_DENIED] m"},
      {ErrorCode::SourceNotFound, "[SOURCE_NOT_FOUND] m"},  {ErrorCode::SourceLost, "[SOURCE_LOST] m"},
      {ErrorCode::InvalidArgument, "[INVALID_ARGUMENT] m"}, {ErrorCode::Failed, "[FAILED] m"},
  };
  for (const Case& c : cases) EXPECT_EQ((CodedError{c.code, "m"}.text()), c.text);
}

TEST(HostError, FromCodedErrorIsGenericFailureWithTextForm) {
  const HostError error = HostError::from({ErrorCode::SourceNotFound, "There is no display or window called x."});
  EXPECT_EQ(error.status, kStatusGenericFailure);
  EXPECT_EQ(error.reason, "[SOURCE_NOT_FOUND] There is no display or window called x.");
  EXPECT_EQ(error.cause, nullptr);
}

TEST(StatusName, CoversTheTableAndCallsTheRestUnknown) {
  struct Case {
    int status;
    const char* name;
  };
  const Case cases[] = {{0, "Ok"},
                        {1, "InvalidArg"},
                        {6, "NumberExpected"},
                        {9, "GenericFailure"},
                        {10, "PendingException"},
                        {17, "BigintExpected"},
                        {20, "DetachableArraybufferExpected"},
                        {22, "NoExternalBuffersAllowed"},
                        {23, "Unknown"},
                        {1024, "Unknown"},
                        {-1, "Unknown"}};
  for (const Case& c : cases) EXPECT_EQ(status_name(c.status), c.name) << c.status;
}

}  // namespace
}  // namespace tessorin
