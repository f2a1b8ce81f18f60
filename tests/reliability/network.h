// The network the reliability tests show the real drivers: a relay of our own
// in front of each test server, a closed port and a silent listener, each the
// server of data sources in a private copy of the user's odbc.ini.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "connection/server_kind.h"
#include "connection/setup.h"
#include "relay.h"
#include "support/test_env.h"

namespace velmar::testing {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Writes a measured wait into the test's output, for the record.
inline void Measured(const std::string& what, double seconds) {
    std::printf("measured: %s: %.2f s\n", what.c_str(), seconds);
    std::fflush(stdout);
}

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Server {
    const char* name;
    ServerKind kind;
    const char* directDsn;  // environment variable with the test servers' DSN
    // The driver's own words for a connection lost under a statement, and for
    // a statement sent on a connection already lost.
    std::vector<std::string> lost;
    const char* lockTimeout;  // the server's words for a lock wait past the timeout
};

inline const Server kMariaDb{"MariaDB",
                             MYSQL4,
                             "VELMAR_TEST_DSN_MARIADB",
                             {"Lost connection to server during query", "Server has gone away",
                              "Connection reset by peer", "Connection not open"},
                             "Lock wait timeout exceeded"};
inline const Server kPostgres{"PostgreSQL",
                              PGSQL8,
                              "VELMAR_TEST_DSN_PG",
                              {"server closed the connection unexpectedly", "connection lost"},
                              "canceling statement due to statement timeout"};

inline void PrintTo(const Server& s, std::ostream* out) {
    *out << s.name;
}

// One relay per server and a private copy of the user data sources with
// entries through the relays, a closed port and a silent listener.
struct Network {
    TcpRelay mariadb{std::stoi(Env("VELMAR_TEST_MARIADB_PORT"))};
    TcpRelay postgres{std::stoi(Env("VELMAR_TEST_PG_PORT"))};
    TcpRelay silent{TcpRelay::ClosedPort()};
    std::filesystem::path ini;

    Network() {
        silent.Set(TcpRelay::Mode::Silent);
        // One file per process: a child test process has relays of its own.
        ini = std::filesystem::path(::testing::TempDir()) /
              ("reliability_odbc_" + std::to_string(getpid()) + ".ini");
        // The test servers' own sources, also in a child of a test process
        // that has set ODBCINI to its own copy.
        if (!std::getenv("VELMAR_TEST_BASE_ODBCINI"))
            setenv("VELMAR_TEST_BASE_ODBCINI", Env("ODBCINI").c_str(), 1);
        std::ofstream out(ini, std::ios::binary);
        out << Slurp(Env("VELMAR_TEST_BASE_ODBCINI")) << "\n";
        // As users write them: no READ_TIMEOUT, so nothing but our own
        // deadline ends a wait for a server that stopped answering.
        const auto my = [&](const char* name, int port, const char* driver = "MariaDB Unicode") {
            out << "[" << name << "]\nDriver=" << driver << "\nSERVER=127.0.0.1\nPORT=" << port
                << "\nDATABASE=" << Env("VELMAR_TEST_MARIADB_DATABASE") << "\n\n";
        };
        const auto pg = [&](const char* name, int port, const char* driver = "PostgreSQL ANSI") {
            out << "[" << name << "]\nDriver=" << driver << "\nServername=127.0.0.1\nPort=" << port
                << "\nDatabase=" << Env("VELMAR_TEST_PG_DATABASE")
                << "\nConnSettings=SET client_encoding TO 'WIN1250'\nLFConversion=0\n\n";
        };
        my("relay_MariaDB", mariadb.Port());
        pg("relay_PostgreSQL", postgres.Port());
        const int closed = TcpRelay::ClosedPort();
        my("closed_MariaDB", closed);
        pg("closed_PostgreSQL", closed);
        my("silent_MariaDB", silent.Port());
        pg("silent_PostgreSQL", silent.Port());
        // A driver entry with one lock for the whole driver manager.
        my("threading3_MariaDB", mariadb.Port(), "MariaDB Threading3");
#ifdef VELMAR_LATECANCEL_MARIADB
        // Straight to the servers, through the late-cancel driver.
        my("latecancel_MariaDB", std::stoi(Env("VELMAR_TEST_MARIADB_PORT")),
           VELMAR_LATECANCEL_MARIADB);
        pg("latecancel_PostgreSQL", std::stoi(Env("VELMAR_TEST_PG_PORT")),
           VELMAR_LATECANCEL_POSTGRESQL);
#endif
        out.close();
        // unixODBC reads ODBCINI anew for every connection.
        setenv("ODBCINI", ini.c_str(), 1);
    }
    TcpRelay& Relay(const Server& s) {
        return s.kind == MYSQL4 ? mariadb : postgres;
    }
};

inline Network& Net() {
    static Network network;
    return network;
}

inline std::string Dsn(const char* prefix, const Server& s) {
    return std::string(prefix) + "_" + s.name;
}

inline LoginRequest Through(const std::string& dsn, const Server& s) {
    return {{dsn, Env("VELMAR_TEST_USER"), s.kind, CharsetChoice::Cp1250},
            Env("VELMAR_TEST_PASSWORD")};
}

}  // namespace velmar::testing
