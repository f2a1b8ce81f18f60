// An odbc.ini as the store reads and rewrites it: whatever the bytes, the
// lines cover them exactly (a line the driver manager reads in pieces as its
// pieces), each section holds its own lines, and rewriting or removing one
// section that the store may change leaves every byte outside it as it was.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odbcconfig/inifile.h"

namespace {

using velmar::IniEdit;
using velmar::IniFile;
using velmar::IniLine;
using velmar::IniSection;

void Expect(bool condition) {
    if (!condition) std::abort();
}

// A name, key or value within its line's content; an empty one may be anywhere.
bool Inside(const IniLine& line, size_t at, size_t size) {
    return size == 0 || (line.begin <= at && at + size <= line.eol);
}

void CheckLines(const IniFile& ini, std::string_view input) {
    std::string joined;
    for (const IniLine& line : ini.lines()) {
        Expect(line.begin == joined.size() && line.begin <= line.eol && line.eol <= line.next);
        const std::string_view content = input.substr(line.begin, line.eol - line.begin);
        const std::string_view ending = input.substr(line.eol, line.next - line.eol);
        Expect(content.find('\n') == std::string_view::npos);
        Expect(line.continues == (line.begin > 0 && input[line.begin - 1] != '\n'));
        if (line.whole) {
            Expect(ending == "\n" || ending == "\r\n" ||
                   (ending.empty() && line.next == input.size()));
        } else {
            // Pieces of 999 bytes; the last one of a line may be shorter and
            // holds what is left of the line ending.
            const bool last = line.next == input.size() || input[line.next - 1] == '\n';
            Expect(line.next - line.begin == velmar::kMaxLineBytes ||
                   (last && line.next - line.begin < velmar::kMaxLineBytes));
            Expect(ending.size() <= 2 &&
                   ending.find_first_not_of("\r\n") == std::string_view::npos);
        }
        if (line.kind == IniLine::Kind::Section || line.kind == IniLine::Kind::Entry)
            Expect(Inside(line, line.keyAt, line.keySize));
        if (line.kind == IniLine::Kind::Entry) Expect(Inside(line, line.valueAt, line.valueSize));
        joined += input.substr(line.begin, line.next - line.begin);
    }
    Expect(joined == input);
}

void CheckSections(const IniFile& ini) {
    const std::vector<IniLine>& lines = ini.lines();
    const std::vector<IniSection>& sections = ini.sections();
    for (size_t i = 0; i < sections.size(); ++i) {
        const IniSection& s = sections[i];
        Expect(lines[s.header].kind == IniLine::Kind::Section);
        Expect(s.end == (i + 1 < sections.size() ? sections[i + 1].header : lines.size()));
        Expect(s.header < s.contentEnd && s.contentEnd <= s.end);
        size_t entries = 0;
        for (size_t line = s.header + 1; line < s.end; ++line) {
            Expect(lines[line].kind != IniLine::Kind::Section);
            if (lines[line].kind != IniLine::Kind::Entry) continue;
            Expect(entries < s.entries.size() && s.entries[entries++] == line);
            Expect(line < s.contentEnd);
        }
        Expect(entries == s.entries.size());
        Expect(s.first <= i && ini.Find(ini.Name(s)) == &sections[s.first]);
        size_t misread = s.end;
        for (size_t line = s.end; line-- > s.header;)
            if (!lines[line].whole) misread = line;
        Expect(s.misread == (misread < s.end ? std::optional<size_t>(misread) : std::nullopt));
    }
}

// The bytes before and after a section's lines.
std::string_view Before(const IniFile& ini, const IniSection& s) {
    return std::string_view(ini.text()).substr(0, ini.lines()[s.header].begin);
}
std::string_view After(const IniFile& ini, const IniSection& s) {
    const size_t from = s.end < ini.lines().size() ? ini.lines()[s.end].begin : ini.text().size();
    return std::string_view(ini.text()).substr(from);
}

// The section renamed, its first entry changed, the others removed and one
// added after them, as a save does; read again, it holds just that.
void CheckRewrite(const IniFile& ini, size_t index) {
    const IniSection& s = ini.sections()[index];
    IniEdit edit(ini);
    edit.Replace(s.header, "[Edited]");
    for (size_t i = 0; i < s.entries.size(); ++i) {
        if (i == 0)
            edit.Replace(s.entries[i], "Changed=1");
        else
            edit.Remove(s.entries[i]);
    }
    edit.Insert(s.contentEnd, "Added=2");
    const std::string result = edit.Result();
    const std::string_view before = Before(ini, s), after = After(ini, s);
    Expect(result.size() >= before.size() + after.size());
    Expect(result.compare(0, before.size(), before) == 0);
    Expect(result.compare(result.size() - after.size(), after.size(), after) == 0);

    const IniFile again(result);
    CheckLines(again, result);
    Expect(!again.ignored() && again.sections().size() == ini.sections().size());
    const IniSection& edited = again.sections()[index];
    std::vector<std::string_view> read;
    for (const size_t line : edited.entries) {
        read.push_back(again.Key(line));
        read.push_back(again.Value(line));
    }
    std::vector<std::string_view> meant{"Added", "2"};
    if (!s.entries.empty()) meant.insert(meant.begin(), {"Changed", "1"});
    Expect(again.Name(edited) == "Edited" && read == meant);
}

void CheckRemoval(const IniFile& ini, size_t index) {
    const IniSection& s = ini.sections()[index];
    IniEdit edit(ini);
    for (size_t line = s.header; line < s.end; ++line) edit.Remove(line);
    Expect(edit.Result() == std::string(Before(ini, s)) + std::string(After(ini, s)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const IniFile ini(input);
    CheckLines(ini, input);
    CheckSections(ini);
    // The first sections and the last one: each edit costs a pass over the
    // file. The store changes no section the driver manager reads in pieces.
    const size_t count = ini.sections().size();
    for (size_t i = 0; i < count; ++i) {
        if ((i >= 3 && i + 1 < count) || ini.sections()[i].misread) continue;
        CheckRewrite(ini, i);
        CheckRemoval(ini, i);
    }
    return 0;
}
