// JSON Lines output of the headless runner: one flat object per line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmar::cli {

// One line of JSON Lines: the object compact, with its keys in ascending
// order (nlohmann's objects keep them so), as scripts written against earlier
// versions see them. Only the quote, the backslash and control characters are
// escaped; texts must be well-formed UTF-8.
std::string JsonLine(const nlohmann::json& object);

}  // namespace velmar::cli
