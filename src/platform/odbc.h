// The platform's ODBC headers: the driver manager's (sql.h, sqlext.h) and the
// installer's (odbcinst.h). Windows' need its own base header first.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
