/*
 * Splits configuration text into lines as the driver manager reads them, and rebuilds it with
 * chosen lines changed. The IniFile constructor cuts the text and hands each line or piece to
 * AddLine, which classifies it and extends the current section. Lines hold offsets into the stored
 * text, and Key and Value cut their views from it. IniEdit collects changes by line index, and
 * Result then walks the lines once, copying untouched ones byte for byte.
 */
#include "odbcconfig/inifile.h"

#include <algorithm>
#include <cerrno>

#include "utils/text.h"

namespace velmar {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

// [at, at + size) of `s` within `text` without the blanks around it.
void Trim(std::string_view text, size_t& at, size_t& size) {
    // For "  ab " this gives b = 2 and a last non-blank at 3, so the range moves by 2 and its size
    // becomes 2. A range of blanks only keeps its start and gets size 0.
    const std::string_view s = text.substr(at, size);
    const size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) {
        size = 0;
        return;
    }
    at += b;
    size = s.find_last_not_of(kBlanks) - b + 1;
}

}  // namespace

IniFile::IniFile(std::string text) : text_(std::move(text)) {
    const std::string_view all(text_);
    lines_.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        const size_t next = end == std::string_view::npos ? all.size() : end + 1;
        if (end == std::string_view::npos) end = all.size();
        // CR LF; a CR with no LF after it, at the very end, is the line's own.
        const size_t eol = end < next && end > pos && all[end - 1] == '\r' ? end - 1 : end;
        // Includes the line ending, which therefore counts towards the limit.
        const std::string_view bytes = all.substr(pos, next - pos);
        // Blanks past the first piece make pieces the driver manager skips.
        const bool whole =
            bytes.find('\0') == std::string_view::npos &&
            (bytes.size() <= kMaxLineBytes ||
             bytes.find_first_not_of(kBlanks, kMaxLineBytes) == std::string_view::npos);
        if (whole) {
            IniLine line;
            line.begin = pos;
            line.eol = eol;
            line.next = next;
            AddLine(line, eol);
        } else {
            // A short line with a NUL byte comes here too, as a single piece. With a limit of 999,
            // 1997 bytes of text plus CR LF make pieces of 999, 999 and 1; the last holds only the
            // LF, and clamping eol to its start makes it blank.
            for (size_t piece = pos; piece < next; piece += kMaxLineBytes) {
                IniLine line;
                line.begin = piece;
                line.next = std::min(piece + kMaxLineBytes, next);
                line.eol = std::clamp(eol, piece, line.next);
                line.whole = false;
                line.continues = piece != pos;
                // What the driver manager reads of a piece ends at a NUL byte.
                AddLine(line, std::min(line.eol, all.find('\0', piece)));
            }
        }
        pos = next;
    }
    if (!sections_.empty()) sections_.back().end = lines_.size();
    // Only the sections go: the lines stay, so the text can still be reproduced, but Find has
    // nothing to return.
    if (ignored_) sections_.clear();
    // emplace leaves an existing name alone, so each section learns the index of the earliest one
    // of its name: [A], [b], [a] get 0, 1, 0.
    for (size_t i = 0; i < sections_.size(); ++i)
        sections_[i].first = firstByName_.emplace(AsciiUpper(Name(sections_[i])), i).first->second;
}

// Must be called in file order, since a line belongs to the last section opened. contentEnd limits
// only what is interpreted; the line's own offsets still cover all its bytes.
void IniFile::AddLine(IniLine line, size_t contentEnd) {
    const std::string_view all(text_);
    size_t at = line.begin, size = contentEnd - line.begin;
    Trim(all, at, size);
    const size_t index = lines_.size();
    if (size == 0) {
        line.kind = IniLine::Kind::Blank;
    } else if (all[at] == '#' || all[at] == ';') {
        line.kind = IniLine::Kind::Comment;
    } else if (all[at] == '[') {
        // The driver manager takes a file whose first entry is indented,
        // or is no section, for no configuration at all.
        if (sections_.empty() && at != line.begin) ignored_ = true;
        line.kind = IniLine::Kind::Section;
        // Text after the bracket is ignored: "[ abc ] x" is named "abc". Without a closing bracket
        // the rest of the line is the name.
        const size_t close = all.substr(at + 1, size - 1).find(']');
        line.keyAt = at + 1;
        line.keySize = close == std::string_view::npos ? size - 1 : close;
        Trim(all, line.keyAt, line.keySize);
        if (!sections_.empty()) sections_.back().end = index;
        IniSection section;
        section.header = index;
        // contentEnd is one past the last entry, end one past the last line, so trailing blanks
        // and comments lie between them.
        section.contentEnd = section.end = index + 1;
        sections_.push_back(section);
    } else {
        if (sections_.empty()) ignored_ = true;
        line.kind = IniLine::Kind::Entry;
        const std::string_view content = all.substr(at, size);
        // The first '=' splits, so "key = a=b" has the value "a=b". Without one the whole text is
        // the key.
        const size_t eq = content.find('=');
        line.keyAt = at;
        line.keySize = eq == std::string_view::npos ? size : eq;
        Trim(all, line.keyAt, line.keySize);
        if (eq != std::string_view::npos) {
            line.valueAt = at + eq + 1;
            line.valueSize = size - eq - 1;
            Trim(all, line.valueAt, line.valueSize);
        }
        if (!sections_.empty()) {
            sections_.back().entries.push_back(index);
            sections_.back().contentEnd = index + 1;
        }
    }
    // Keeps the first such line. A header counts against its own section, which was added above.
    if (!line.whole && !sections_.empty() && !sections_.back().misread)
        sections_.back().misread = index;
    lines_.push_back(line);
}

std::string_view IniFile::Key(size_t line) const {
    return std::string_view(text_).substr(lines_[line].keyAt, lines_[line].keySize);
}

std::string_view IniFile::Value(size_t line) const {
    return std::string_view(text_).substr(lines_[line].valueAt, lines_[line].valueSize);
}

const IniSection* IniFile::Find(std::string_view name) const {
    const auto found = firstByName_.find(AsciiUpper(name));
    return found == firstByName_.end() ? nullptr : &sections_[found->second];
}

// Entries are in file order, so the first of a repeated key wins.
std::optional<size_t> IniFile::Entry(const IniSection& section, std::string_view key) const {
    for (const size_t line : section.entries)
        if (EqualsIgnoringAsciiCase(Key(line), key)) return line;
    return std::nullopt;
}

// The first line decides for the whole file; text without any LF gets a plain "\n".
std::string_view IniFile::LineEnding() const {
    const size_t lf = text_.find('\n');
    if (lf != std::string::npos && lf > 0 && text_[lf - 1] == '\r') return "\r\n";
    return "\n";
}

// Counts the LFs before the line, so pieces of one long line share a number.
size_t IniFile::LineNumber(size_t line) const {
    const auto begin = text_.begin();
    return 1 + static_cast<size_t>(std::count(
                   begin, begin + static_cast<std::ptrdiff_t>(lines_[line].begin), '\n'));
}

// Indices are those of the file as read; earlier changes do not shift them. The content comes
// without a line ending.
void IniEdit::Replace(size_t line, std::string content) {
    changes_[line].replacement = std::move(content);
}

// Removal outweighs a replacement of the same line, but not the insertions before it.
void IniEdit::Remove(size_t line) {
    changes_[line].removed = true;
}

// Goes before the given line, in call order; the index one past the last line appends to the file.
void IniEdit::Insert(size_t line, std::string content) {
    changes_[line].inserted.push_back(std::move(content));
}

std::string IniEdit::Result() const {
    const std::string& text = file_.text();
    const std::string_view ending = file_.LineEnding();
    std::string out;
    out.reserve(text.size() + 256);
    // A line that had no ending (the last one) gets one when more follows;
    // the pieces of a line follow each other as they were.
    auto append = [&](std::string_view piece, bool startsLine) {
        if (startsLine && !out.empty() && out.back() != '\n') out += ending;
        out += piece;
    };
    for (size_t i = 0; i <= file_.lines().size(); ++i) {
        for (const std::string& inserted : changes_[i].inserted) {
            append(inserted, true);
            out += ending;
        }
        // Comes after the insertions, so text inserted at a removed line takes its place, and the
        // slot past the end never reaches lines().
        if (i == file_.lines().size() || changes_[i].removed) continue;
        const IniLine& line = file_.lines()[i];
        if (changes_[i].replacement) {
            append(*changes_[i].replacement, true);
            // Keeps the line's original ending, or none if it had none.
            out.append(text, line.eol, line.next - line.eol);
        } else {
            append(std::string_view(text).substr(line.begin, line.next - line.begin),
                   !line.continues);
        }
    }
    return out;
}

}  // namespace velmar
