// A connection that hands every call to another one, so that a wrapper which
// looks at some calls overrides only those and never forgets one.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "connection/database.h"

namespace velmar {

// A derived wrapper overrides what it watches and passes the call on through this class's version,
// as `inner_` is private. Calls that the inner connection makes on itself do not come back through
// the wrapper.
class ForwardingConnection : public Connection {
  public:
    explicit ForwardingConnection(Connection& inner) : inner_(inner) {}

    void Open(const std::string& dsn, const std::string& user, Secret password) override {
        // Moved on, so this layer makes no copy of the secret.
        inner_.Open(dsn, user, std::move(password));
    }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    // The reference is the inner connection's own, with that object's lifetime.
    const ConnectionFacts& Facts() const override { return inner_.Facts(); }
    void ReadSessionFacts() override { inner_.ReadSessionFacts(); }
    void Execute(const std::string& sql) override { inner_.Execute(sql); }
    std::int64_t ExecuteBound(const std::string& sql,
                              const std::vector<std::string>& parameters) override {
        return inner_.ExecuteBound(sql, parameters);
    }
    ResultSet Select(const std::string& sql) override { return inner_.Select(sql); }
    void BeginTrans() override { inner_.BeginTrans(); }
    void CommitTrans() override { inner_.CommitTrans(); }
    void RollbackTrans() override { inner_.RollbackTrans(); }
    // No state is kept here, so the answer also covers transactions begun directly on the inner
    // connection.
    bool InTransaction() const override { return inner_.InTransaction(); }
    void Cancel() override { inner_.Cancel(); }
    void LoginDone() override { inner_.LoginDone(); }
    void SetStopCheck(std::function<bool()> stopWanted) override {
        inner_.SetStopCheck(std::move(stopWanted));
    }

  private:
    // Not owned: it must outlive the wrapper, whose destruction does not close it.
    Connection& inner_;
};

}  // namespace velmar
