#include "json.h"

namespace velmar::cli {

std::string JsonLine(const nlohmann::json& object) {
    // Never throws on a text that is not UTF-8 after all: it would end the
    // run without its verdict.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

}  // namespace velmar::cli
