// What the program asks of the operating system, in one place: a POSIX side
// and a Windows side (posix.cpp, windows.cpp; files in files.h), one of them
// built. Nothing else in the program includes a POSIX or Windows header.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace velmar::platform {

// --- The process ---

// Flushes standard output and error and ends the process with `status` at
// once: no destructors, no exit handlers (a thread may be inside a driver).
[[noreturn]] void ExitNow(int status);

// The environment's language for the system's and the libraries' messages,
// and the character set they come in; numbers stay the C library's (the
// drivers format and parse them with it).
void UseMessageLocale();

// One malloc arena for every thread, where the C library has arenas: the
// threads of a run take turns, and an arena of a thread's own would be fresh
// pages to fault in. Does nothing elsewhere.
void UseOneMallocArena();

// Standard output takes UTF-8 bytes as they are: no translation of line ends,
// and a console shows them as UTF-8.
void UseUtf8Output();

// Calls `handler` on every Ctrl-C (SIGINT, or the console's Ctrl-C and
// Ctrl-Break). It runs in a signal handler or on a thread of its own: it may
// only set atomics and call ExitNow.
void OnInterrupt(void (*handler)());

// Sets an environment variable of the process, or removes it for null.
void SetEnvironment(const char* name, const char* value);

// Sets TZ (removes it for null) and makes the local time follow it at once.
void SetTimeZone(const char* tz);

// --- The console ---

// Whether standard input is a terminal (a console on Windows).
bool StdinIsTerminal();

// Overwrites the bytes in a way the compiler cannot leave out: for secrets
// in memory about to be freed.
void Wipe(void* bytes, std::size_t size);

// One line of `in` without its line break (a CR before it goes too); empty
// at the end of the input. The buffer it was read into is wiped.
std::string ReadLine(std::FILE* in);

// Asks for a password on standard error and reads it from the terminal
// without echo.
std::string ReadPasswordWithoutEcho(const char* prompt);

// --- The machine and its clock ---

// This computer's name as the network knows it; empty when the system does
// not say.
std::string ComputerName();

// A moment in the system's local time, with that time's offset from UTC in
// seconds (east of Greenwich positive).
struct LocalTime {
    std::tm tm{};
    long utcOffset = 0;
};
std::optional<LocalTime> ToLocalTime(std::time_t when);

// This process's number, as the system's tools show it.
int ProcessId();

// --- Memory and the regional settings ---

// A hint that a large buffer about to be filled should get huge pages; the
// system may ignore it.
void AdviseHugePages(void* data, std::size_t size);

// The user's decimal separator, from the environment's numeric locale (the
// user's regional settings on Windows); nothing when it is wider than a byte.
std::optional<char> UserDecimalSeparator();

}  // namespace velmar::platform
