#include <windows.h>
// After windows.h: these need its types.
#include <fcntl.h>
#include <io.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace velmar::platform {

namespace {

void (*g_interruptHandler)() = nullptr;

BOOL WINAPI CallInterruptHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_interruptHandler) g_interruptHandler();
    return TRUE;
}

}  // namespace

void ExitNow(int status) {
    std::fflush(nullptr);
    // Not ExitProcess: that would run the libraries' detach routines while a
    // thread may sit inside a driver.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) Sleep(INFINITE);
}

void UseMessageLocale() {
    // The drivers' messages come in the ANSI code page; the C library's
    // character functions follow it.
    setlocale(LC_CTYPE, "");
}

void UseOneMallocArena() {}

void UseUtf8Output() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
        GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
        SetConsoleOutputCP(CP_UTF8);
}

void OnInterrupt(void (*handler)()) {
    g_interruptHandler = handler;
    SetConsoleCtrlHandler(CallInterruptHandler, TRUE);
}

void SetEnvironment(const char* name, const char* value) {
    _putenv_s(name, value ? value : "");
}

void SetTimeZone(const char* tz) {
    SetEnvironment("TZ", tz);
    _tzset();
}

bool StdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string ReadPasswordWithoutEcho(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool console = GetConsoleMode(in, &saved) != 0;
    if (console) SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::string password = ReadLine(stdin);
    if (console) SetConsoleMode(in, saved);
    std::fputc('\n', stderr);
    return password;
}

std::string ComputerName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
    return std::string(name, size);
}

std::optional<LocalTime> ToLocalTime(std::time_t when) {
    LocalTime local;
    if (localtime_s(&local.tm, &when) != 0) return std::nullopt;
    // The local time read as if it were UTC, less the moment itself.
    std::tm copy = local.tm;
    const std::time_t asUtc = _mkgmtime(&copy);
    if (asUtc == -1) return std::nullopt;
    local.utcOffset = static_cast<long>(asUtc - when);
    return local;
}

int ProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

void AdviseHugePages(void*, std::size_t) {}

std::optional<char> UserDecimalSeparator() {
    wchar_t separator[8] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
    // One character and its terminator, within ASCII: anything else falls back.
    if (length != 2 || separator[0] == 0 || separator[0] > 0x7F) return std::nullopt;
    return static_cast<char>(separator[0]);
}

}  // namespace velmar::platform
