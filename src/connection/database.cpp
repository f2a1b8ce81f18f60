/*
 * Keeps database values in the type they arrived in, converts them on request, and walks a result
 * held wholly in memory. A query gets its statement first, then Open has the connection read every
 * row into result_; moving and reading after that touch only this copy and the row index. Closing,
 * reopening or setting a new statement discards the rows, and with them any Field reference handed
 * out. Wrong use and failed conversions are reported as DbError.
 */
#include "connection/database.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "utils/cp1250.h"
#include "utils/regional.h"
#include "utils/text.h"

namespace velmar {

Field Field::Integer(std::int64_t v) {
    Field f(FieldType::Integer);
    f.int_ = v;
    return f;
}

Field Field::Float(double v) {
    Field f(FieldType::Float);
    f.float_ = v;
    return f;
}

Field Field::Text(std::string v) {
    Field f(FieldType::Text);
    f.text_ = std::move(v);
    return f;
}

Field Field::DateTime(double v) {
    Field f(FieldType::DateTime);
    // Shares float_ with Float; only the type tells the two apart, which is why the numeric
    // conversions treat them alike.
    f.float_ = v;
    return f;
}

namespace {

std::string ShortestFloat(double v) {
    char buf[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives 0.3. Very large or small
    // values come out with an exponent, such as 1e+20.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string out(buf);
    const char sep = DecimalSeparator();
    for (char& ch : out)
        if (ch == '.') ch = sep;
    return out;
}

[[noreturn]] void ConversionError(std::string_view text, const char* what) {
    throw DbError(Format(W1250("'%s' není platná hodnota typu %s."), {text, what}));
}

// Only spaces around the number are dropped. The decimal point is a dot whatever the regional
// separator: " 12.5 " gives 12.5, while "12,5" stops at the comma and is refused, as are empty
// text and values out of range.
double ParseNumber(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    double v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size())
        ConversionError(text, "float");
    return v;
}

}  // namespace

std::string Field::AsString() const {
    switch (type_) {
        case FieldType::Null:
            return {};
        case FieldType::Integer:
            return std::to_string(int_);
        case FieldType::Float:
            return ShortestFloat(float_);
        case FieldType::Text:
            return text_;
        case FieldType::DateTime:
            return FormatDateTime(float_);
    }
    return {};
}

std::int32_t Field::AsInteger() const {
    switch (type_) {
        case FieldType::Null:
            return 0;
        case FieldType::Integer:
            return static_cast<std::int32_t>(int_);
        case FieldType::Float:
        case FieldType::DateTime:
            // To the nearest, a half to the even neighbour: 56.5 reads as 56.
            return static_cast<std::int32_t>(std::llrint(float_));
        case FieldType::Text: {
            std::int32_t v = 0;
            // Stricter than ParseNumber: no spaces are trimmed, so " 7" fails, and so do "7.5" and
            // "3000000000", which does not fit 32 bits.
            const auto res = std::from_chars(text_.data(), text_.data() + text_.size(), v);
            if (text_.empty() || res.ec != std::errc() || res.ptr != text_.data() + text_.size())
                ConversionError(text_, "integer");
            return v;
        }
    }
    return 0;
}

double Field::AsFloat() const {
    switch (type_) {
        case FieldType::Null:
            return 0;
        case FieldType::Integer:
            return static_cast<double>(int_);
        case FieldType::Float:
        case FieldType::DateTime:
            return float_;
        case FieldType::Text:
            return ParseNumber(text_);
    }
    return 0;
}

double Field::AsDateTime() const {
    // Text is never parsed as a date. Other types go through AsFloat, so NULL gives 0 and an
    // integer counts as whole days.
    if (type_ == FieldType::Text) ConversionError(text_, "datetime");
    return AsFloat();
}

std::string Field::AsVariantText() const {
    if (type_ == FieldType::Null)
        throw DbError(W1250("Hodnotu typu (Null) nelze převést na text."));
    return AsString();
}

void Query::SetSql(std::string statement) {
    // Drops the old rows, so they cannot be read as the result of the new statement.
    Close();
    sql_ = std::move(statement);
}

void Query::Open() {
    // Closing first means that a failed Select leaves the query closed and empty, not showing
    // earlier rows; active_ is set only after success.
    Close();
    if (!connection_) throw DbError(W1250("Databáze není připojena."));
    result_ = connection_->Select(sql_);
    row_ = 0;
    active_ = true;
}

void Query::Close() {
    // With no rows and index 0, Eof is true on a closed query. The statement is kept, so Open can
    // run it again.
    result_ = {};
    row_ = 0;
    active_ = false;
}

void Query::Next() {
    // The index stops one past the last row: with 3 rows it stays at 3.
    if (!Eof()) ++row_;
}

void Query::RequireRow() const {
    // Tested first, because a closed query is at Eof too and would get the wrong message.
    if (!active_) throw DbError(W1250("Dotaz není otevřen."));
    if (Eof()) throw DbError(W1250("Dotaz nemá žádný aktuální řádek."));
}

const std::string& Query::FieldName(int index) const {
    if (index < 0 || index >= FieldCount())
        throw DbError(Format(W1250("Sloupec %d neexistuje."), {std::int64_t{index}}));
    return result_.columns[static_cast<size_t>(index)];
}

const Field& Query::Fields(int index) const {
    // Called only for its range check, so a bad column is reported before a missing row.
    FieldName(index);
    RequireRow();
    return result_.rows[row_][static_cast<size_t>(index)];
}

const Field& Query::FieldByName(std::string_view name) const {
    // With duplicate column names the first one wins. A closed query has no columns, so it ends in
    // the not-found error below.
    for (int i = 0; i < FieldCount(); ++i)
        if (EqualsIgnoringAsciiCase(result_.columns[static_cast<size_t>(i)], name))
            return Fields(i);
    throw DbError(Format(W1250("Sloupec '%s' nebyl nalezen."), {name}));
}

}  // namespace velmar
