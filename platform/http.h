// A plain HTTP GET on libcurl, for the update check: one synchronous request
// with a hard time-out that covers the connection and the whole transfer,
// no signals, redirects not followed, and the body returned exactly as
// received whatever the status. The body is capped, so a server cannot make
// the caller hold an unbounded answer.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The time-out of a request unless changed, in seconds.
inline constexpr double kHttpDefaultTimeout = 10.0;
// The largest body kept: an update description is a few kilobytes.
inline constexpr std::size_t kHttpMaxBody = 1024 * 1024;

enum class HttpOutcome {
    Received,  // an answer came back; `body` holds its bytes
    Failed,    // no answer: bad address, no connection, unknown host, time-out
    TooLarge,  // the body passed kHttpMaxBody; nothing of it is kept
};

struct HttpResponse {
    HttpOutcome outcome = HttpOutcome::Failed;
    std::string body;  // may hold any bytes, NUL included
};

// Sends the request and waits for the answer, at most the time-out.
// Only http:// addresses are fetched; anything else fails without a request.
HttpResponse HttpGet(const std::string& url);

// The time-out of later requests, connect and total; tests shorten it.
// Non-positive or non-finite values restore the default. Returns the previous.
double SetHttpTimeout(double seconds);
double GetHttpTimeout();

}  // namespace platform
