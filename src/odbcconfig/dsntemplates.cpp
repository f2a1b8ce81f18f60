/*
 * Keeps one table of connection keys per driver family and answers two questions from it: what a
 * new data source starts with, and what a key means. A caller first turns the registered driver
 * name and library into a family by searching them for known fragments. Keys then maps that family
 * to its table, which TemplateAttributes filters and KeyExplanation searches. An unknown family
 * gets an empty table, so it yields no starting keys and an empty explanation.
 */
#include "odbcconfig/dsntemplates.h"

#include <algorithm>
#include <cctype>

#include "utils/text.h"

namespace velmar {

namespace {

// One row of a table. An empty value and a null one differ: "" is still offered, as a key left for
// the person to fill in, while nullptr keeps the key out of a new source.
struct KeyInfo {
    const char* key;
    const char* value;  // nullptr: explained only, not offered for a new source
    const char* explanation;
};

// Row order is the order of the keys in a new source. Here that gives SERVER, PORT and DATABASE;
// the rest are only explained. UID and PWD have no value on purpose of the template: a new source
// gets no login keys.
const std::vector<KeyInfo> kMariaDb = {
    {"SERVER", "localhost", "Jméno nebo adresa IP počítače se serverem MariaDB nebo MySQL."},
    {"PORT", "3306", "Port TCP serveru, obvykle 3306."},
    {"DATABASE", "", "Databáze, ve které bude Velmar 4 mít svá data."},
    {"SOCKET", nullptr, "Cesta k soketu serveru na tomto počítači, místo adresy a portu."},
    {"CHARSET", nullptr,
     "Znaková sada spojení. Test ji nastavuje sám, proto ji nechte nevyplněnou."},
    {"INITSTMT", nullptr, "Příkaz SQL, který ovladač pošle hned po připojení."},
    {"OPTION", nullptr, "Číselné volby ovladače (součet příznaků)."},
    {"FORCETLS", nullptr,
     "1 = spojení jen šifrované (TLS); server bez TLS ovladač odmítne. Bez něj a bez ostatních "
     "klíčů SSL jde spojení nešifrované."},
    {"SSLCA", nullptr,
     "Soubor s certifikátem certifikační autority, která vydala certifikát serveru (PEM). Podle "
     "něj ovladač certifikát serveru ověří."},
    {"SSLVERIFY", nullptr,
     "1 = ověřit certifikát serveru podle SSLCA a jméno serveru v něm. Bez ověření se ovladač "
     "může spojit s kýmkoli, kdo se za server vydává."},
    {"SSLCERT", nullptr,
     "Certifikát tohoto počítače (PEM), když server vyžaduje, aby se klient prokázal "
     "certifikátem."},
    {"SSLKEY", nullptr, "Soukromý klíč k certifikátu v SSLCERT (PEM)."},
    {"UID", nullptr, "Uživatel. Test se na něj ptá při přihlášení, sem ho psát nemusíte."},
    {"PWD", nullptr, "Heslo uložené v souboru čitelně. Raději ho sem nepište."},
};

// psqlODBC reads ConnSettings from odbc.ini URL-decoded ('+' is a space, %XX a
// byte), so the offered value has neither.
const std::vector<KeyInfo> kPostgreSql = {
    {"Servername", "localhost", "Jméno nebo adresa IP počítače se serverem PostgreSQL."},
    {"Port", "5432", "Port TCP serveru, obvykle 5432."},
    {"Database", "", "Databáze, ve které bude Velmar 4 mít svá data."},
    {"ConnSettings", "SET client_encoding TO 'WIN1250'",
     "Příkazy SQL po připojení. Velmar 4 potřebuje kódování WIN1250. Ovladač hodnotu dekóduje "
     "jako adresu URL: znaky + a % v ní nepoužívejte."},
    {"SSLmode", nullptr,
     "Šifrování spojení: disable a allow ho nevyžadují, prefer ho použije, je-li k dispozici, "
     "require ho vyžaduje, ale certifikát serveru neověří; verify-ca ověří certifikát serveru "
     "podle certifikační autority, verify-full navíc jméno serveru v něm."},
    {"pqopt", nullptr,
     "Další volby knihovny libpq oddělené mezerou. sslrootcert=/cesta/ca.pem určí soubor "
     "s certifikátem certifikační autority, podle kterého verify-ca a verify-full ověřují "
     "server (jinak ~/.postgresql/root.crt)."},
    {"LFConversion", nullptr, "Převod konců řádků; 0 ponechá texty beze změny."},
    {"ReadOnly", nullptr, "1 = spojení jen pro čtení. Test potřebuje zapisovat, tedy 0."},
    {"Username", nullptr, "Uživatel. Test se na něj ptá při přihlášení, sem ho psát nemusíte."},
    {"Password", nullptr, "Heslo uložené v souboru čitelně. Raději ho sem nepište."},
};

// FreeTDS with TDS_Version left to itself waits for ever on a server that
// does not answer; without ClientCharset it reads the program's Windows-1250
// text as another character set and harms the Czech letters.
const std::vector<KeyInfo> kFreeTds = {
    {"Server", "localhost", "Jméno nebo adresa IP počítače se serverem MS SQL Server."},
    {"Port", "1433", "Port TCP serveru, obvykle 1433. Pojmenovaná instance mívá jiný port."},
    {"Database", "",
     "Databáze, ve které bude Velmar 4 mít svá data. Nevyplněná: výchozí databáze uživatele."},
    {"TDS_Version", "7.4",
     "Verze protokolu TDS: 7.4 pro SQL Server 2012 a novější, 7.3 pro 2008, 7.2 pro 2005, 7.1 "
     "pro 2000. Vždy ji uveďte: bez ní ovladač na server, který neodpovídá, čeká bez konce."},
    {"ClientCharset", "CP1250",
     "Znaková sada textů na straně programu. Velmar 4 pracuje v CP1250; bez ní se písmena s "
     "diakritikou poškodí."},
    {"Servername", nullptr, "Jméno serveru ze souboru freetds.conf, místo adresy a portu."},
    {"Instance", nullptr, "Pojmenovaná instance serveru SQL Server."},
    {"Encryption", nullptr,
     "Šifrování spojení: off = nešifrovat, request = šifrovat, nabízí-li to server, require = "
     "jen šifrované spojení. Certifikát serveru FreeTDS ověří, jen když je v souboru "
     "freetds.conf uvedena certifikační autorita (ca file)."},
};

// Returns a reference, so callers iterate the table itself without a copy.
const std::vector<KeyInfo>& Keys(DriverFamily family) {
    // Static because a reference to it leaves the function; a plain local would be gone by then.
    static const std::vector<KeyInfo> none;
    switch (family) {
        case DriverFamily::MariaDb:
            return kMariaDb;
        case DriverFamily::PostgreSql:
            return kPostgreSql;
        case DriverFamily::FreeTds:
            return kFreeTds;
        case DriverFamily::Unknown:
            break;
    }
    return none;
}

// Bytes pass through unsigned char because std::tolower is undefined for negative values, which
// the bytes of UTF-8 letters would be where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// The order of the tests decides: "MySQL Server" and "PostgreSQL Server" both contain "sql server"
// once lowered, so the FreeTDS test must come last or it would claim them.
DriverFamily FamilyOfDriver(const std::string& name, const std::string& library) {
    // The line break keeps a fragment from matching across the join: the name "My" and the library
    // "sql.so" would otherwise read as "mysql.so".
    const std::string text = Lower(name) + "\n" + Lower(library);
    auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
    if (has("maria") || has("mysql") || has("maodbc") || has("myodbc"))
        return DriverFamily::MariaDb;
    if (has("postgres") || has("psql")) return DriverFamily::PostgreSql;
    if (has("tds") || has("sql server") || has("sybase")) return DriverFamily::FreeTds;
    return DriverFamily::Unknown;
}

// Tests the pointer, not the text, so DATABASE with its empty value is included while SOCKET is
// skipped.
std::vector<DsnAttribute> TemplateAttributes(DriverFamily family) {
    std::vector<DsnAttribute> attributes;
    for (const KeyInfo& k : Keys(family))
        if (k.value) attributes.push_back({k.key, k.value});
    return attributes;
}

// The whole key must match, without regard to ASCII case: for FreeTDS "server" finds Server and
// not Servername. A key the family's table lacks gives "".
std::string KeyExplanation(DriverFamily family, const std::string& key) {
    for (const KeyInfo& k : Keys(family))
        if (EqualsIgnoringAsciiCase(k.key, key)) return k.explanation;
    return {};
}

}  // namespace velmar
