/*
 * Turns errno values into short Czech phrases that callers build into a longer message, as
 * FolderLock does in parentheses after the folder's name.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>

namespace velmar::platform {

std::string FileErrorText(int error) {
    switch (error) {
        case EACCES:
            return "nemáte oprávnění";
        case EPERM:
            return "chráněno proti změnám";
        case EROFS:
            return "souborový systém je jen pro čtení";
        case ENOENT:
            return "soubor neexistuje";
        case EISDIR:
            return "je to adresář";
        case ENOSPC:
            return "na disku není místo";
#ifdef EDQUOT
        case EDQUOT:
            return "je vyčerpána kvóta";
#endif
        case EIO:
            return "chyba vstupu a výstupu";
        // Any other number gets the C library's own text, whose language depends on the locale.
        default:
            return std::strerror(error);
    }
}

}  // namespace velmar::platform
