/*
 * Gathers what is known of a session's server and encryption from two sides: a row the server
 * answers, and the settings of the data source or connection string. SessionFactsStatements gives
 * the queries and ReadSessionFactsRow reads their columns by position, so a SELECT list and its
 * case there must change together. SourceSecurityOf takes its settings through a callback and
 * derives the host and whether the certificate is checked. The remaining functions parse text: one
 * setting out of a connection string or a pqopt value, and whether a host name means this machine.
 * Nothing here calls the driver or keeps state.
 */
#include "connection/sessionfacts.h"

#include <algorithm>
#include <cctype>

#include "utils/text.h"

namespace velmar {

namespace {

std::string Trimmed(std::string_view text) {
    // The cast is needed because std::isspace is undefined for a negative char, which a byte above
    // 127 is where char is signed.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

std::string Text(const std::vector<Field>& row, std::size_t column) {
    // A column beyond the row's end reads as empty, so the rows of the shorter statements need no
    // code of their own.
    return column < row.size() ? Trimmed(row[column].AsString()) : std::string();
}

bool Truthy(std::string_view value) {
    const std::string v = AsciiUpper(Trimmed(value));
    // Anything else, an empty value included, counts as false.
    return v == "1" || v == "T" || v == "TRUE" || v == "Y" || v == "YES" || v == "ON";
}

}  // namespace

// The session runs these in order until one is accepted, so the fullest comes first. A simpler
// statement keeps the leading columns in the same places, and ReadSessionFactsRow tells the two
// apart by the row's size.
std::vector<std::string> SessionFactsStatements(ServerKind kind) {
    switch (kind) {
        case MYSQL4:
            // MariaDB keeps the session's status in information_schema; MySQL
            // 5.7 and later moved it to performance_schema. A session
            // without TLS has empty values.
            return {
                "SELECT @@character_set_client, VERSION(), (SELECT VARIABLE_VALUE FROM "
                "information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_version'), (SELECT "
                "VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
                "'Ssl_cipher')",
                "SELECT @@character_set_client, VERSION(), (SELECT VARIABLE_VALUE FROM "
                "performance_schema.session_status WHERE VARIABLE_NAME = 'Ssl_version'), (SELECT "
                "VARIABLE_VALUE FROM performance_schema.session_status WHERE VARIABLE_NAME = "
                "'Ssl_cipher')",
                "SELECT @@character_set_client, VERSION()",
            };
        case PGSQL8:
            // pg_stat_ssl has a row for every backend, with ssl false for a
            // plain one (PostgreSQL 9.5 and later).
            return {
                "SELECT current_setting('client_encoding'), current_setting('server_version'), "
                "s.ssl, s.version, s.cipher FROM pg_stat_ssl s WHERE s.pid = pg_backend_pid()",
                "SELECT current_setting('client_encoding'), current_setting('server_version')",
            };
        case MSSQL7:
            // CONNECTIONPROPERTY reads sys.dm_exec_connections for the
            // session itself, without the VIEW SERVER STATE the view needs.
            return {
                "SELECT SERVERPROPERTY('ProductVersion'), SERVERPROPERTY('Edition'), "
                "CONNECTIONPROPERTY('encrypt_option')",
            };
        default:
            return {};
    }
}

void ReadSessionFactsRow(ServerKind kind, const std::vector<Field>& row, ConnectionFacts& facts) {
    SessionSecurity& security = facts.security;
    switch (kind) {
        case MYSQL4:
            facts.charset = Text(row, 0);
            facts.serverVersion = Text(row, 1);
            // Only the statements that ask for the TLS status give four columns. After the
            // two-column one the encryption stays as it was: not asked is not the same as plain.
            if (row.size() >= 4) {
                security.protocol = Text(row, 2);
                security.cipher = Text(row, 3);
                security.encryption = security.protocol.empty() && security.cipher.empty()
                                          ? SessionEncryption::Plain
                                          : SessionEncryption::Tls;
            }
            break;
        case PGSQL8:
            facts.charset = Text(row, 0);
            facts.serverVersion = Text(row, 1);
            // A two-column row or a NULL says nothing about encryption, so neither is recorded as
            // Plain.
            if (row.size() >= 5 && !row[2].IsNull()) {
                if (Truthy(Text(row, 2))) {
                    security.encryption = SessionEncryption::Tls;
                    security.protocol = Text(row, 3);
                    security.cipher = Text(row, 4);
                } else {
                    security.encryption = SessionEncryption::Plain;
                }
            }
            break;
        case MSSQL7: {
            // "14.0.1000.169 Developer Edition (64-bit)"
            const std::string version = Text(row, 0);
            const std::string edition = Text(row, 1);
            // When one of the two is missing, the sum is simply the other, without a stray space.
            facts.serverVersion =
                version.empty() || edition.empty() ? version + edition : version + " " + edition;
            // A NULL leaves the encryption as it was; Truthy would turn it into Plain.
            if (row.size() >= 3 && !row[2].IsNull())
                security.encryption =
                    Truthy(Text(row, 2)) ? SessionEncryption::Tls : SessionEncryption::Plain;
            break;
        }
        default:
            break;
    }
}

SourceSecurity SourceSecurityOf(ServerKind kind, const SourceSetting& setting) {
    SourceSecurity out;
    switch (kind) {
        case MYSQL4: {
            out.host = Trimmed(setting("SERVER"));
            // A socket is used for the default host and "localhost".
            if (!Trimmed(setting("SOCKET")).empty() &&
                (out.host.empty() || EqualsIgnoringAsciiCase(out.host, "localhost")))
                out.host.clear();
            out.verifies = Truthy(setting("SSLVERIFY"));
            break;
        }
        case PGSQL8: {
            out.host = Trimmed(setting("Servername"));
            if (out.host.empty()) out.host = Trimmed(setting("Server"));
            std::string mode = Trimmed(setting("SSLmode"));
            // An sslmode inside pqopt takes precedence over the data source's own SSLmode, which
            // counts only when pqopt names none.
            if (const std::string fromPqopt = PqoptSetting(setting("pqopt"), "sslmode");
                !fromPqopt.empty())
                mode = fromPqopt;
            // Any other mode, "require" included, counts as unverified here, since encryption
            // alone does not prove which server answers.
            out.verifies = EqualsIgnoringAsciiCase(mode, "verify-ca") ||
                           EqualsIgnoringAsciiCase(mode, "verify-full");
            break;
        }
        case MSSQL7:
            // Servername names a section of freetds.conf, not a host; the CA
            // FreeTDS checks against ("ca file") lives there too, so the
            // data source alone never says that it is checked.
            out.host = Trimmed(setting("Server"));
            if (out.host.empty()) out.host = Trimmed(setting("Address"));
            // Left empty, the host would pass IsLocalHost as the default one; '?' does not.
            if (out.host.empty() && !Trimmed(setting("Servername")).empty())
                out.host.assign(1, '?');  // unknown, never taken for this machine
            break;
        default:
            break;
    }
    return out;
}

std::optional<std::string> SecuritySettingOfConnectionString(std::string_view connectionString,
                                                             std::string_view key) {
    // key=value pairs ended by ';'; a value in braces ends at a '}' that is
    // not doubled, so a typed value never reads as a key of its own. The
    // last one of a key wins.
    std::optional<std::string> found;
    std::size_t i = 0;
    const std::string_view text = connectionString;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        // Without another '=' the rest holds no further pair.
        if (eq == std::string_view::npos) break;
        const std::string name = Trimmed(text.substr(i, eq - i));
        std::string value;
        i = eq + 1;
        // A value in braces is taken as it stands, spaces and semicolons included, while a plain
        // one is trimmed.
        if (i < text.size() && text[i] == '{') {
            for (++i;; ++i) {
                if (i >= text.size()) return found;  // cut short: not a value
                if (text[i] == '}') {
                    // The index steps onto the second brace here and past it by the loop's own
                    // increment. So {a}}b;c} reads as a}b;c, and only the last brace ends the
                    // value.
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        value += '}';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
            while (i < text.size() && text[i] != ';') ++i;
        } else {
            // find gives npos, the largest size_t, when no ';' follows; the minimum then makes the
            // last value end with the text.
            const std::size_t end = std::min(text.find(';', i), text.size());
            value = Trimmed(text.substr(i, end - i));
            i = end;
        }
        if (EqualsIgnoringAsciiCase(name, key)) found = std::move(value);
        ++i;  // the ';'
    }
    return found;
}

// Splits at white space and compares the part before '=' without regard to case:
// "connect_timeout=5 sslmode=require" gives "require" for the key "sslmode". A word without '=' is
// passed over, and a key that is not there gives an empty string.
std::string PqoptSetting(std::string_view pqopt, std::string_view key) {
    std::size_t at = 0;
    while (at < pqopt.size()) {
        while (at < pqopt.size() && std::isspace(static_cast<unsigned char>(pqopt[at]))) ++at;
        std::size_t end = at;
        while (end < pqopt.size() && !std::isspace(static_cast<unsigned char>(pqopt[end]))) ++end;
        // Trailing white space leaves an empty word here; it has no '=', and the loop then ends
        // because at has reached the size.
        const std::string_view word = pqopt.substr(at, end - at);
        const auto eq = word.find('=');
        if (eq != std::string_view::npos &&
            EqualsIgnoringAsciiCase(Trimmed(word.substr(0, eq)), key))
            return Trimmed(word.substr(eq + 1));
        at = end;
    }
    return {};
}

bool IsLocalHost(std::string_view host) {
    std::string h = AsciiUpper(Trimmed(host));
    // The empty test must come first, as front() of an empty string is undefined.
    if (h.empty() || h.front() == '/') return true;  // the default, a socket's path
    if (h.starts_with("TCP:")) h = Trimmed(std::string_view(h).substr(4));
    // "host\instance", "host,port"
    if (const auto cut = h.find_first_of("\\,"); cut != std::string::npos) h.resize(cut);
    // Turns "[::1]" into "::1", the form compared below.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "LOCALHOST" || h == "LOCALHOST.LOCALDOMAIN" || h == "IP6-LOCALHOST" ||
        h == "(LOCAL)" || h == "." || h == "::1" || h == "0:0:0:0:0:0:0:1")
        return true;
    // 127.0.0.0/8, written as a dotted address
    if (!h.starts_with("127.")) return false;
    // The prefix is not enough, since a host name can start with "127." too: 127.example.com fails
    // at its first letter, and 127.1 has one dot instead of three.
    int dots = 0;
    for (const char c : h) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

}  // namespace velmar
