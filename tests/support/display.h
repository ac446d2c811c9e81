#pragma once
// Tests that open a window skip where there is no display, except under CI (CI=true), where a skip would let
// the run pass without having drawn anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace fray::test {

/// True when the environment marks a CI run: CI set to anything but "", "0" or "false".
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  std::string v = ci;
  return !(v.empty() || v == "0" || v == "false" || v == "False" || v == "FALSE");
}

}  // namespace fray::test

/// At the top of a test that needs a display: skips without one, or fails under CI.
#define FRAY_REQUIRE_DISPLAY()                                                        \
  do {                                                                                \
    if (!std::getenv("DISPLAY")) {                                                    \
      if (::fray::test::UnderCi()) {                                                  \
        FAIL() << "no display under CI (CI=true); scripts/test runs this under Xvfb"; \
      }                                                                               \
      GTEST_SKIP() << "no display (scripts/test runs this under Xvfb)";               \
    }                                                                                 \
  } while (0)
