/*
 * Plays an HTTP service for tests from one background thread. The constructor binds and listens
 * before it starts that thread; serve() then accepts a connection, lets handle() read one request
 * and answer it, and closes the socket before accepting the next. The handler runs on the server
 * thread, while the recorded requests are shared with the test under m_mutex. The destructor
 * raises m_stopping, which both the accept loop and a delayed reply watch, and joins.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tavrix::test {

namespace {

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error return; otherwise SIGPIPE would end the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `want` bytes are buffered or the peer stops; false on close or a 10 s stall.
bool readMore(int fd, std::string& buffer)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) {
        return false;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname() reads back below.
    addr.sin_port = 0;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0) {
        throw std::runtime_error("loopback server cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, because serve() uses the listening socket at once.
    m_thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    // The descriptor is closed only after the join, so the thread cannot poll a number that has
    // been closed or reused.
    m_thread.join();
    ::close(m_listenFd);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::serve()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 50 ms limit bounds how long an idle loop takes to notice m_stopping.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        handle(fd);
        ::close(fd);
    }
}

void LoopbackHttpServer::handle(int fd)
{
    std::string buffer;
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore(fd, buffer) || buffer[0] == '\x16') {
            return; // closed, stalled, or a TLS handshake: this server speaks plain HTTP only
        }
    }
    Request request;
    const std::string head = buffer.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    request.method = requestLine.substr(0, sp1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4: "/a?b=1".
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t start = lineEnd + 2;
        // The last header line has no line break inside head, so this finds npos, the rest is
        // taken as the line and the loop ends.
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headerNames.push_back(line.substr(0, colon));
        // A repeated header keeps its last value here, while headerNames lists each occurrence.
        request.headers[lower(line.substr(0, colon))] = value;
    }
    std::size_t length = 0;
    if (const auto it = request.headers.find("content-length"); it != request.headers.end()) {
        length = std::stoul(it->second);
    }
    // The reads for the header may already have brought in the start of the body; 4 skips the
    // blank line's "\r\n\r\n".
    request.body = buffer.substr(headerEnd + 4);
    while (request.body.size() < length) {
        if (!readMore(fd, request.body)) {
            return;
        }
    }
    {
        // Recorded before the reply, so a client that has its answer finds the request in
        // requests(). The lock ends with this block, so the handler may call requests() itself.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    const Reply reply = m_handler(request);
    // Sleeps in 10 ms steps so that stopping need not wait out a long delay; 25 ms becomes three
    // steps.
    for (auto waited = std::chrono::milliseconds(0); waited < reply.delay && !m_stopping;
         waited += std::chrono::milliseconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reply.reset) {
        // Lingering for zero seconds makes the close() in serve() send RST.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    sendAll(fd, response) && sendAll(fd, reply.body);
}

} // namespace tavrix::test
