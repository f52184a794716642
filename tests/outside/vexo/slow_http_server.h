// A web server on 127.0.0.1 (ephemeral port) for the tests of URL sources: it serves one body
// at /data, slowly, in pieces, honours "Range: bytes=N-", and answers 404 for other paths.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SlowHttpServer {
  public:
    SlowHttpServer(std::vector<uint8_t> body, size_t piece, int pauseMs)
        : body_(std::move(body)), piece_(piece), pauseMs_(pauseMs) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowHttpServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string Url(const std::string& path = "/data") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Serve(client);
            close(client);
        }
    }

    void Serve(int client) {
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, size_t(n));
        }
        if (request.compare(0, 10, "GET /data ") != 0) {
            Send(client,
                 "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        size_t from = 0;
        size_t range = request.find("Range: bytes=");
        if (range != std::string::npos) from = std::stoul(request.substr(range + 13));
        from = std::min(from, body_.size());
        std::string head = from ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Length: " + std::to_string(body_.size() - from) +
                "\r\nConnection: close\r\n\r\n";
        if (!Send(client, head)) return;
        for (size_t at = from; at < body_.size() && !stop_; at += piece_) {
            size_t n = std::min(piece_, body_.size() - at);
            if (!Send(client, std::string(reinterpret_cast<const char*>(body_.data() + at), n)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
        }
    }

    static bool Send(int client, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    std::vector<uint8_t> body_;
    size_t piece_;
    int pauseMs_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
