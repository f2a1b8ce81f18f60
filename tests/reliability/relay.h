// A loopback TCP relay between an ODBC driver and a real server, to show the
// driver the faults of a network: a cut connection, a server that stops
// answering, one that never answers at all; or a server asked another question.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmar::testing {

class TcpRelay {
  public:
    enum class Mode {
        Forward,  // pass everything on
        Cut,      // reset every connection (silent ones too), refuse new ones the same way
        Freeze,   // keep connections open, pass nothing on (a frozen server)
        Silent,   // accept new connections and never answer them
    };

    explicit TcpRelay(int targetPort) : target_(targetPort) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Loopback(0);
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_, 16) != 0)
            throw std::runtime_error("relay: cannot listen");
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("relay: pipe");
        thread_ = std::thread([this] { Loop(); });
    }
    ~TcpRelay() {
        quit_ = true;
        Wake();
        thread_.join();
        for (const Pair& p : pairs_) Close(p, false);
        close(listen_);
        close(wake_[0]);
        close(wake_[1]);
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int Port() const { return port_; }
    void Set(Mode mode) {
        // A frozen server's connections never come back: when the relay
        // forwards again they are reset, unread, and only new ones pass.
        if (mode_ == Mode::Freeze && mode != Mode::Freeze) ++generation_;
        mode_ = mode;
        Wake();
    }
    // Switches to `mode` the moment a client sends something that contains
    // `text`, before passing it on; once.
    void SetWhenClientSends(std::string text, Mode mode) {
        std::lock_guard lock(clientMutex_);
        client_.trigger = std::move(text);
        client_.triggerMode = mode;
    }
    // From now on `from` in what a client sends reaches the server as `to`,
    // of the same length; empty: no more.
    void RewriteClientText(std::string from, std::string to) {
        if (from.size() != to.size())
            throw std::invalid_argument("relay: rewrite keeps the length");
        std::lock_guard lock(clientMutex_);
        client_.from = std::move(from);
        client_.to = std::move(to);
    }

    // A port with nothing listening on it (closed at once).
    static int ClosedPort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        return ntohs(a.sin_port);
    }

  private:
    struct Pair {
        int client, server;
        unsigned generation = 0;
    };

    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void Wake() { [[maybe_unused]] auto n = write(wake_[1], "x", 1); }

    // With reset, the peer sees a connection reset rather than an orderly end.
    static void Close(const Pair& p, bool reset) {
        for (const int fd : {p.client, p.server}) {
            if (fd < 0) continue;
            if (reset) {
                const linger l{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
            close(fd);
        }
    }

    void Accept() {
        const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const Mode mode = mode_;
        if (mode == Mode::Cut) {
            Close({client, -1}, true);
            return;
        }
        if (mode == Mode::Silent) {
            silent_.push_back(client);
            return;
        }
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(target_);
        if (connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            Close({client, server}, true);
            return;
        }
        pairs_.push_back({client, server, generation_});
    }

    enum class Passed { Ok, Ended, Cut, Held };

    // What is done to a client's bytes. A statement arrives in one piece: the
    // drivers send it with one write.
    struct ClientText {
        std::string trigger;  // switch to `triggerMode` when it holds this, once
        Mode triggerMode = Mode::Forward;
        std::string from, to;  // pass this on as that
    };

    // Moves what one side has to the other; a client's bytes may switch the
    // mode first, and are passed on as `client_` says.
    Passed Pass(int from, int to, bool fromClient) {
        char buf[16384];
        const ssize_t n = recv(from, buf, sizeof buf, 0);
        if (n <= 0) return Passed::Ended;
        if (fromClient) {
            std::lock_guard lock(clientMutex_);
            const std::string_view data(buf, static_cast<size_t>(n));
            if (!client_.trigger.empty() && data.find(client_.trigger) != std::string_view::npos) {
                mode_ = client_.triggerMode;
                client_.trigger.clear();
            }
            if (!client_.from.empty())
                for (size_t at = data.find(client_.from); at != std::string_view::npos;
                     at = data.find(client_.from, at + client_.from.size()))
                    std::memcpy(buf + at, client_.to.data(), client_.to.size());
        }
        if (mode_ == Mode::Cut) return Passed::Cut;
        if (mode_ != Mode::Forward) return Passed::Held;  // a frozen server never reads it
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t k = send(to, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (k <= 0) return Passed::Ended;
            sent += k;
        }
        return Passed::Ok;
    }

    void Loop() {
        while (!quit_) {
            const Mode mode = mode_;
            const unsigned generation = generation_;
            std::vector<Pair> current;
            for (const Pair& p : pairs_) {
                if (mode == Mode::Cut || p.generation != generation)
                    Close(p, true);
                else
                    current.push_back(p);
            }
            pairs_ = std::move(current);
            if (mode == Mode::Cut) {
                for (const int fd : silent_) Close({fd, -1}, true);
                silent_.clear();
            }
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            if (mode == Mode::Forward)
                for (const Pair& p : pairs_) {
                    fds.push_back({p.client, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                }
            if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
            if (fds[0].revents) {
                char drain[64];
                while (read(wake_[0], drain, sizeof drain) > 0) {
                }
            }
            if (fds[1].revents & POLLIN) Accept();
            std::vector<Pair> alive;
            for (size_t i = 0; i < pairs_.size(); ++i) {
                const Pair p = pairs_[i];
                Passed passed = Passed::Ok;
                if (2 + 2 * i + 1 < fds.size()) {
                    if (fds[2 + 2 * i].revents) passed = Pass(p.client, p.server, true);
                    if (passed == Passed::Ok && fds[2 + 2 * i + 1].revents)
                        passed = Pass(p.server, p.client, false);
                }
                if (passed == Passed::Ok || passed == Passed::Held)
                    alive.push_back(p);
                else
                    Close(p, passed == Passed::Cut);
            }
            pairs_ = std::move(alive);
        }
        for (const int fd : silent_) close(fd);
    }

    int target_;
    int port_ = 0;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<Mode> mode_{Mode::Forward};
    std::atomic<unsigned> generation_{0};
    std::atomic<bool> quit_{false};
    std::mutex clientMutex_;
    ClientText client_;
    std::vector<Pair> pairs_;  // the relay's thread only
    std::vector<int> silent_;
    std::thread thread_;
};

}  // namespace velmar::testing
