// Windows-1250 to UTF-8: well-formed UTF-8 at most twice as long, and back
// again every byte is itself or the space that stands for a letter the
// conversion does not carry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utils/cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = velmar::Cp1250ToUtf8(input);
    if (utf8.size() > 2 * input.size() || !velmar::IsValidUtf8(utf8)) std::abort();
    const std::string back = velmar::Utf8ToCp1250(utf8);
    if (back.size() != input.size()) std::abort();
    for (std::size_t i = 0; i < input.size(); ++i)
        if (back[i] != input[i] && back[i] != ' ') std::abort();
    if (velmar::Cp1250ToUtf8(back) != utf8) std::abort();
    if (!velmar::IsValidUtf8(velmar::Cp1250ToUtf8Display(input))) std::abort();
    return 0;
}
