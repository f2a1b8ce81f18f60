// An odbc.ini read with the driver manager's rules, every line's place in the
// bytes kept: the listing and the store read it the same way, and a change
// rewrites the lines of one section and leaves every other byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmar {

// unixODBC reads odbc.ini with fgets into a buffer of 1000 bytes: a line is
// read in pieces of 999 bytes, and each piece is a line of its own to it.
constexpr size_t kMaxLineBytes = 999;

// A line as the driver manager reads it. A line of the file that it reads
// otherwise than it is written (past 999 bytes there is more than blanks, or
// it holds a NUL byte) gives one IniLine per piece, none of them whole.
struct IniLine {
    enum class Kind { Blank, Comment, Section, Entry };
    Kind kind = Kind::Blank;
    size_t begin = 0;  // the line's (or piece's) first byte
    size_t eol = 0;    // its line ending ("\n", "\r\n" or none at the end or inside a line)
    size_t next = 0;   // the next line's (or piece's) first byte
    // A section's name, or an entry's key and value, trimmed.
    size_t keyAt = 0, keySize = 0;
    size_t valueAt = 0, valueSize = 0;
    bool whole = true;       // the file's line, read as written
    bool continues = false;  // a later piece of the line before
};

struct IniSection {
    size_t header = 0;  // the line "[name]"
    size_t end = 0;     // one past its last line: the next header, or the end
    // One past its last entry, or past the header when it has none; the blank
    // lines and comments after it lead to the next section.
    size_t contentEnd = 0;
    std::vector<size_t> entries;  // its entry lines, in file order
    // The first section of the same name (compared as unixODBC compares):
    // the one the driver manager answers with. Its own index when it is.
    size_t first = 0;
    // Its first line (header to end) that is not whole, if any: the section
    // cannot be changed line by line as the driver manager reads it.
    std::optional<size_t> misread;
};

class IniFile {
  public:
    explicit IniFile(std::string text);

    const std::string& text() const { return text_; }
    const std::vector<IniLine>& lines() const { return lines_; }
    const std::vector<IniSection>& sections() const { return sections_; }
    // The driver manager takes a file whose first entry is indented, or is no
    // section, for no configuration at all.
    bool ignored() const { return ignored_; }

    std::string_view Name(const IniSection& section) const { return Key(section.header); }
    std::string_view Key(size_t line) const;
    std::string_view Value(size_t line) const;
    // The first section of that name, compared as unixODBC compares (ASCII
    // letters without regard to case): the one the driver manager answers
    // with. Nullptr when there is none.
    const IniSection* Find(std::string_view name) const;
    // The first entry line of a key in a section, the one the driver manager
    // answers with; nothing when the section has no such key.
    std::optional<size_t> Entry(const IniSection& section, std::string_view key) const;
    // "\r\n" when the file's first line ends so, else "\n".
    std::string_view LineEnding() const;
    // The number of the file's line that holds `line`, from 1, for a person.
    size_t LineNumber(size_t line) const;

  private:
    void AddLine(IniLine line, size_t contentEnd);

    std::string text_;
    std::vector<IniLine> lines_;
    std::vector<IniSection> sections_;
    std::unordered_map<std::string, size_t> firstByName_;  // upper-case name -> section
    bool ignored_ = false;
};

// New bytes for an IniFile, line by line: what is not changed stays as it is.
// Only whole lines are changed; the pieces of a line stay together.
class IniEdit {
  public:
    explicit IniEdit(const IniFile& file) : file_(file), changes_(file.lines().size() + 1) {}
    // Gives a line new content; it keeps its own line ending.
    void Replace(size_t line, std::string content);
    void Remove(size_t line);
    // Puts a new line before `line` (the line count: at the end), after the
    // lines put there before.
    void Insert(size_t line, std::string content);
    std::string Result() const;

  private:
    struct Change {
        std::vector<std::string> inserted;
        std::optional<std::string> replacement;
        bool removed = false;
    };
    const IniFile& file_;
    std::vector<Change> changes_;
};

}  // namespace velmar
