// A connection that passes every call on to a real one and tells an observer
// about each statement before it is sent and after it returned.
#pragma once

#include <functional>
#include <string>

#include "connection/database.h"

namespace velmar::bench {

// Forwards calls to another connection and wraps those that send SQL or control a transaction in
// two optional callbacks. Such a method hands its kind, its SQL text and the real call to Observe,
// which runs `before`, the call and `after` in that order, all in the caller's thread. Opening,
// closing, cancelling and state queries go straight through unobserved.
enum class Call { Execute, Select, Begin, Commit, Rollback };

class ObservedConnection : public Connection {
  public:
    using Before = std::function<void(Call call, const std::string& sql)>;
    using After = std::function<void(Call call, const std::string& sql, bool ok)>;

    explicit ObservedConnection(Connection& inner) : inner_(inner) {}

    // Either may stay empty and is then skipped.
    Before before;
    After after;

    void Open(const std::string& dsn, const std::string& user,
              const std::string& password) override {
        inner_.Open(dsn, user, password);
    }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    const ConnectionFacts& Facts() const override { return inner_.Facts(); }
    void ReadCharset() override { inner_.ReadCharset(); }

    void Execute(const std::string& sql) override {
        Observe(Call::Execute, sql, [&] { inner_.Execute(sql); });
    }
    std::int64_t ExecuteBound(const std::string& sql,
                              const std::vector<std::string>& parameters) override {
        std::int64_t rows = 0;
        // Reported as a plain Execute: the observer sees the SQL with its placeholders, not the
        // parameters or the row count.
        Observe(Call::Execute, sql, [&] { rows = inner_.ExecuteBound(sql, parameters); });
        return rows;
    }
    ResultSet Select(const std::string& sql) override {
        ResultSet result;
        // `after` has already run when the caller gets the result, so its time covers all of the
        // inner Select.
        Observe(Call::Select, sql, [&] { result = inner_.Select(sql); });
        return result;
    }
    void BeginTrans() override {
        // Transaction calls have no SQL text, so the observer gets an empty string.
        Observe(Call::Begin, {}, [&] { inner_.BeginTrans(); });
    }
    void CommitTrans() override {
        Observe(Call::Commit, {}, [&] { inner_.CommitTrans(); });
    }
    void RollbackTrans() override {
        Observe(Call::Rollback, {}, [&] { inner_.RollbackTrans(); });
    }
    bool InTransaction() const override { return inner_.InTransaction(); }
    void Cancel() override { inner_.Cancel(); }
    void LoginDone() override { inner_.LoginDone(); }
    void SetStopCheck(std::function<bool()> stopWanted) override {
        inner_.SetStopCheck(std::move(stopWanted));
    }

  private:
    template <typename F>
    void Observe(Call call, const std::string& sql, F&& send) {
        // If `before` throws, nothing is sent and `after` is not called.
        if (before) before(call, sql);
        try {
            send();
        } catch (...) {
            // The failure is reported first, then the same exception goes on to the caller.
            if (after) after(call, sql, false);
            throw;
        }
        // Outside the try block, so an exception from `after` itself does not lead to a second
        // report.
        if (after) after(call, sql, true);
    }

    // Not owned: the real connection must outlive this object.
    Connection& inner_;
};

}  // namespace velmar::bench
