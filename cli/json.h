// JSON Lines output of the headless runner: one flat object per line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velmar::cli {

// UTF-8 with every byte that is not part of a well-formed sequence replaced
// by U+FFFD, so that anything read from the platform prints as text.
std::string WellFormedUtf8(std::string_view text);

// A JSON string literal, quotes included; the text must be well-formed UTF-8.
// Only the quote, the backslash and control characters are escaped.
std::string JsonString(std::string_view utf8);

struct JsonMember {
    enum class Kind { String, Integer, Boolean };
    JsonMember(std::string_view k, std::string_view v) : key(k), kind(Kind::String), text(v) {}
    JsonMember(std::string_view k, const char* v) : JsonMember(k, std::string_view(v)) {}
    JsonMember(std::string_view k, std::int64_t v) : key(k), kind(Kind::Integer), integer(v) {}
    JsonMember(std::string_view k, std::int32_t v) : JsonMember(k, std::int64_t{v}) {}
    JsonMember(std::string_view k, bool v) : key(k), kind(Kind::Boolean), boolean(v) {}

    std::string_view key;
    Kind kind;
    std::string_view text;
    std::int64_t integer = 0;
    bool boolean = false;
};

// A compact object with its keys in ascending order, whatever order they are
// given in: scripts written against earlier versions see the same bytes.
std::string JsonObject(std::initializer_list<JsonMember> members);

}  // namespace velmar::cli
