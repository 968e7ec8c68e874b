#pragma once
// Reading a client's RTSP requests on the scripted peers of the RTSP client's tests.

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

namespace scriptedrtsp {

// The requests that come on one connection, a head at a time. Bytes read past a head stay
// for the next one.
class RequestReader {
public:
    // The next request's head, or empty when the client hung up or `done` became true.
    std::string next(int fd, const std::atomic<bool>& done) {
        char buf[4096];
        for (;;) {
            const std::size_t end = in_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string request = in_.substr(0, end + 4);
                in_.erase(0, end + 4);
                return request;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (done) return std::string();
                continue;
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return std::string();
            in_.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    std::string in_;
};

// A header's value in a request's head; empty when it has none.
inline std::string header(const std::string& request, const std::string& name) {
    const std::size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + 4 + name.size();
    return request.substr(from, request.find("\r\n", from) - from);
}

}  // namespace scriptedrtsp
