// Test support for the form applier, the uploads and the configuration pages: the parameter
// store on the test's board root, and a web request that is submitted or served as the web
// server would.
#pragma once

#include "core/params_test_fixture.h"
#include "net/testing/net_test_support.h"
#include "web/forms/configure.h"
#include "web/server/web_request.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <string>

namespace form_test {

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How often part stands in text.
inline size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

class FormTest : public params_test::ParamsTest {
protected:
    void SetUp() override {
        ParamsTest::SetUp();
        reset_request();
        param_block.ip_addr = inet_addr("192.0.2.10");
    }

    void reset_request() {
        http_request_reset(&request);
        web_request_set_language(&request, "en");
        request.method = HTTP_GET;
    }

    // The answer of cgibin/configure for a form sent with GET.
    std::string submit(const std::string& query) {
        reset_request();
        request.page_index = 112;
        web_request_set_query(&request, query.data(), query.size());
        return answer(configure_submit(request));
    }

    // The answer of a generator for a page index.
    std::string page(int (*generator)(WebRequest&), int index) {
        reset_request();
        request.page_index = index;
        return answer(generator(request));
    }

    std::string answer(int length) const {
        return length > 0 ? std::string(request.output_start, size_t(length)) : std::string();
    }

    // The records of the stored partition, in order.
    std::vector<std::pair<std::string, std::string>> records() const {
        return params_test::records_of(partition_bytes());
    }
    // The last stored value of a key ("<none>" when it was never stored).
    std::string stored(const std::string& name) const {
        std::string value = "<none>";
        for (const auto& [key, text] : records())
            if (key == name) value = text;
        return value;
    }

    WebRequest request;
};

// A request whose stream holds the given message, delivered in random pieces, parsed as
// the web server parses it.
class Upload {
public:
    Upload(const std::string& message, unsigned seed) {
        m_pair.send(net_test::random_pieces(message, seed, 97));
        shutdown(m_pair.peer(), SHUT_WR);
        net_test::attach(&request.stream, m_pair, 1);
        http_request_reset(&request);
        http_request_parse(&request, nullptr);
    }
    std::string serve(int (*handler)(WebRequest&)) {
        int length = handler(request);
        return length > 0 ? std::string(request.output_start, size_t(length)) : std::string();
    }
    // What the request wrote straight on the connection (a "100 Continue").
    std::string sent_directly() {
        char buffer[256];
        ssize_t count = recv(m_pair.peer(), buffer, sizeof buffer, MSG_DONTWAIT);
        return count > 0 ? std::string(buffer, size_t(count)) : std::string();
    }
    WebRequest request;

private:
    net_test::PiecePair m_pair;
};

// A multipart/form-data POST of the parts (name, file name or "" for a plain field, data).
struct Part {
    std::string name;
    std::string file_name;
    std::string data;
};
inline std::string multipart_post(const std::string& target, const std::vector<Part>& parts,
                                  const std::string& extra_headers = "") {
    const std::string boundary = "----psformtest7MA4YWxkTrZu0gW";
    std::string body;
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.file_name.empty()) body += "; filename=\"" + part.file_name + "\"";
        body += "\r\n";
        if (!part.file_name.empty()) body += "Content-Type: application/octet-stream\r\n";
        body += "\r\n" + part.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return "POST " + target + " HTTP/1.1\r\nHost: 192.0.2.10\r\n" + extra_headers +
           "Content-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace form_test
