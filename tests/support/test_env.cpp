/*
 * Reads the test servers' settings from the environment and occupies the scratch table's name with
 * a view.
 */
#include "support/test_env.h"

#include <cstdlib>

#include "connection/odbc_connection.h"

namespace velmar::testing {

std::string Env(const char* name) {
    // getenv returns null for an unset variable, and a std::string must not be built from that.
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool HaveTestServers() {
    return !Env("VELMAR_TEST_MARIADB_PORT").empty();
}

ScratchNameTaken::ScratchNameTaken() {
    Run({"DROP TABLE IF EXISTS velmar4_test", "DROP VIEW IF EXISTS velmar4_test",
         "CREATE VIEW velmar4_test AS SELECT 1 AS retezec"});
}

ScratchNameTaken::~ScratchNameTaken() {
    // An exception leaving a destructor would end the program, so a DbError stops here.
    try {
        Run({"DROP VIEW velmar4_test"});
    } catch (const DbError&) {
        // The next one drops it first.
    }
}

void ScratchNameTaken::Run(std::initializer_list<const char*> statements) {
    OdbcConnection connection;
    connection.Open(Env("VELMAR_TEST_DSN_PG"), Env("VELMAR_TEST_USER"),
                    Env("VELMAR_TEST_PASSWORD"));
    for (const char* statement : statements) connection.Execute(statement);
}

}  // namespace velmar::testing
