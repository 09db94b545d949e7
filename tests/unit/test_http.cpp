// The HTTP/1.0 client: address splitting and the Host header, the response
// parser, and whole requests against a real server process on loopback.
#include "discovery/http.h"
#include "test_http_peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

struct CallTiming {
    double longest_ms = 0;       // among calls the scheduler did not interrupt
    long voluntary_switches = 0; // a call that waited on the network gives up the processor
    int calls = 0;
};

// Drives the request to its end (bounded), timing every call. A call that
// was preempted by the scheduler on a busy machine says nothing about the
// client, so such calls are only checked for having waited.
int run_request(HttpRequest* request, CallTiming* timing = nullptr, double limit_seconds = 10) {
    auto start = std::chrono::steady_clock::now();
    CallTiming t;
    int status = HTTP_PENDING;
    while (status == HTTP_PENDING &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limit_seconds) {
        rusage before_usage, after_usage;
        getrusage(RUSAGE_THREAD, &before_usage);
        auto before = std::chrono::steady_clock::now();
        status = http_process(request);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
        getrusage(RUSAGE_THREAD, &after_usage);
        t.voluntary_switches += after_usage.ru_nvcsw - before_usage.ru_nvcsw;
        if (after_usage.ru_nivcsw == before_usage.ru_nivcsw) {
            t.longest_ms = std::max(t.longest_ms, ms);
        }
        t.calls++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (timing) {
        *timing = t;
    }
    return status;
}

HttpRequest parsed(const std::string& response) {
    HttpRequest request = {};
    request.response = static_cast<char*>(malloc(response.size() + 1));
    memcpy(request.response, response.data(), response.size());
    request.response_length = response.size();
    request.response_capacity = response.size() + 1;
    http_parse_response(&request);
    return request;
}

} // namespace

TEST(HttpUrl, SplitsHostPortAndPathAndFormatsTheHostHeader) {
    struct Case {
        const char* url;
        const char* request; // nullptr: refused
    } cases[] = {
        {"http://example.test:8080/serverlist.json",
         "GET /serverlist.json HTTP/1.0\r\nHost: example.test:8080\r\n\r\n"},
        {"http://example.test/qb/news/", "GET /qb/news/ HTTP/1.0\r\nHost: example.test\r\n\r\n"},
        {"http://example.test:80/qb/version/", "GET /qb/version/ HTTP/1.0\r\nHost: example.test\r\n\r\n"},
        {"http://127.0.0.1:8080", "GET  HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n"},
        // The host ends at the path even when a colon follows later.
        {"http://h/a:b", "GET /a:b HTTP/1.0\r\nHost: h\r\n\r\n"},
        {"https://example.test/", nullptr},
        {"ftp://example.test/", nullptr},
        {"http://:8080/", nullptr},
        {"http://h:80a/", nullptr},
        {"http://h:1234567890123456/", nullptr},
    };
    for (const Case& c : cases) {
        HttpUrl url;
        bool ok = http_split_url(c.url, &url);
        ASSERT_EQ(ok, c.request != nullptr) << c.url;
        if (ok) {
            char text[512];
            ASSERT_GT(http_format_request(url, text, sizeof text), 0);
            EXPECT_STREQ(text, c.request) << c.url;
        }
    }
    std::string long_host = "http://" + std::string(256, 'a') + "/";
    HttpUrl url;
    EXPECT_FALSE(http_split_url(long_host.c_str(), &url));
    std::string longest_host = "http://" + std::string(255, 'a') + "/";
    EXPECT_TRUE(http_split_url(longest_host.c_str(), &url));
}

TEST(HttpResponse, ParsesStatusTypeAndBody) {
    HttpRequest ok = parsed("HTTP/1.0 200 OK fine\r\nServer: x\r\nContent-Type: text/plain\r\n\r\nv0.1.5\n");
    EXPECT_EQ(ok.status, HTTP_COMPLETED);
    EXPECT_EQ(ok.response_code, 200);
    EXPECT_STREQ(ok.reason_phrase, "OK fine");
    EXPECT_STREQ(ok.content_type, "text/plain");
    ASSERT_EQ(ok.body_size, 7u);
    EXPECT_STREQ(ok.body, "v0.1.5\n");
    free(ok.response);

    struct Case {
        const char* response;
        int status;
        int code;
    } cases[] = {
        {"HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", HTTP_FAILED, 302},
        {"HTTP/1.0 299 Odd\r\n\r\n", HTTP_COMPLETED, 299},
        {"HTTP/1.0 200 OK\r\nContent-Type: a", HTTP_FAILED, 0}, // no blank line
        {"HTTP/1.0 200\r\n\r\nbody", HTTP_FAILED, 0},           // one space only
        {"HTTP/1.0 abc OK\r\n\r\n", HTTP_FAILED, 0},            // no number
        {"", HTTP_FAILED, 0},
    };
    for (const Case& c : cases) {
        HttpRequest request = parsed(c.response);
        EXPECT_EQ(request.status, c.status) << c.response;
        EXPECT_EQ(request.response_code, c.code) << c.response;
        free(request.response);
    }

    // The header is looked for among the header lines only, never in the body.
    HttpRequest body_only = parsed("HTTP/1.0 200 OK\r\n\r\nContent-Type: evil\r\n");
    EXPECT_STREQ(body_only.content_type, "");
    EXPECT_EQ(body_only.body_size, 20u);
    free(body_only.response);
}

TEST(HttpClient, RefusesWhatItCannotFetchWithoutWaiting) {
    EXPECT_EQ(http_get("https://127.0.0.1/"), nullptr);
    // Names other than localhost would need a name server: refused up front.
    EXPECT_EQ(http_get("http://master.invalid/serverlist.json"), nullptr);

    // Nothing listens on a port we just released: the request fails instead of
    // staying pending forever.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_FAILED);
    http_release(request);
}

class HttpServer : public ::testing::Test {
  protected:
    HttpPeer peer;
    void SetUp() override {
        peer.start();
        ASSERT_NE(peer.port, 0) << "the test HTTP server did not start";
    }
};

TEST_F(HttpServer, FetchesADocumentAndSendsTheHostWithItsPort) {
    peer.serve("/qb/version/", "v0.1.5\n");
    std::string url = "http://" + peer.host() + "/qb/version/";
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_COMPLETED);
    EXPECT_EQ(request->response_code, 200);
    EXPECT_STREQ(request->reason_phrase, "OK");
    EXPECT_STREQ(request->content_type, "application/json");
    EXPECT_EQ(std::string(request->body, request->body_size), "v0.1.5\n");
    http_release(request);
    EXPECT_EQ(peer.requests(), "/qb/version/ " + peer.host() + "\n");

    // localhost is the one name accepted; the header keeps the name.
    std::string by_name = "http://localhost:" + std::to_string(peer.port) + "/qb/version/";
    request = http_get(by_name.c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_COMPLETED);
    http_release(request);
    EXPECT_NE(peer.requests().find("/qb/version/ localhost:" + std::to_string(peer.port)), std::string::npos);
}

TEST_F(HttpServer, LongPathsGoOutWhole) {
    std::string path = "/long/" + std::string(200, 'p');
    peer.serve(path, "long");
    std::string url = "http://" + peer.host() + path;
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_NE(request->request_text, request->request_inline);
    EXPECT_EQ(run_request(request), HTTP_COMPLETED);
    EXPECT_STREQ(request->body, "long");
    http_release(request);
}

TEST_F(HttpServer, ErrorCodesFail) {
    std::string url = "http://" + peer.host() + "/missing";
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_FAILED);
    EXPECT_EQ(request->response_code, 404);
    http_release(request);
}

TEST_F(HttpServer, ADrippingServerNeverHoldsACall) {
    std::string url = "http://" + peer.host() + "/drip";
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    CallTiming timing;
    EXPECT_EQ(run_request(request, &timing), HTTP_COMPLETED);
    EXPECT_EQ(std::string(request->body, request->body_size), "dripdripdripdripdrip");
    // The answer takes over a second to arrive, byte by byte, over many calls.
    // No call waits for the network: none gives up the processor, and none
    // lasts anywhere near the 20 ms between two bytes (the bound leaves room
    // for a virtual machine's stalls, which show as no context switch).
    EXPECT_GT(timing.calls, 100);
    EXPECT_LT(timing.longest_ms, 10.0);
    EXPECT_EQ(timing.voluntary_switches, 0);
    http_release(request);
}

TEST_F(HttpServer, AnOversizedAnswerIsDropped) {
    std::string url = "http://" + peer.host() + "/big";
    LogCapture log;
    HttpRequest* request = http_get(url.c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(run_request(request), HTTP_FAILED);
    EXPECT_LE(request->response_capacity, HTTP_RESPONSE_LIMIT + 1);
    http_release(request);
    EXPECT_NE(log.text().find("HTTP response larger than"), std::string::npos);
}
