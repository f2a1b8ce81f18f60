/*
 * Implements the process, console, clock and memory services of the platform layer with POSIX and
 * C library calls. Most are thin wrappers around process-wide state: locale, environment, time
 * zone and the terminal's mode. The interrupt handler is kept in a global, because a signal
 * handler receives no argument of the program's own.
 */
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace velmar::platform {

namespace {

void (*g_interruptHandler)() = nullptr;

void CallInterruptHandler(int) {
    if (g_interruptHandler) g_interruptHandler();
}

}  // namespace

void ExitNow(int status) {
    std::fflush(nullptr);
    _exit(status);
}

void UseMessageLocale() {
    setlocale(LC_CTYPE, "");
    setlocale(LC_MESSAGES, "");
}

void UseOneMallocArena() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void UseUtf8Output() {}

void OnInterrupt(void (*handler)()) {
    // Stored before sigaction installs the handler, so the first signal already finds it.
    g_interruptHandler = handler;
    struct sigaction action {};
    action.sa_handler = CallInterruptHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void SetEnvironment(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

void SetTimeZone(const char* tz) {
    SetEnvironment("TZ", tz);
    tzset();
}

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

std::string ReadPasswordWithoutEcho(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the echo went off. When standard input is no
        // terminal, tcgetattr fails and the line is read without touching any mode.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string password = ReadLine(stdin);
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    return password;
}

std::string ComputerName() {
    char name[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even if the system
    // fills the rest.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::optional<LocalTime> ToLocalTime(std::time_t when) {
    LocalTime local;
    if (!localtime_r(&when, &local.tm)) return std::nullopt;
    local.utcOffset = local.tm.tm_gmtoff;
    return local;
}

int ProcessId() {
    return static_cast<int>(getpid());
}

void AdviseHugePages(void* data, std::size_t size) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (size < 4 * kHuge) return;
    // The start is rounded up and the end down to 2 MiB borders, so only whole huge pages inside
    // the buffer are advised. A buffer of 8 MiB starting at 3 MiB gives the range from 4 to 10
    // MiB. Smaller buffers have already returned.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::optional<char> UserDecimalSeparator() {
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return std::nullopt;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    std::optional<char> separator;
    // Copied out before freelocale, as `radix` may point into the locale's data.
    if (radix && radix[0] && !radix[1]) separator = radix[0];
    freelocale(loc);
    return separator;
}

}  // namespace velmar::platform
