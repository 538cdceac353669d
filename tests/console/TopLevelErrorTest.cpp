/*
 * Checks the text that DescribeCurrentException makes from an exception: the readable type name, a
 * colon and the message. Each case throws through Describe, which catches the exception and
 * returns its description for comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "console/TopLevelError.h"
#include "settings/UnicodeIniFile.h"

namespace tessary {
namespace {

std::string Describe(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    // The call has to stay inside the handler, because there is no current exception once the
    // handler is left.
    return DescribeCurrentException();
  }
  // Matches no expected text, so a case that throws nothing fails.
  return "nothing thrown";
}

TEST(TopLevelErrorTest, DemangledClassNameAndMessage) {
  struct {
    const char* title;
    std::function<void()> thrower;
    std::string expected;
  } cases[] = {
      {"standard exception", [] { throw std::out_of_range("index 7"); },
       "std::out_of_range: index 7"},
      {"this program's exception", [] { throw TIniReadError("/x/Tessary.ini", 21); },
       "tessary::TIniReadError: " + std::string(TIniReadError("/x/Tessary.ini", 21).what())},
      {"an exception that is no std::exception", [] { throw 42; }, "int: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(Describe(c.thrower), c.expected);
  }
}

}  // namespace
}  // namespace tessary
