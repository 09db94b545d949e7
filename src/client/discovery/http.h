// A small HTTP/1.0 client for the few documents the server browser fetches
// (master list, newest version, news). Nothing here ever waits: the socket is
// non-blocking, readiness is polled with zero timeouts, and the caller advances
// a request once per frame with http_process until it completes or fails.
#pragma once

#include <cstddef>

enum HttpStatus { HTTP_PENDING = 0, HTTP_COMPLETED = 1, HTTP_FAILED = 2 };

// The response buffer starts at this size and doubles as it fills.
constexpr size_t HTTP_BUFFER_START = 65536;
// A response that would grow past this is refused: no document we fetch comes
// near it, and a hostile or broken host must not make us allocate without end.
constexpr size_t HTTP_RESPONSE_LIMIT = 4u << 20;
// Bytes read per call at most, so that one call stays short even when a fast
// host has a whole large answer waiting.
constexpr size_t HTTP_READ_PER_CALL = 256u << 10;

// Deadlines: a host that takes the connection but never answers, or answers
// too slowly, ends in the failure path like one that refuses, instead of
// leaving the request pending for ever. The response deadline counts from
// the moment the connection stood.
constexpr double HTTP_CONNECT_TIMEOUT = 5.0;   // seconds
constexpr double HTTP_RESPONSE_TIMEOUT = 10.0; // seconds

constexpr int HTTP_REQUEST_INLINE = 256;
constexpr int HTTP_HOST_MAX = 255;
constexpr int HTTP_PORT_MAX = 15;

struct HttpRequest {
    int status;
    int response_code;
    char reason_phrase[1024];
    char content_type[256];
    char* body; // into response, after the blank line; NUL-terminated
    size_t body_size;
    int socket;
    bool connect_pending;
    bool request_sent;
    char request_inline[HTTP_REQUEST_INLINE];
    char* request_text; // request_inline, or a heap copy when it would not fit
    size_t request_length;
    size_t request_offset; // bytes of the request already sent
    char* response;
    size_t response_capacity;
    size_t response_length;
    double started;      // http_clock() when the request began
    double connected_at; // http_clock() when the connection stood
    char error[96];      // why it failed, for the log and the browser ("connection refused")
};

// The pieces of an "http://host[:port][/path]" address.
struct HttpUrl {
    char host[HTTP_HOST_MAX + 1];
    char port[HTTP_PORT_MAX + 1];
    const char* path; // into the url; "" when there is none
};

// Splits the address; false when it is not http:// or host or port are too long.
bool http_split_url(const char* url, HttpUrl* out);
// Writes "GET <path> HTTP/1.0\r\nHost: <host>[:<port>]\r\n\r\n" (the port is
// left out when it is exactly "80"). Returns the length, or -1 when it does not fit.
int http_format_request(const HttpUrl& url, char* buffer, size_t size);

// Starts a GET. Only numeric IPv4/IPv6 addresses and "localhost" are accepted
// as hosts, so that starting a request never waits for a name server. Returns
// nullptr when the address is refused; a connection that cannot be started
// gives a request that has already failed, with its reason in `error`.
HttpRequest* http_get(const char* url);
// Monotonic seconds that time the deadlines (tests replace it).
extern double (*http_clock)();
// Advances the request without blocking; returns its status.
int http_process(HttpRequest* request);
// Closes the socket and frees everything the request owns, including itself.
void http_release(HttpRequest* request);

// Parses the complete response held in request->response (response_length
// bytes, with room for one more) and sets status, code, reason, content type
// and body. Used when the server has closed the connection.
void http_parse_response(HttpRequest* request);
