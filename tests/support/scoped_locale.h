// The environment's numeric locale for one test: the decimal separator the
// runner and the formatting read.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "utils/regional.h"

namespace velmar::testing {

class ScopedLocale {
  public:
    // "C" (a full stop) or "cs_CZ.UTF-8" (a comma).
    explicit ScopedLocale(const char* name)
        : wanted_(std::string(name) == "C" ? '.' : ','),
          saved_(std::getenv("LC_ALL") ? std::optional<std::string>(std::getenv("LC_ALL"))
                                       : std::nullopt) {
        platform::SetEnvironment("LC_ALL", name);
    }
    ~ScopedLocale() { platform::SetEnvironment("LC_ALL", saved_ ? saved_->c_str() : nullptr); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // Whether the process now has that separator. On Windows it comes from
    // the user's regional settings, fixed for the process: the tests run there
    // once under each, and a test meant for the other one is skipped.
    bool Holds() const {
#ifdef _WIN32
        return DecimalSeparator() == wanted_;
#else
        return true;  // a missing locale shows in the test itself
#endif
    }

  private:
    char wanted_;
    std::optional<std::string> saved_;
};

}  // namespace velmar::testing

// The numeric locale `name` for the rest of the test, or the test skipped
// where the process cannot take it.
#define VELMAR_NUMERIC_LOCALE(name)                           \
    const ::velmar::testing::ScopedLocale scopedLocale(name); \
    if (!scopedLocale.Holds())                                \
    GTEST_SKIP() << "the decimal separator of this process is not that of " << name
