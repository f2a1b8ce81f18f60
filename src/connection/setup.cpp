#include "connection/setup.h"

#include "connection/calls.h"
#include "utils/cp1250.h"
#include "utils/secret.h"
#include "utils/text.h"

namespace velmar {

void DetectCodePage(Connection& connection, CodePageFlags& flags, const WarningCallback& warn) {
    bool cp1250Found = false;
    bool utf8Found = false;
    {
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

void ConnectDatabase(Connection& connection, const LoginRequest& request, CodePageFlags& flags,
                     const WarningCallback& warn) {
    if (!Job::OnJobThread()) {
        // The whole login is one job, with its own copy of the request: a
        // login that is given up may still be inside the driver with it when
        // this caller is long gone. The password is wiped with the last of it.
        struct Copy {
            explicit Copy(const LoginRequest& r) : request(r) {}
            ~Copy() { Wipe(request.password); }
            LoginRequest request;
        };
        auto copy = std::make_shared<Copy>(request);
        Job::Run([&connection, copy, &flags, &warn] {
            ConnectDatabase(connection, copy->request, flags, warn);
        });
        return;
    }
    connection.Close();
    flags = {};
    connection.Open(request.dsn, request.user, request.password);
    // The character set's statements belong to the login and its deadline.
    const struct LoginEnd {
        Connection& connection;
        ~LoginEnd() { connection.LoginDone(); }
    } loginEnd{connection};
    if (const auto mismatch = ServerKindMismatch(request.serverKind, connection.Facts().dbmsName);
        mismatch && warn)
        warn(*mismatch);
    if (request.serverKind != MYSQL4) {
        flags.UseCp1250 = true;
    } else {
        switch (request.charset) {
            case CharsetChoice::Cp1250:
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
    connection.ReadCharset();
}

}  // namespace velmar
