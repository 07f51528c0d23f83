// A scripted HTTP server on 127.0.0.1, on a port of its own, for the tests
// of the update check: it reads each request's head and then answers as
// told: the whole answer at once, nothing at all (the connection stays
// open), or the answer a few bytes at a time. No test ever reaches another
// address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback_test {

enum class Reply {
    Whole,   // the answer at once, then the connection is closed
    Silent,  // reads the request and never answers
    Drip,    // the answer `dripBytes` at a time, every `dripInterval`
};

// "HTTP/1.1 <status>" with a length and the body.
inline std::string HttpAnswer(const std::string& body, const std::string& status = "200 OK",
                              const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::string answer = "", Reply reply = Reply::Whole)
        : m_Answer(std::move(answer)), m_Reply(reply) {
        // A proxy from the environment would carry loopback requests elsewhere.
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (m_Listener < 0 || bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_Listener, 16) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_nPort = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }

    ~LoopbackHttpServer() {
        m_bStop = true;
        if (m_Thread.joinable()) m_Thread.join();
        if (m_Listener >= 0) close(m_Listener);
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool Started() const { return m_nPort != 0; }
    // "http://127.0.0.1:<port>", the form the update check takes.
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

    void SetDrip(std::size_t bytes, std::chrono::milliseconds interval) {
        m_nDripBytes = bytes;
        m_DripInterval = interval;
    }

    // The heads of the requests received so far.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

    // A port on 127.0.0.1 where nothing listens: bound for a moment to
    // learn a free number, then let go, so a connection is refused.
    static std::string RefusingAddress() {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        close(probe);
        return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }

private:
    // Waits for `fd` to be ready for `events` in short steps, so a stop
    // request is seen soon; false once the server stops.
    bool WaitFor(int fd, short events) {
        while (!m_bStop) {
            pollfd entry{fd, events, 0};
            if (poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    void Run() {
        std::vector<int> held;  // silent connections stay open until the end
        while (WaitFor(m_Listener, POLLIN)) {
            const int connection = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string head;
            char chunk[4096];
            while (head.find("\r\n\r\n") == std::string::npos && WaitFor(connection, POLLIN)) {
                const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                head.append(chunk, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Requests.push_back(head.substr(0, head.find("\r\n\r\n")));
            }
            if (m_Reply == Reply::Silent) {
                held.push_back(connection);
                continue;
            }
            const std::size_t step = m_Reply == Reply::Drip ? m_nDripBytes : m_Answer.size();
            for (std::size_t sent = 0; sent < m_Answer.size() && !m_bStop;) {
                if (!WaitFor(connection, POLLOUT)) break;
                const ssize_t put =
                    send(connection, m_Answer.data() + sent, std::min(step, m_Answer.size() - sent), MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
                if (m_Reply == Reply::Drip) std::this_thread::sleep_for(m_DripInterval);
            }
            shutdown(connection, SHUT_WR);
            close(connection);
        }
        for (const int connection : held) close(connection);
    }

    const std::string m_Answer;
    const Reply m_Reply;
    std::size_t m_nDripBytes = 1;
    std::chrono::milliseconds m_DripInterval{50};
    int m_Listener = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Requests;
};

}  // namespace loopback_test
