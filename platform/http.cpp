/*
 * Performs one blocking HTTP GET through libcurl and reports whether a body came back, was too
 * large or failed. Libcurl is set up once per process before the first handle is made. Each
 * request reads the shared time-out once, converts it to milliseconds and uses it as both the
 * connect limit and the total limit. Received bytes collect in a Transfer through the Receive
 * callback. The outcome is chosen only after the handle is cleaned up.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// Atomic, so SetHttpTimeout on one thread and a request on another never tear the value.
std::atomic<double> s_Timeout{kHttpDefaultTimeout};

struct Transfer {
    std::string body;
    bool tooLarge = false;
};

size_t Receive(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    // The body never exceeds kHttpMaxBody, so the subtraction cannot wrap: with 1,048,000 bytes
    // held, only 576 more fit, and a 1,000-byte chunk is refused.
    if (bytes > kHttpMaxBody - transfer->body.size()) {
        transfer->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;  // ends the transfer at once
    }
    transfer->body.append(data, bytes);
    return bytes;
}

void InitialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

double SetHttpTimeout(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) seconds = kHttpDefaultTimeout;
    return s_Timeout.exchange(seconds);
}

double GetHttpTimeout() { return s_Timeout.load(); }

HttpResponse HttpGet(const std::string& url) {
    HttpResponse response;
    // c_str() would cut the URL at an embedded NUL, so such a URL fails before any request.
    if (url.find('\0') != std::string::npos) return response;
    InitialiseOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return response;

    Transfer transfer;
    // For example, 2.5 seconds becomes 2500 milliseconds.
    const long timeoutMs = std::lround(GetHttpTimeout() * 1000.0);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Signals would disturb the host's threads; the time-outs then rely on
    // the threaded resolver for name look-ups.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // An announced length above the cap is refused before any byte comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxBody));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    // The flag is tested first because a refused chunk ends the transfer with an error, not
    // CURLE_OK; any other error leaves the outcome Failed with an empty body.
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        response.outcome = HttpOutcome::TooLarge;
    } else if (result == CURLE_OK) {
        response.outcome = HttpOutcome::Received;
        response.body = std::move(transfer.body);
    }
    return response;
}

}  // namespace platform
