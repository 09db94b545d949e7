// The non-blocking HTTP/1.0 client: address splitting, request text, the
// connect/send/receive steps driven by http_process, and the response parser.
#include "discovery/http.h"

#include "shared/log.h"
#include "shared/text.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// sizeof counts the terminating NUL, so the code uses sizeof SCHEME - 1, the seven characters,
// both to compare and to skip the prefix.
constexpr char SCHEME[] = "http://";
constexpr size_t READ_CHUNK = 4096;

// Copies length bytes that need not end in a NUL and terminates them, cutting what does not fit:
// with size 5, "localhost" becomes "loca". size must be at least 1, or size - 1 would wrap around.
void copy_cut(char* destination, size_t size, const char* source, size_t length) {
    if (length >= size) {
        length = size - 1;
    }
    memcpy(destination, source, length);
    destination[length] = '\0';
}

// An empty string is refused too, so an address with a colon but no port after it is not accepted.
bool all_digits(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text; text++) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// Zero-timeout readiness check; returns the revents, or -1 on error.
int poll_now(int socket, short events) {
    struct pollfd fd = {socket, events, 0};
    int n = poll(&fd, 1, 0);
    if (n < 0) {
        // An interrupted poll counts as "not ready yet", so the next call simply asks again.
        return errno == EINTR ? 0 : -1;
    }
    return n == 0 ? 0 : fd.revents;
}

// The steady clock does not jump when the system time is set, which would cut short or stretch the
// deadlines. Its zero point is arbitrary, so only differences between two readings mean anything.
double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void fail(HttpRequest* request, const char* why) {
    request->status = HTTP_FAILED;
    // The first reason wins: a caller may call fail again with a more general text without hiding
    // the precise one recorded deeper down.
    if (!request->error[0]) {
        text_copy(request->error, sizeof request->error, why);
    }
}

// The system's text for an errno, as a phrase inside a sentence ("connection refused").
void fail_errno(HttpRequest* request, int error) {
    char why[sizeof request->error];
    text_copy(why, sizeof why, strerror(error));
    why[0] = static_cast<char>(tolower(static_cast<unsigned char>(why[0])));
    fail(request, why);
}

// Makes room for `extra` more bytes plus the terminating NUL, within the limit.
bool reserve(HttpRequest* request, size_t extra) {
    // Because the extra NUL is counted, the first buffer of 65536 bytes takes 15 full chunks
    // (61440 bytes). One more would need 65537, so the buffer grows to 131072.
    size_t needed = request->response_length + extra;
    if (needed + 1 <= request->response_capacity) {
        return true;
    }
    if (needed > HTTP_RESPONSE_LIMIT) {
        log_warn("HTTP response larger than %zu bytes, dropped", HTTP_RESPONSE_LIMIT);
        fail(request, "answer too large");
        return false;
    }
    size_t grown = request->response_capacity * 2;
    if (grown < needed + 1) {
        grown = needed + 1;
    }
    // Doubling is capped at the limit plus the NUL. The limit check above has already ensured that
    // needed + 1 fits under this cap.
    if (grown > HTTP_RESPONSE_LIMIT + 1) {
        grown = HTTP_RESPONSE_LIMIT + 1;
    }
    // The result goes into a separate pointer because a failed realloc leaves the old block
    // allocated; request->response still owns it and http_release frees it.
    char* buffer = static_cast<char*>(realloc(request->response, grown));
    if (!buffer) {
        log_warn("HTTP response buffer of %zu bytes could not be allocated", grown);
        fail(request, "out of memory");
        return false;
    }
    request->response = buffer;
    request->response_capacity = grown;
    return true;
}

} // namespace

bool http_split_url(const char* url, HttpUrl* out) {
    if (!url || strncmp(url, SCHEME, sizeof SCHEME - 1) != 0) {
        return false;
    }
    const char* host = url + sizeof SCHEME - 1;
    // The host ends at the port's colon or the path's slash, whichever comes first.
    size_t host_length = strcspn(host, ":/");
    // With the length checked here, copy_cut never shortens the host; a cut host would name a
    // different machine. The port is checked the same way below.
    if (host_length == 0 || host_length > HTTP_HOST_MAX) {
        return false;
    }
    copy_cut(out->host, sizeof out->host, host, host_length);
    const char* rest = host + host_length;
    if (*rest == ':') {
        rest++;
        size_t port_length = strcspn(rest, "/");
        if (port_length > HTTP_PORT_MAX) {
            return false;
        }
        copy_cut(out->port, sizeof out->port, rest, port_length);
        if (!all_digits(out->port)) {
            return false;
        }
        rest += port_length;
    } else {
        text_copy(out->port, sizeof out->port, "80");
    }
    out->path = rest; // starts at '/' or is empty
    return true;
}

int http_format_request(const HttpUrl& url, char* buffer, size_t size) {
    bool default_port = strcmp(url.port, "80") == 0;
    int n = snprintf(buffer, size, "GET %s HTTP/1.0\r\nHost: %s%s%s\r\n\r\n", url.path, url.host,
                     default_port ? "" : ":", default_port ? "" : url.port);
    // snprintf returns the length the full text would have had, so a value of size or more means
    // the request was cut and must not be sent.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        return -1;
    }
    return n;
}

HttpRequest* http_get(const char* url) {
    HttpUrl parts;
    if (!http_split_url(url, &parts)) {
        log_warn("Not a usable http:// address: %.200s", url ? url : "(none)");
        return nullptr;
    }

    // Only numeric addresses: a name lookup could stall the frame for seconds.
    const char* numeric_host = strcmp(parts.host, "localhost") == 0 ? "127.0.0.1" : parts.host;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(numeric_host, parts.port, &hints, &found) != 0 || !found) {
        log_warn("HTTP host %s is not a numeric address, request skipped", parts.host);
        return nullptr;
    }

    // Zeroed memory gives the request its starting state: no bytes sent or received, and an empty
    // error that fail can fill.
    auto* request = static_cast<HttpRequest*>(calloc(1, sizeof(HttpRequest)));
    if (!request) {
        freeaddrinfo(found);
        return nullptr;
    }
    // Zero is a valid descriptor, so -1 marks "no socket"; otherwise http_release would close
    // descriptor 0 on the early exits below.
    request->socket = -1;
    request->status = HTTP_PENDING;
    request->connect_pending = true;
    request->started = http_clock();
    size_t needed = strlen(parts.path) + strlen(parts.host) + strlen(parts.port) + 64;
    if (needed >= HTTP_REQUEST_INLINE) {
        request->request_text = static_cast<char*>(malloc(needed));
    } else {
        request->request_text = request->request_inline;
        needed = HTTP_REQUEST_INLINE;
    }
    request->response = static_cast<char*>(malloc(HTTP_BUFFER_START));
    // A failed allocation of the request text is turned into length -1, so one check below covers
    // both buffers and the formatting. http_release copes with the half-built request.
    int length = request->request_text ? http_format_request(parts, request->request_text, needed) : -1;
    if (!request->response || length < 0) {
        freeaddrinfo(found);
        http_release(request);
        return nullptr;
    }
    request->request_length = static_cast<size_t>(length);
    request->response_capacity = HTTP_BUFFER_START;
    request->response[0] = '\0';

    // From here on every trouble is a failed request with its reason, so that
    // the caller's failure and retry path sees it like any other failure.
    request->socket = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (request->socket < 0) {
        // On a non-blocking socket EINPROGRESS is the normal answer: the connection is still being
        // made, and http_process learns the outcome later. An immediate success takes the same
        // path, as the socket is then writable at the first poll.
        fail_errno(request, errno);
    } else if (connect(request->socket, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS &&
               errno != EAGAIN) {
        fail_errno(request, errno);
    }
    freeaddrinfo(found);
    return request;
}

double (*http_clock)() = steady_seconds;

// Each call resumes where the last one stopped: waiting for the connection, then sending, then
// receiving until the server closes. The position is kept in connect_pending, request_sent and the
// offsets.
int http_process(HttpRequest* request) {
    // A finished request is left untouched, so calling again is harmless and the socket is not
    // used after a failure.
    if (request->status != HTTP_PENDING) {
        return request->status;
    }

    if (request->connect_pending) {
        int ready = poll_now(request->socket, POLLOUT);
        if (ready < 0) {
            fail_errno(request, errno);
            return request->status;
        }
        // poll reports POLLERR and POLLHUP even though only POLLOUT was asked for. They must pass
        // this test, so that the error is read from the socket now and not reported as a timeout.
        if (!(ready & (POLLOUT | POLLERR | POLLHUP))) {
            if (http_clock() - request->started >= HTTP_CONNECT_TIMEOUT) {
                fail(request, "no connection within 5 s");
                return request->status;
            }
            return HTTP_PENDING;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(request->socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            // A refused or reset connect never becomes writable-without-error;
            // waiting on it would keep the request pending forever.
            fail_errno(request, error ? error : errno);
            return request->status;
        }
        request->connect_pending = false;
        request->connected_at = http_clock();
    }
    // This deadline covers sending and receiving together and is not extended when bytes arrive,
    // so a host that trickles its answer also runs into it.
    if (http_clock() - request->connected_at >= HTTP_RESPONSE_TIMEOUT) {
        fail(request, "no answer within 10 s");
        return request->status;
    }

    if (!request->request_sent) {
        const char* from = request->request_text + request->request_offset;
        size_t left = request->request_length - request->request_offset;
        // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error; without it the
        // SIGPIPE signal would by default end the program.
        ssize_t sent = send(request->socket, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                fail_errno(request, errno);
            }
            return request->status;
        }
        // send may take only part of the text. The offset remembers how much, and the next call
        // continues from there; receiving starts only in the call after the last byte went out.
        request->request_offset += static_cast<size_t>(sent);
        if (request->request_offset == request->request_length) {
            request->request_sent = true;
        }
        return request->status;
    }

    size_t budget = HTTP_READ_PER_CALL;
    while (budget > 0) {
        int ready = poll_now(request->socket, POLLIN);
        if (ready < 0) {
            fail_errno(request, errno);
            return request->status;
        }
        if (ready == 0) {
            return HTTP_PENDING;
        }
        if (!reserve(request, READ_CHUNK)) {
            // reserve has already stored its own reason, such as "out of memory", and fail keeps
            // it.
            fail(request, "answer too large");
            return request->status;
        }
        ssize_t got =
            recv(request->socket, request->response + request->response_length, READ_CHUNK, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return HTTP_PENDING;
            }
            fail_errno(request, errno);
            return request->status;
        }
        // Zero bytes means the server closed the connection, which marks the end of the answer
        // here; no Content-Length is consulted.
        if (got == 0) {
            http_parse_response(request);
            return request->status;
        }
        request->response_length += static_cast<size_t>(got);
        // Subtracts at most what is left: budget is unsigned, and after short reads a chunk can
        // exceed the remainder. With 100 left and 4096 received it becomes 0 instead of wrapping
        // to a huge number.
        budget -= budget < static_cast<size_t>(got) ? budget : static_cast<size_t>(got);
    }
    return HTTP_PENDING;
}

void http_parse_response(HttpRequest* request) {
    char* data = request->response;
    size_t length = request->response_length;
    // Needs one byte beyond response_length, which reserve keeps free. It also makes the body
    // usable as a C string.
    data[length] = '\0';
    request->body = nullptr;
    request->body_size = 0;

    const char* blank = static_cast<const char*>(memmem(data, length, "\r\n\r\n", 4));
    if (!blank) {
        fail(request, "broken answer (no header end)");
        return;
    }
    size_t header_length = static_cast<size_t>(blank - data) + 4;
    // The status line ends at the first line break, which the blank line bounds.
    const char* line_end = static_cast<const char*>(memmem(data, header_length, "\r\n", 2));
    // In "HTTP/1.0 404 Not Found" the code lies between the first two spaces and the phrase runs
    // from the second to the line's end. Both searches stop at line_end, so a space in a later
    // header is not taken for one of them.
    const char* first_space =
        static_cast<const char*>(memchr(data, ' ', static_cast<size_t>(line_end - data)));
    const char* second_space =
        first_space ? static_cast<const char*>(
                          memchr(first_space + 1, ' ', static_cast<size_t>(line_end - first_space - 1)))
                    : nullptr;
    if (!second_space) {
        fail(request, "broken answer (status line)");
        return;
    }
    int code = 0;
    const char* digit = first_space + 1;
    if (digit == second_space) {
        fail(request, "broken answer (status code)");
        return;
    }
    for (; digit < second_space; digit++) {
        // Checking before the multiplication keeps code at 999999 or below, so a long run of
        // digits cannot overflow the int.
        if (*digit < '0' || *digit > '9' || code > 99999) {
            fail(request, "broken answer (status code)");
            return;
        }
        code = code * 10 + (*digit - '0');
    }
    request->response_code = code;
    copy_cut(request->reason_phrase, sizeof request->reason_phrase, second_space + 1,
             static_cast<size_t>(line_end - second_space - 1));

    // Only the header lines are searched: a body that mentions the header is not one.
    static constexpr char CONTENT_TYPE[] = "Content-Type: ";
    const char* type =
        static_cast<const char*>(memmem(line_end, header_length - static_cast<size_t>(line_end - data),
                                        CONTENT_TYPE, sizeof CONTENT_TYPE - 1));
    request->content_type[0] = '\0';
    if (type) {
        type += sizeof CONTENT_TYPE - 1;
        // The header block ends in a line break, so this scan stops before the body.
        size_t value_length = strcspn(type, "\r\n");
        copy_cut(request->content_type, sizeof request->content_type, type, value_length);
    }

    // Redirects are not followed: 301 counts as a failure just like 404, with an error such as
    // "HTTP 404 Not Found". Unlike a malformed answer, such a response still gets its body set
    // below.
    request->status = code < 300 ? HTTP_COMPLETED : HTTP_FAILED;
    if (code >= 300) {
        char why[sizeof request->error];
        char phrase[48];
        text_copy(phrase, sizeof phrase, request->reason_phrase);
        for (char* c = phrase; *c; c++) {
            *c = static_cast<unsigned char>(*c) < 32 ? '?' : *c; // the host's own words, shown
        }
        snprintf(why, sizeof why, "HTTP %d %s", code, phrase);
        fail(request, why);
    }
    request->body = data + header_length;
    request->body_size = length - header_length;
}

// body points into the response buffer, so it becomes invalid here too; whatever is needed from it
// must be read or copied first.
void http_release(HttpRequest* request) {
    if (!request) {
        return;
    }
    if (request->socket >= 0) {
        close(request->socket);
    }
    // The inline text is part of the request itself and must not be freed separately. A null
    // pointer from a failed allocation also gets here, and free ignores it.
    if (request->request_text != request->request_inline) {
        free(request->request_text);
    }
    free(request->response);
    free(request);
}
