// Number and date formatting with the user's regional settings.
//
// The separator is read from the environment's numeric locale (LC_ALL,
// LC_NUMERIC, LANG) without switching the process's C locale: ODBC drivers
// format and parse numbers with the C library, and a comma there would corrupt
// every floating-point value that crosses the driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// The decimal separator of the user's numeric locale ('.' when none is set).
char DecimalSeparator();

// The text with every decimal separator of the regional settings replaced by
// `separator`; unchanged when the regional separator already is `separator`.
std::string ChangeDecimalSeparator(std::string_view text, char separator);

// Fixed notation with `decimals` digits and the regional decimal separator.
std::string FormatFixed(double value, int decimals);

// Date-time values count days since 1899-12-30, the time of day being the
// fraction of a day.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond = 0);

struct DateTimeParts {
    int year, month, day, hour, minute, second, millisecond;
};
DateTimeParts DecodeDateTime(double value);

// "yyyy-mm-dd hh:nn:ss"; colons always separate the time, as SQL needs them.
std::string FormatDateTime(double value);

}  // namespace velmar
