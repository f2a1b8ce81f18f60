#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace velmar::platform {

void Wipe(void* bytes, std::size_t size) {
    // Through a volatile pointer: a store to memory about to be freed is
    // otherwise dead and may be dropped.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

std::string ReadLine(std::FILE* in) {
    // Read into a buffer of our own that is wiped when it grows and at the
    // end: the line may be a password, and a growing string would leave
    // copies of it in freed memory.
    size_t capacity = 128, size = 0;
    char* buffer = static_cast<char*>(std::malloc(capacity));
    if (!buffer) return {};
    for (int ch; (ch = std::getc(in)) != EOF && ch != '\n';) {
        if (size + 1 == capacity) {
            char* larger = static_cast<char*>(std::malloc(capacity * 2));
            if (!larger) break;
            std::memcpy(larger, buffer, size);
            Wipe(buffer, size);
            std::free(buffer);
            buffer = larger;
            capacity *= 2;
        }
        buffer[size++] = static_cast<char>(ch);
    }
    if (size > 0 && buffer[size - 1] == '\r') --size;
    std::string line(buffer, size);
    Wipe(buffer, capacity);
    std::free(buffer);
    return line;
}

}  // namespace velmar::platform
