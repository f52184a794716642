// URL sources: libcurl fetches the file on its own thread and appends to memory; readers
// wait for the bytes they ask for. The whole download is kept, so every position that has
// arrived stays reachable.
#include "outside/vexo/download.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace vexo {

namespace {

constexpr long ConnectTimeoutSeconds = 15;
constexpr long StallSeconds = 30;
constexpr uint64_t MaxReserve = uint64_t(1)
                                << 28; // a transfer slower than 1 byte/s for this long ends

size_t OnData(char* bytes, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    size_t n = size * count;
    if (d->cancel.load()) return 0;
    size_t drop = size_t(std::min<uint64_t>(d->skip, n));
    d->skip -= drop;
    bytes += drop;
    n -= drop;
    try {
        std::lock_guard<std::mutex> hold(d->lock);
        d->data.insert(d->data.end(), bytes, bytes + n);
        d->connected = true;
    } catch (const std::bad_alloc&) {
        return 0; // ends the transfer; what arrived stays readable
    }
    d->changed.notify_all();
    if (d->proc && n > 0) d->proc(bytes, uint32_t(n), d->user);
    return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Download*>(user)->cancel.load() ? 1 : 0;
}

void Fetch(Download* d, CURL* curl) {
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    {
        std::lock_guard<std::mutex> hold(d->lock);
        if (!d->connected && d->data.empty()) {
            if (result == CURLE_OPERATION_TIMEDOUT || result == CURLE_COULDNT_CONNECT)
                d->error =
                    result == CURLE_OPERATION_TIMEDOUT ? VEXO_ERROR_TIMEOUT : VEXO_ERROR_FILEOPEN;
            else if (result != CURLE_OK || status >= 400)
                d->error = VEXO_ERROR_FILEOPEN;
            // An empty but successful body is a connected, finished download.
            d->connected = d->error == 0;
        }
        if (result == CURLE_OK || d->total == ~uint64_t(0)) d->total = d->data.size();
        // A transfer cut short keeps what arrived; the stream ends there.
        if (result != CURLE_OK && d->total > d->data.size()) d->total = d->data.size();
        d->finished = true;
    }
    d->changed.notify_all();
    if (d->proc) d->proc(nullptr, 0, d->user);
}

// Learns the announced length and the status once the headers are in, before the body.
size_t OnHeaderDone(Download* d, CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (status >= 200 && status < 300) {
        std::lock_guard<std::mutex> hold(d->lock);
        // A server that ignores the range sends the whole file: drop what lies before offset.
        d->skip = (status == 200 && d->offset > 0) ? d->offset : 0;
        if (length >= 0 && uint64_t(length) >= d->skip) d->total = uint64_t(length) - d->skip;
        d->connected = true;
        // Room for the announced length, within reason: the server's word is not trusted.
        if (d->total != ~uint64_t(0) && d->total <= MaxReserve) {
            try {
                d->data.reserve(size_t(d->total));
            } catch (const std::bad_alloc&) {
            }
        }
    }
    d->changed.notify_all();
    return 0;
}

struct HeaderContext {
    Download* download;
    CURL* curl;
};

size_t OnHeaderLine(char* text, size_t size, size_t count, void* user) {
    auto* c = static_cast<HeaderContext*>(user);
    size_t n = size * count;
    if (n <= 2 && (text[0] == '\r' || text[0] == '\n')) OnHeaderDone(c->download, c->curl);
    return n;
}

} // namespace

std::unique_ptr<Download> StartDownload(const char* url, uint32_t offset, VexoDownloadProc proc,
                                        void* user, int32_t* error) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto d = std::make_unique<Download>();
    d->url = url;
    d->offset = offset;
    d->proc = proc;
    d->user = user;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        *error = VEXO_ERROR_MEM;
        return nullptr;
    }
    auto* header = new HeaderContext{d.get(), curl};
    curl_easy_setopt(curl, CURLOPT_URL, d->url.c_str());
    // Only web transfers: a URL must not reach local files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StallSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, header);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, d.get());
    std::string range;
    if (offset > 0) {
        range = std::to_string(offset) + "-";
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }
    Download* raw = d.get();
    raw->thread = std::thread([raw, curl, header] {
        Fetch(raw, curl);
        delete header;
    });
    // Open returns once the server has answered, so a failed URL fails here.
    std::unique_lock<std::mutex> hold(raw->lock);
    raw->changed.wait(hold, [raw] { return raw->connected || raw->finished; });
    if (!raw->connected) {
        *error = raw->error != 0 ? raw->error : VEXO_ERROR_FILEOPEN;
        hold.unlock();
        raw->thread.join();
        return nullptr;
    }
    return d;
}

void StopDownload(Download* d) {
    d->cancel.store(true);
    d->changed.notify_all();
    if (d->thread.joinable()) d->thread.join();
}

uint32_t ReadDownload(Download* d, uint64_t position, void* buffer, uint32_t length, bool* atEnd) {
    std::unique_lock<std::mutex> hold(d->lock);
    // Wait until the bytes asked for have arrived or the transfer is over.
    d->changed.wait(hold, [&] { return d->finished || d->data.size() >= position + length; });
    uint64_t have = d->data.size() > position ? d->data.size() - position : 0;
    uint32_t n = uint32_t(std::min<uint64_t>(have, length));
    if (n > 0) std::memcpy(buffer, d->data.data() + position, n);
    *atEnd = d->finished && position + n >= d->data.size();
    return n;
}

uint64_t DownloadedBytes(Download* d) {
    std::lock_guard<std::mutex> hold(d->lock);
    return d->data.size();
}

bool DownloadRunning(Download* d) {
    std::lock_guard<std::mutex> hold(d->lock);
    return !d->finished;
}

uint64_t DownloadTotal(Download* d, bool wait) {
    std::unique_lock<std::mutex> hold(d->lock);
    if (wait) d->changed.wait(hold, [d] { return d->finished || d->total != ~uint64_t(0); });
    return d->total;
}

} // namespace vexo
