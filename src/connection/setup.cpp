/*
 * Logs a connection in and settles which character set it talks, warning the user along the way.
 * The public entry runs one private sequence as a single job: close, open, compare the server's
 * kind, switch the character set, read the session's facts, check encryption. The two warning
 * builders just return text; the sequence decides when to show it. A warning lets the login go on,
 * while an exception from a statement ends it.
 */
#include "connection/setup.h"

#include "connection/calls.h"
#include "connection/sessionfacts.h"
#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

// The search is for a part of the name, so utf8mb4 counts as UTF8 too. With neither set found, the
// flags stay untouched and no SET NAMES is sent.
void DetectCodePage(Connection& connection, CodePageFlags& flags, const WarningCallback& warn) {
    bool cp1250Found = false;
    bool utf8Found = false;
    {
        // The query has its own block so that it is destroyed before SET NAMES runs on the same
        // connection.
        Query query(&connection);
        query.SetSql("SHOW CHARACTER SET");
        query.Open();
        while (!query.Eof()) {
            const std::string name = AsciiUpper(query.Fields(0).AsString());
            if (name.find("CP1250") != std::string::npos) cp1250Found = true;
            if (name.find("UTF8") != std::string::npos) utf8Found = true;
            query.Next();
        }
    }
    if (cp1250Found) {
        flags.UseCp1250 = true;
        connection.Execute("SET NAMES cp1250");
    } else if (utf8Found) {
        flags.UseUtf8 = true;
        connection.Execute("SET NAMES utf8");
    } else if (warn) {
        warn(W1250("Databáze nepodporuje kódování cp1250 ani utf8!"));
    }
}

std::optional<std::string> ServerKindMismatch(ServerKind chosen, std::string_view dbmsName) {
    if (!IsOtherServerKind(chosen, dbmsName)) return std::nullopt;
    return W1250("Zvolený typ serveru je ") + std::string(ServerKindName(chosen)) +
           W1250(", ale datový zdroj vede na server ") + Utf8ToCp1250Typed(dbmsName) + ".";
}

// Any encryption value but Plain gives no warning, and neither does an empty host, which counts as
// local.
std::optional<std::string> PlainRemoteLogin(const ConnectionFacts& facts) {
    if (facts.security.encryption != SessionEncryption::Plain || IsLocalHost(facts.host))
        return std::nullopt;
    return W1250("Spojení se serverem na jiném počítači (") + Utf8ToCp1250Typed(facts.host) +
           W1250(
               ") není šifrované: heslo i data putují sítí čitelně. Zapněte v datovém zdroji "
               "šifrování (TLS).");
}

namespace {

void Login(Connection& connection, LoginRequest request, CodePageFlags& flags,
           const WarningCallback& warn) {
    connection.Close();
    flags = {};
    // Just the password is moved out; the request's server kind and character set are still read
    // below.
    connection.Open(request.dsn, request.user, std::move(request.password));
    // The character set's statements belong to the login and its deadline.
    const struct LoginEnd {
        Connection& connection;
        // Runs when a later statement throws too, but not when Open does, as the guard is made
        // after it.
        ~LoginEnd() { connection.LoginDone(); }
    } loginEnd{connection};
    if (const auto mismatch = ServerKindMismatch(request.serverKind, connection.Facts().dbmsName);
        mismatch && warn)
        warn(*mismatch);
    if (request.serverKind != MYSQL4) {
        // No statement is sent here, and the requested character set is not looked at.
        flags.UseCp1250 = true;
    } else {
        switch (request.charset) {
            case CharsetChoice::Cp1250:
                // Set before the statement, so the flag stays true even if SET NAMES throws.
                flags.UseCp1250 = true;
                connection.Execute("SET NAMES cp1250");
                break;
            case CharsetChoice::Utf8:
                flags.UseUtf8 = true;
                connection.Execute("SET NAMES utf8");
                break;
            case CharsetChoice::Auto:
                DetectCodePage(connection, flags, warn);
                break;
        }
    }
    // What the session settled on, as the server says it.
    connection.ReadSessionFacts();
    if (const auto plain = PlainRemoteLogin(connection.Facts()); plain && warn) warn(*plain);
}

}  // namespace

void ConnectDatabase(Connection& connection, LoginRequest request, CodePageFlags& flags,
                     const WarningCallback& warn) {
    // The whole login is one job. The password goes on to the connection,
    // which wipes it as soon as the driver has it back: a login given up may
    // still be inside the driver long after this caller is gone.
    OnJob([&connection, &flags, &warn, request = std::move(request)]() mutable {
        Login(connection, std::move(request), flags, warn);
    });
}

}  // namespace velmar
