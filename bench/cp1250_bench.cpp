// Code page conversion of 64 MiB of mixed Czech text, each direction, against
// glibc's iconv. Both sides allocate their output on every call (ours a
// std::string, iconv a bare buffer), and both outputs must be identical
// before anything is timed.
//
//   bench_cp1250 [MiB] [repetitions]
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utils/cp1250.h"

using Clock = std::chrono::steady_clock;

namespace {

// Words of ordinary Czech prose; about one byte in eight is a letter with a
// diacritic, as in real text.
const char* const kWords[] = {
    "a",         "je",        "se",         "na",         "v",         "že",
    "to",        "s",         "z",          "do",         "o",         "který",
    "by",        "jako",      "ale",        "jeho",       "když",      "už",
    "ještě",     "také",      "před",       "při",        "podle",     "mezi",
    "české",     "republiky", "databáze",   "tabulka",    "sloupec",   "řetězec",
    "číslo",     "hodnota",   "účetnictví", "faktura",    "položka",   "zákazník",
    "dodavatel", "skladová",  "evidence",   "objednávka", "ceník",     "měsíc",
    "rok",       "den",       "týden",      "čtvrtletí",  "období",    "uzávěrka",
    "příjem",    "výdej",     "Příliš",     "žluťoučký",  "kůň",       "úpěl",
    "ďábelské",  "ódy",       "Šťastný",    "Žďár",       "Ústí",      "nad",
    "Labem",     "Brno",      "Praha",      "Ostrava",    "Plzeň",     "Liberec",
    "Olomouc",   "České",     "Budějovice", "Hradec",     "Králové",   "Pardubice",
    "Zlín",      "Havířov",   "Kladno",     "Most",       "Opava",     "Frýdek-Místek",
    "Karviná",   "Jihlava",   "Teplice",    "Děčín",      "Karlovy",   "Vary",
    "Chomutov",  "Jablonec",  "Mladá",      "Boleslav",   "Prostějov", "Přerov",
    "Třebíč",
};
// Five of the ten entries are a plain space, so about half of the gaps are one; the others bring
// in punctuation and line ends.
const char* const kSeparators[] = {" ", " ", " ", " ", " ", ", ", ". ", "\r\n", "; ", " - "};

// Strings together random picks of words, numbers and separators. The generator's start value is
// fixed, so a given size yields the same bytes on every run.
std::string MixedCzechText(size_t bytes) {
    std::vector<std::string> words;
    // Converted once up front, so that the loop below only appends ready Windows-1250 bytes.
    for (const char* w : kWords) words.push_back(velmar::Utf8ToCp1250(w));
    std::string text;
    // The loop can overshoot `bytes` by one word and its separator; the spare 64 bytes take that
    // without another allocation.
    text.reserve(bytes + 64);
    // An xorshift generator: its state must not start at zero, because shifts and XORs would keep
    // it there.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const size_t nWords = words.size();
    const size_t nSeparators = std::size(kSeparators);
    while (text.size() < bytes) {
        const std::uint64_t r = next();
        // About one piece in 23 is a number of at most five digits instead of a word.
        if (r % 23 == 0)
            text += std::to_string(r % 100000);
        else
            text += words[r % nWords];
        // The separator is picked from the upper 32 bits, so it is not tied to the remainder that
        // picked the word.
        text += kSeparators[(r >> 32) % nSeparators];
    }
    // Cuts the last piece to reach the exact size. With one byte per character this cannot split a
    // letter, as it could in UTF-8.
    text.resize(bytes);
    return text;
}

// The whole text through iconv in one call, into a freshly allocated buffer
// that is neither zero-filled nor copied: iconv's best case.
struct IconvOutput {
    // `view()` points into this buffer, so a view must not outlive the object it came from.
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// Note the order, target before source, as in iconv_open. The descriptor is opened and closed on
// every call, so that cost is part of the measured time.
IconvOutput IconvConvert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::perror("iconv_open");
        std::exit(1);
    }
    // The text's Czech letters take two bytes in UTF-8 and one in Windows-1250, so twice the input
    // is enough in either direction.
    const size_t capacity = in.size() * 2;
    IconvOutput out{std::unique_ptr<char[]>(new char[capacity])};
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data.get();
    size_t dstLeft = capacity;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
        std::perror("iconv");
        std::exit(1);
    }
    iconv_close(cd);
    // iconv lowers `dstLeft` by what it writes: a capacity of 200 with 70 left means 130 bytes of
    // output.
    out.size = capacity - dstLeft;
    return out;
}

// Temporaries made inside `f` are also destroyed inside it, so the time includes freeing the
// output.
template <typename F>
double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes a copy because sorting reorders it. Nine times give index 4, the fifth; an even count
// gives the upper of the two middle ones.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Direction(const char* label, const std::string& input, std::string (*ours)(std::string_view),
               const char* to, const char* from, int repetitions) {
    // Identical output first: the comparison is only fair between equals.
    if (ours(input) != IconvConvert(to, from, input).view()) {
        std::fprintf(stderr, "%s: our output differs from iconv's\n", label);
        std::exit(1);
    }
    std::vector<double> oursTimes, iconvTimes;
    size_t sink = 0;
    for (int i = 0; i < repetitions; ++i) {
        // The two sides take turns within each repetition, so a slow change in the machine's speed
        // touches both alike.
        oursTimes.push_back(Seconds([&] { sink += ours(input).size(); }));
        iconvTimes.push_back(Seconds([&] { sink += IconvConvert(to, from, input).size; }));
    }
    const double mib = static_cast<double>(input.size()) / (1024.0 * 1024.0);
    const double o = Median(oursTimes), c = Median(iconvTimes);
    // Throughput is size over time, so the ratio of throughputs is the inverse ratio of times: 100
    // ms for ours and 200 ms for iconv give 2.00x.
    std::printf(
        "%s: ours %.1f MiB/s (median %.1f ms), iconv %.1f MiB/s (median %.1f ms), "
        "throughput ratio %.2fx [sink %zu]\n",
        label, mib / o, o * 1000, mib / c, c * 1000, c / o, sink % 10);
}

}  // namespace

int main(int argc, char* argv[]) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::string cp = MixedCzechText(mib << 20);
    // The second direction's input. The first Direction call compares this same conversion with
    // iconv's before the second one runs.
    const std::string utf8 = velmar::Cp1250ToUtf8(cp);
    size_t high = 0;
    for (const char ch : cp) high += static_cast<unsigned char>(ch) >= 0x80;
    std::printf("text: %zu MiB Windows-1250 (%.1f%% bytes with diacritics), %.1f MiB as UTF-8\n",
                mib, 100.0 * static_cast<double>(high) / static_cast<double>(cp.size()),
                static_cast<double>(utf8.size()) / (1024.0 * 1024.0));
    Direction("cp1250->utf8", cp, velmar::Cp1250ToUtf8, "UTF-8", "CP1250", repetitions);
    Direction("utf8->cp1250", utf8, velmar::Utf8ToCp1250, "CP1250", "UTF-8", repetitions);
    return 0;
}
