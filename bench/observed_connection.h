// A connection that passes every call on to a real one and tells an observer
// about each statement before it is sent and after it returned.
#pragma once

#include <functional>
#include <string>

#include "connection/forwarding.h"

namespace velmar::bench {

enum class Call { Execute, Select, Begin, Commit, Rollback };

class ObservedConnection : public ForwardingConnection {
  public:
    using Before = std::function<void(Call call, const std::string& sql)>;
    using After = std::function<void(Call call, const std::string& sql, bool ok)>;

    using ForwardingConnection::ForwardingConnection;

    Before before;
    After after;

    void Execute(const std::string& sql) override {
        Observe(Call::Execute, sql, [&] { ForwardingConnection::Execute(sql); });
    }
    std::int64_t ExecuteBound(const std::string& sql,
                              const std::vector<std::string>& parameters) override {
        std::int64_t rows = 0;
        Observe(Call::Execute, sql,
                [&] { rows = ForwardingConnection::ExecuteBound(sql, parameters); });
        return rows;
    }
    ResultSet Select(const std::string& sql) override {
        ResultSet result;
        Observe(Call::Select, sql, [&] { result = ForwardingConnection::Select(sql); });
        return result;
    }
    void BeginTrans() override {
        Observe(Call::Begin, {}, [&] { ForwardingConnection::BeginTrans(); });
    }
    void CommitTrans() override {
        Observe(Call::Commit, {}, [&] { ForwardingConnection::CommitTrans(); });
    }
    void RollbackTrans() override {
        Observe(Call::Rollback, {}, [&] { ForwardingConnection::RollbackTrans(); });
    }

  private:
    template <typename F>
    void Observe(Call call, const std::string& sql, F&& send) {
        if (before) before(call, sql);
        try {
            send();
        } catch (...) {
            if (after) after(call, sql, false);
            throw;
        }
        if (after) after(call, sql, true);
    }
};

}  // namespace velmar::bench
