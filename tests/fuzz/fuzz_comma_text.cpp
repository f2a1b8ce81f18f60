// The comma text of a list reads back as the same list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "utils/text.h"

namespace {

// Items in order: a quoted item ends at a lone quote, "" inside stands for ".
std::vector<std::string> ReadCommaText(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    size_t i = 0;
    for (;;) {
        std::string item;
        if (i < text.size() && text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) std::abort();  // unterminated
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ',') {
                if (text[i] == '"' || text[i] == ' ' || (text[i] >= 1 && text[i] <= 31))
                    std::abort();  // should have been quoted
                item += text[i++];
            }
        }
        items.push_back(item);
        if (i == text.size()) return items;
        if (text[i] != ',') std::abort();
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Items separated by 0xFF bytes; an empty input is the empty list.
    std::vector<std::string> items;
    if (size > 0) {
        items.emplace_back();
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == 0xFF)
                items.emplace_back();
            else
                items.back() += static_cast<char>(data[i]);
        }
    }
    const std::string text = velmar::CommaText(items);
    if (ReadCommaText(text) != items) std::abort();
    return 0;
}
