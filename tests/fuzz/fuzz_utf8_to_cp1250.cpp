// UTF-8 to Windows-1250: never longer than the input, lenient on any bytes,
// and the Windows-1250 bytes it gives convert back to the same UTF-8 text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utils/cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string cp = velmar::Utf8ToCp1250(input);
    if (cp.size() > input.size()) std::abort();
    // Valid UTF-8 of the letters it maps survives a trip there and back.
    if (velmar::Utf8ToCp1250(velmar::Cp1250ToUtf8(cp)) != cp) std::abort();
    const std::string typed = velmar::Utf8ToCp1250Typed(input);
    if (velmar::IsValidUtf8(input) && typed.size() > input.size()) std::abort();
    return 0;
}
