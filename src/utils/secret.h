// Passwords in memory: overwritten as soon as they are no longer needed.
#pragma once

#include <string>

#include "platform/platform.h"

namespace velmar {

inline void Wipe(std::string& text) {
    platform::Wipe(text.data(), text.size());
}

// A password that is wiped when the last of it goes.
struct SecretText {
    std::string text;
    explicit SecretText(std::string value) : text(std::move(value)) {}
    ~SecretText() { Wipe(text); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
};

}  // namespace velmar
