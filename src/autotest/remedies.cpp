#include "autotest/remedies.h"

#include "utils/cp1250.h"

namespace velmar {

namespace {

// Which servers a signature belongs to: the chosen kind, or a data source
// leading to a server of another kind than chosen.
enum Servers : unsigned {
    kMySql = 1,
    kPgSql = 2,
    kMsSql = 4,
    kAnyServer = kMySql | kPgSql | kMsSql,
    kWrongServer = 8,
};

constexpr int kAnyStep = -1;

struct Signature {
    unsigned servers;
    int step;                   // kLoginStep, a step, or kAnyStep
    std::string_view sqlState;  // empty: any
    std::int32_t nativeCode;    // 0: any
    // A part of the message as it is shown; "{}" in it stands for the name of
    // a database, which the remedy then gives. Empty: any message, and the
    // failure must carry the SQLSTATE or native code named.
    std::string_view pattern;
};

struct Remedy {
    Signature signature;
    // Filled in: {kind} the type to choose, {dbms} the server reported, {dsn},
    // {pg_user} {pg_database} as PostgreSQL names, {my_user} {my_database} as
    // MySQL names, {ms_user} {ms_database} as SQL Server names.
    std::string_view text;
};

constexpr std::string_view kNoAnswer =
    "server neodpověděl včas: zkontrolujte, že běží a není přetížený, a síť k němu "
    "(datový zdroj {dsn}).";

constexpr std::string_view kWrongCaMariaDb =
    "certifikát serveru nevydala certifikační autorita, které datový zdroj {dsn} věří: "
    "v klíči SSLCA uveďte soubor s certifikátem autority, která ho vydala "
    "(SSLCA=/cesta/ca.pem, SSLVERIFY=1).";

// The first row whose signature matches gives the remedy. The SQLSTATE and
// native codes are the ones the Debian drivers report with these messages.
constexpr Remedy kRemedies[] = {
    // With the wrong type chosen, every later failure follows from it.
    {{kWrongServer, kAnyStep, "", 0, ""},
     "zvolte typ serveru {kind}, datový zdroj {dsn} vede na {dbms}."},

    // Escaping with a backslash: an apostrophe the server did not take as escaped.
    {{kPgSql, 6, "42601", 0, "syntax error at or near \"Velmar\""},
     "vypněte pro databázi standard_conforming_strings: "
     "ALTER DATABASE {pg_database} SET standard_conforming_strings = off;"},
    {{kMySql, 6, "42000", 1064, "You have an error in your SQL syntax"},
     "vypněte NO_BACKSLASH_ESCAPES v sql_mode serveru (SET GLOBAL sql_mode = "
     "REPLACE(@@GLOBAL.sql_mode, 'NO_BACKSLASH_ESCAPES', ''); a v my.cnf) "
     "i v klíči INITSTMT datového zdroje {dsn}."},
    // Windows-1250 letters sent to a connection that expects UTF-8.
    {{kPgSql, 9, "22021", 0, "invalid byte sequence for encoding \"UTF8\""},
     "nastavte v datovém zdroji {dsn} kódování WIN1250: "
     "ConnSettings=SET client_encoding TO 'WIN1250'"},
    {{kMySql, 3, "", 0, "Databáze nepodporuje požadovaný typ databáze."},
     "zapněte na serveru úložiště InnoDB (v my.cnf odstraňte skip-innodb nebo innodb=OFF) "
     "a server restartujte."},
    {{kMySql, kAnyStep, "42000", 1142, "command denied to user"},
     "dejte uživateli všechna práva k databázi: "
     "GRANT ALL PRIVILEGES ON {my_database}.* TO {my_user}@'%';"},
    {{kPgSql, kAnyStep, "42501", 0, "permission denied for schema public"},
     "dovolte uživateli vytvářet tabulky: v databázi {pg_database} spusťte "
     "GRANT CREATE ON SCHEMA public TO {pg_user};"},
    {{kMsSql, kAnyStep, "42000", 262, "CREATE TABLE permission denied in database '{}'"},
     "dovolte uživateli vytvářet tabulky: v databázi {ms_database} spusťte "
     "GRANT CREATE TABLE TO {ms_user}; GRANT ALTER ON SCHEMA::dbo TO {ms_user};"},

    // The login.
    {{kMySql, kLoginStep, "28000", 1045, "(using password: "},
     "zadejte správné uživatelské jméno a heslo; na serveru je nastaví "
     "CREATE USER nebo ALTER USER {my_user}@'%' IDENTIFIED BY 'heslo';"},
    {{kPgSql, kLoginStep, "08001", 0, "password authentication failed for user"},
     "zadejte správné uživatelské jméno a heslo; na serveru je nastaví "
     "CREATE ROLE nebo ALTER ROLE {pg_user} LOGIN PASSWORD 'heslo';"},
    // MariaDB tells a user without rights to a database nothing of whether it exists.
    {{kMySql, kLoginStep, "42000", 1044, "to database '{}'"},
     "založte databázi {my_database} a dejte uživateli práva k ní "
     "(GRANT ALL PRIVILEGES ON {my_database}.* TO {my_user}@'%';), "
     "nebo v datovém zdroji {dsn} opravte klíč DATABASE."},
    {{kMySql, kLoginStep, "42000", 1049, "Unknown database '{}'"},
     "založte databázi (CREATE DATABASE {my_database};), "
     "nebo v datovém zdroji {dsn} opravte klíč DATABASE."},
    {{kPgSql, kLoginStep, "08001", 0, "FATAL:  database \"{}\" does not exist"},
     "založte databázi (CREATE DATABASE {pg_database} OWNER {pg_user};), "
     "nebo v datovém zdroji {dsn} opravte klíč Database."},
    // FreeTDS gives SQL Server's 18456 first and its 4060 after it: the
    // database is named by the message alone.
    {{kMsSql, kLoginStep, "42000", 0, "Cannot open database \"{}\" requested by the login"},
     "založte databázi (CREATE DATABASE {ms_database};) a uživatele v ní "
     "(CREATE USER {ms_user} FOR LOGIN {ms_user};), "
     "nebo v datovém zdroji {dsn} opravte klíč Database."},
    {{kMsSql, kLoginStep, "42000", 18456, "Login failed for user"},
     "zadejte správné uživatelské jméno a heslo přihlášení SQL Serveru; na serveru je nastaví "
     "CREATE LOGIN nebo ALTER LOGIN {ms_user} WITH PASSWORD = 'heslo'; server musí dovolovat "
     "ověřování SQL Serveru."},
    {{kMySql, kLoginStep, "HY000", 0, "Can't connect to server on"},
     "spusťte databázový server, nebo v datovém zdroji {dsn} opravte klíče SERVER a PORT."},
    {{kPgSql, kLoginStep, "08001", 0, "Is the server running on that host"},
     "spusťte databázový server, nebo v datovém zdroji {dsn} opravte klíče Servername a Port."},
    // FreeTDS 1.3 does not find the keys of a data source whose name has a
    // letter beyond ASCII, and so has no server to go to.
    {{kMsSql, kLoginStep, "08S01", 0, "Unknown host machine name"},
     "v datovém zdroji {dsn} opravte klíč Server; ovladač FreeTDS nenajde datový zdroj, "
     "jehož jméno má písmena s diakritikou: pojmenujte ho bez nich."},
    {{kMsSql, kLoginStep, "08S01", 0, "Unable to connect: Adaptive Server is unavailable"},
     "spusťte databázový server, nebo v datovém zdroji {dsn} opravte klíče Server a Port."},
    {{kAnyServer, kLoginStep, "IM002", 0, "Data source name not found"},
     "datový zdroj {dsn} neexistuje: založte ho (~/.odbc.ini, /etc/odbc.ini), "
     "nebo zvolte jiný."},
    {{kAnyServer, kLoginStep, "01000", 0, "Can't open lib"},
     "nainstalujte ovladač ODBC (balíček odbc-mariadb, odbc-postgresql nebo tdsodbc), "
     "nebo opravte klíč Driver datového zdroje {dsn} či jeho ovladače v odbcinst.ini."},

    // TLS: the server's certificate, checked against the CA the data source
    // names, or the encryption one side requires and the other lacks.
    {{kMySql, kLoginStep, "", 0, "TLS/SSL error: self-signed certificate"}, kWrongCaMariaDb},
    {{kMySql, kLoginStep, "", 0, "TLS/SSL error: unable to get local issuer certificate"},
     kWrongCaMariaDb},
    {{kPgSql, kLoginStep, "08001", 0, "SSL error: certificate verify failed"},
     "certifikát serveru nevydala certifikační autorita, které datový zdroj {dsn} věří: "
     "v klíči pqopt nastavte sslrootcert= na soubor s certifikátem autority, která ho vydala "
     "(pqopt=sslrootcert=/cesta/ca.pem)."},
    // Connector/C says this of a name check only; a CA failure has OpenSSL's words.
    {{kMySql, kLoginStep, "", 0, "TLS/SSL error: Validation of SSL server certificate failed"},
     "jméno serveru v klíči SERVER datového zdroje {dsn} v certifikátu serveru není: zadejte "
     "jméno nebo adresu, na které je certifikát vydán, nebo serveru vydejte certifikát i na "
     "toto jméno."},
    {{kPgSql, kLoginStep, "08001", 0, "does not match host name"},
     "jméno serveru v klíči Servername datového zdroje {dsn} v certifikátu serveru není: "
     "zadejte jméno nebo adresu, na které je certifikát vydán, nebo serveru vydejte "
     "certifikát i na toto jméno."},
    {{kPgSql, kLoginStep, "08001", 0, "server does not support SSL, but SSL was required"},
     "server nenabízí šifrované spojení (TLS), které datový zdroj {dsn} vyžaduje klíčem "
     "SSLmode: zapněte na serveru TLS (ssl = on s certifikátem a klíčem v postgresql.conf)."},
    {{kPgSql, kLoginStep, "08001", 0, ", no encryption"},
     "server nepřijímá nešifrované spojení: nastavte v datovém zdroji {dsn} SSLmode=verify-full "
     "a pqopt=sslrootcert= se souborem certifikátu autority serveru, nebo na serveru "
     "v pg_hba.conf povolte tento počítač."},

    // A server that did not answer in time: a call past our own deadline, at
    // the login or in a step, or libpq's own login timeout.
    {{kAnyServer, kAnyStep, kStateStatementTimeout, 0, ""}, kNoAnswer},
    // FreeTDS gives up by itself on a silent server when TDS_Version is set;
    // with the version left to it, only our deadline ends the login.
    {{kMsSql, kLoginStep, kStateLoginTimeout, 0, ""},
     "server neodpověděl včas: zkontrolujte, že běží a není přetížený, a síť k němu; "
     "v datovém zdroji {dsn} uveďte TDS_Version=7.4 (bez ní ovladač FreeTDS na server, "
     "který neodpovídá, čeká bez konce)."},
    {{kAnyServer, kLoginStep, kStateLoginTimeout, 0, ""}, kNoAnswer},
    {{kPgSql, kLoginStep, "08001", 0, "failed: timeout expired"}, kNoAnswer},
};

unsigned ServersOf(ServerKind kind) {
    switch (kind) {
        case MYSQL4:
            return kMySql;
        case PGSQL8:
            return kPgSql;
        case MSSQL7:
            return kMsSql;
        case UNKNOWN:
            break;
    }
    return 0;
}

// Whether `message` holds `pattern`; a "{}" in the pattern takes the text up
// to what follows it into `captured`.
bool Holds(std::string_view message, std::string_view pattern, std::string& captured) {
    const size_t hole = pattern.find("{}");
    if (hole == std::string_view::npos) return message.find(pattern) != std::string_view::npos;
    const std::string_view before = pattern.substr(0, hole), after = pattern.substr(hole + 2);
    const size_t start = message.find(before);
    if (start == std::string_view::npos) return false;
    const size_t from = start + before.size();
    const size_t end = message.find(after, from);
    if (end == std::string_view::npos || end == from) return false;
    captured = message.substr(from, end - from);
    return true;
}

bool Matches(const Signature& s, const FailureSignature& failure, std::string& captured) {
    const bool wrongServer = IsOtherServerKind(failure.chosenKind, failure.dbmsName);
    if (s.servers == kWrongServer) return wrongServer;
    if (wrongServer || !(s.servers & ServersOf(failure.chosenKind))) return false;
    if (s.step != kAnyStep && s.step != failure.step) return false;
    const bool stateCarried = !failure.sqlState.empty();
    if (!s.sqlState.empty() && stateCarried && s.sqlState != failure.sqlState) return false;
    if (s.nativeCode && failure.nativeCode && s.nativeCode != failure.nativeCode) return false;
    if (!s.pattern.empty()) return Holds(TextForDisplay(failure.message), s.pattern, captured);
    // Nothing to read in the message: a code named must have been carried.
    return (!s.sqlState.empty() && stateCarried) || (s.nativeCode && failure.nativeCode);
}

bool IsPlainPgName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A name as a statement of that server takes it; a placeholder when unknown.
std::string PgName(const std::string& name, std::string_view unknown) {
    if (name.empty()) return std::string(unknown);
    if (IsPlainPgName(name)) return name;
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string MyQuoted(const std::string& name, char quote, std::string_view unknown) {
    if (name.empty()) return std::string(unknown);
    std::string quoted(1, quote);
    for (const char c : name) {
        if (c == quote) quoted += quote;
        quoted += c;
    }
    return quoted + quote;
}

// SQL Server's delimited identifier.
std::string MsName(const std::string& name, std::string_view unknown) {
    if (name.empty()) return std::string(unknown);
    std::string quoted = "[";
    for (const char c : name) quoted += c == ']' ? std::string("]]") : std::string(1, c);
    return quoted + "]";
}

std::string Fill(std::string_view text, const FailureSignature& failure,
                 const std::string& database) {
    const std::string kUnknownDatabase = "<databáze>", kUnknownUser = "<uživatel>";
    // The remedy is UTF-8; the names are the platform's and the driver's text
    // (Windows-1250 on a Czech Windows), made readable by the display rule.
    const std::string user = TextForDisplay(failure.user), db = TextForDisplay(database);
    const std::pair<std::string_view, std::string> values[] = {
        {"{kind}", std::string(ServerKindName(ServerKindOfDbms(failure.dbmsName)))},
        {"{dbms}", TextForDisplay(failure.dbmsName)},
        {"{dsn}", TextForDisplay(failure.dsn)},
        {"{pg_user}", PgName(user, kUnknownUser)},
        {"{pg_database}", PgName(db, kUnknownDatabase)},
        {"{my_user}", MyQuoted(user, '\'', kUnknownUser)},
        {"{my_database}", MyQuoted(db, '`', kUnknownDatabase)},
        {"{ms_user}", MsName(user, kUnknownUser)},
        {"{ms_database}", MsName(db, kUnknownDatabase)},
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [key, value] : values) {
            if (text.substr(i, key.size()) == key) {
                out += value;
                i += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

}  // namespace

std::optional<std::string> RemedyFor(const FailureSignature& failure) {
    for (const Remedy& remedy : kRemedies) {
        std::string captured;
        if (Matches(remedy.signature, failure, captured))
            return Fill(remedy.text, failure, captured.empty() ? failure.database : captured);
    }
    return std::nullopt;
}

std::optional<std::string> LoginRemedy(const LoginTarget& login, const Connection& connection,
                                       const std::exception& error) {
    FailureSignature failure;
    failure.chosenKind = login.serverKind;
    failure.dbmsName = connection.Facts().dbmsName;
    failure.step = kLoginStep;
    if (const auto* dbError = dynamic_cast<const DbError*>(&error)) {
        failure.sqlState = dbError->SqlState();
        failure.nativeCode = dbError->NativeCode();
    }
    failure.message = error.what();
    failure.dsn = login.dsn;
    failure.user = login.user;
    failure.database = connection.Facts().databaseName;
    return RemedyFor(failure);
}

std::optional<std::string> RunRemedy(const std::optional<FailureSignature>& failure,
                                     const std::string& dsn, const std::string& user) {
    if (!failure) return std::nullopt;
    FailureSignature named = *failure;
    named.dsn = dsn;
    named.user = user;
    return RemedyFor(named);
}

std::string RemedyLine(std::string_view remedy) {
    return "Co upravit: " + std::string(remedy);
}

}  // namespace velmar
