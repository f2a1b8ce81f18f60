// The headless runner's command line: whatever the arguments, parsing ends
// with options or one error sentence, never with an exception, and the
// sentence prints as JSON-safe text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "json.h"
#include "options.h"
#include "utils/cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments separated by NUL bytes, which no argument can hold.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    const velmar::cli::Options options = velmar::cli::ParseOptions(args);
    if (!options.error.empty() && options.error.back() != '.') std::abort();
    velmar::cli::JsonLine({{"error", velmar::WellFormedUtf8(options.error)}});
    return 0;
}
