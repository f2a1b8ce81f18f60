/*
 * Writes numbers with the user's decimal separator and turns calendar dates into day-count doubles
 * and back. The number functions look the separator up on each call and swap it into finished
 * text. The date functions meet in day counts from 1970-01-01, which kEpochShift moves to and from
 * the doubles' own day zero.
 */
#include "utils/regional.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"

namespace velmar {

char DecimalSeparator() {
    // Separators wider than one byte (none in European locales) fall back.
    return platform::UserDecimalSeparator().value_or('.');
}

std::string ChangeDecimalSeparator(std::string_view text, char separator) {
    const char regional = DecimalSeparator();
    std::string out(text);
    if (regional == separator) return out;
    for (char& ch : out)
        if (ch == regional) ch = separator;
    return out;
}

std::string FormatFixed(double value, int decimals) {
    // Holds the longest double, 309 digits before the point, with a sign and up to 88 decimals;
    // snprintf cuts off anything beyond.
    char buf[400];
    // The process's C locale stays "C", so this always writes a full stop.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string out(buf);
    const char sep = DecimalSeparator();
    if (sep != '.')
        for (char& ch : out)
            if (ch == '.') ch = sep;
    return out;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years start in March here, so the leap day falls at the end: January 1970 is handled as part
    // of 1969.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing, so the last day of a leap cycle does not spill into
    // the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr std::int64_t kEpochShift = 25569;  // 1899-12-30 to 1970-01-01
constexpr double kMsPerDay = 86400000.0;

}  // namespace

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond) {
    const double days = static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kEpochShift);
    const double time =
        (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
    // Before day zero the time is subtracted: 1899-12-29 06:00 becomes -1 - 0.25 = -1.25, and
    // DecodeDateTime reads the fraction by its absolute value.
    return days >= 0 ? days + time : days - time;
}

DateTimeParts DecodeDateTime(double value) {
    // Negative values count whole days backwards but the time forwards.
    const double whole = std::trunc(value);
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
    auto days = static_cast<std::int64_t>(whole);
    // Rounding to milliseconds can fill a whole day: 1.999999999999 gives 86400000, which becomes
    // day 2 at 00:00 instead of hour 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    DateTimeParts p{};
    CivilFromDays(days - kEpochShift, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

std::string FormatDateTime(double value) {
    const DateTimeParts p = DecodeDateTime(value);
    char buf[64];
    // Milliseconds are dropped, not rounded: 12:00:00.999 prints as 12:00:00.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    return buf;
}

}  // namespace velmar
