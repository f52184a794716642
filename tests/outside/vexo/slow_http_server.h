// A web server on 127.0.0.1 (ephemeral port) for the tests of URL sources: it serves one body
// at /data, slowly, in pieces, honours "Range: bytes=N-", and answers 404 for other paths.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// Runs a small HTTP server on its own thread so that a test can read a body that is still
// arriving. The constructor has the socket listening before it starts the thread, so the address
// from Url works as soon as the object exists. Run takes one client at a time and hands it to
// Serve, which reads the request and passes the header and the pieces to Send. The destructor
// stops the thread through an atomic flag and joins it before closing the listener that the thread
// polls.
class SlowHttpServer {
#ifdef _WIN32
    using Socket = SOCKET;
    static constexpr Socket NoSocket = INVALID_SOCKET;
    static void CloseSocket(Socket s) {
        closesocket(s);
    }
    static int Poll(pollfd* p) {
        return WSAPoll(p, 1, 20);
    }
    static Socket Accept(Socket s) {
        return accept(s, nullptr, nullptr);
    }
    static constexpr int SendFlags = 0;
    static Socket Listener() {
        // Winsock has to be started before the first socket call in the process.
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        return socket(AF_INET, SOCK_STREAM, 0);
    }
#else
    using Socket = int;
    static constexpr Socket NoSocket = -1;
    static void CloseSocket(Socket s) {
        close(s);
    }
    static int Poll(pollfd* p) {
        return poll(p, 1, 20);
    }
    static Socket Accept(Socket s) {
        return accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Without this flag, sending to a client that has hung up would raise SIGPIPE and end the test
    // process.
    static constexpr int SendFlags = MSG_NOSIGNAL;
    static Socket Listener() {
        return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
#endif

  public:
    SlowHttpServer(std::vector<uint8_t> body, size_t piece, int pauseMs)
        : body_(std::move(body)), piece_(piece), pauseMs_(pauseMs) {
        listener_ = Listener();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname reads the chosen one back below.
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
        CloseSocket(listener_);
    }
    std::string Url(const std::string& path = "/data") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void Run() {
        while (!stop_) {
            // The 20 ms poll timeout lets the loop look at stop_ again even when no client comes.
            pollfd p{listener_, POLLIN, 0};
            if (Poll(&p) <= 0) continue;
            Socket client = Accept(listener_);
            if (client == NoSocket) continue;
            Serve(client);
            CloseSocket(client);
        }
    }

    void Serve(Socket client) {
        std::string request;
        char buffer[2048];
        // The header can arrive split over several reads, so it is collected until its blank line.
        while (request.find("\r\n\r\n") == std::string::npos) {
            int n = int(recv(client, buffer, sizeof buffer, 0));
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
        // The 13 skips "Range: bytes=", and stoul stops at the dash: "bytes=5000-" gives 5000.
        if (range != std::string::npos) from = std::stoul(request.substr(range + 13));
        // Keeps the unsigned subtraction for Content-Length from wrapping when the range starts
        // past the end.
        from = std::min(from, body_.size());
        std::string head = from ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Length: " + std::to_string(body_.size() - from) +
                "\r\nConnection: close\r\n\r\n";
        if (!Send(client, head)) return;
        // A body of 200000 bytes in pieces of 4096 takes 49 sends, the last of 3392 bytes. piece_
        // must be above zero for the loop to advance.
        for (size_t at = from; at < body_.size() && !stop_; at += piece_) {
            size_t n = std::min(piece_, body_.size() - at);
            if (!Send(client, std::string(reinterpret_cast<const char*>(body_.data() + at), n)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
        }
    }

    // send may take only part of the bytes, so the rest is offered again; false means the client
    // can get no more.
    static bool Send(Socket client, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            int n = int(send(client, bytes.data() + done, int(bytes.size() - done), SendFlags));
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    std::vector<uint8_t> body_;
    size_t piece_;
    int pauseMs_;
    Socket listener_ = NoSocket;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
