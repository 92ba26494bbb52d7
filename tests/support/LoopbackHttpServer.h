#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrix::test {

// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 and a random port, for playing a
// language-model service: it records every request exactly and answers with scripted replies.
class LoopbackHttpServer
{
  public:
    struct Request
    {
        std::string method;
        std::string target;                         // path and query as sent
        std::map<std::string, std::string> headers; // names lower-cased
        std::vector<std::string> headerNames;       // as sent, in order
        std::string body;
    };
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::chrono::milliseconds delay{0}; // before anything is written
        bool reset = false;                 // close with RST instead of answering
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const
    {
        return m_port;
    }
    std::string baseUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port);
    }
    std::vector<Request> requests() const;

  private:
    void serve();
    void handle(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace tavrix::test
