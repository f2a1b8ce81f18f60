#include "utils/secret.h"

namespace velmar {

void Wipe(void* bytes, std::size_t size) {
    // Through a volatile pointer: a store to memory about to be freed is
    // otherwise dead and may be dropped.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace velmar
