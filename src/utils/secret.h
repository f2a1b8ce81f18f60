// Passwords in memory: one type that holds a secret text and overwrites it as
// soon as it goes. Every copy of a password the program makes is a Secret, so
// that no copy outlives its use unwiped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace velmar {

class Secret {
  public:
    Secret() = default;
    // Takes the text over; what the caller keeps of it is the caller's.
    Secret(std::string text) : text_(std::move(text)) {}  // NOLINT: a plain text becomes one
    Secret(const char* text) : text_(text) {}             // NOLINT
    Secret(const Secret& other) : text_(other.text_) {}
    // A moved secret is copied and the source wiped: a short string's
    // characters live inside the object, where a plain move leaves them.
    Secret(Secret&& other) noexcept : text_(other.text_) { other.Wipe(); }
    Secret& operator=(const Secret& other) {
        if (this != &other) Assign(other.text_);
        return *this;
    }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            Assign(other.text_);
            other.Wipe();
        }
        return *this;
    }
    ~Secret() { Wipe(); }

    const std::string& Text() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }

    // Appends without leaving a copy behind: the old buffer is wiped when the
    // text has to move to a larger one.
    void Append(std::string_view more) {
        if (text_.size() + more.size() > text_.capacity()) {
            std::string larger;
            larger.reserve(2 * (text_.size() + more.size()));
            larger.append(text_);
            Wipe();
            text_.swap(larger);
        }
        text_.append(more);
    }
    void Append(char ch) { Append(std::string_view(&ch, 1)); }

    // Overwrites every byte the text ever used, and empties it.
    void Wipe() {
        text_.resize(text_.capacity());
        platform::Wipe(text_.data(), text_.size());
        text_.clear();
    }

  private:
    void Assign(const std::string& text) {
        Wipe();
        Append(text);
    }

    std::string text_;
};

}  // namespace velmar
