// Test support for the IPP server: IPP messages as clients build them, HTTP requests around
// them (plain or chunked), the answers taken apart, and a fixture that sends a request to
// the server's connection task over the loopback interface in random pieces.
#pragma once

#include "core/param_block.h"
#include "net/ip/ipno.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_server.h"
#include "services/ipp/ipp_subscriptions.h"
#include "net/testing/private_netns.h"
#include "services/testing/service_test_support.h"
#include "services/testing/smtp_test_peer.h"

#include <arpa/inet.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ipp_test {

inline std::string u16(uint32_t value) {
    return {char(value >> 8), char(value)};
}
inline std::string u32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// An IPP request as a client builds it.
class Message {
public:
    explicit Message(uint16_t operation, uint32_t request_id = 7, uint16_t version = 0x0101)
        : bytes(u16(version) + u16(operation) + u32(request_id)) {}

    Message& group(uint8_t tag) {
        bytes += char(tag);
        return *this;
    }
    Message& attribute(uint8_t tag, const std::string& name, const std::string& value) {
        bytes +=
            char(tag) + u16(uint32_t(name.size())) + name + u16(uint32_t(value.size())) + value;
        return *this;
    }
    Message& text(uint8_t tag, const std::string& name, const std::string& value) {
        return attribute(tag, name, value);
    }
    Message& integer(uint8_t tag, const std::string& name, int32_t value) {
        return attribute(tag, name, u32(uint32_t(value)));
    }
    Message& boolean(const std::string& name, bool value) {
        return attribute(TAG_BOOLEAN, name, std::string(1, value ? '\1' : '\0'));
    }
    Message& end() { return group(TAG_END); }
    // The operation group's start: charset, language and the target.
    Message& operation_group(const std::string& target_name = "printer-uri",
                             const std::string& target = "ipp://192.0.2.10/ipp/lp1") {
        group(TAG_OPERATION);
        text(TAG_CHARSET, "attributes-charset", "utf-8");
        text(TAG_LANGUAGE, "attributes-natural-language", "en");
        return text(TAG_URI, target_name, target);
    }

    std::string bytes;
};

// An HTTP POST of the body: with a Content-Length, or chunked in chunks of random size.
inline std::string http_post(const std::string& body, bool chunked = false, unsigned seed = 1,
                             const std::string& path = "/ipp/lp1",
                             const std::string& more_headers = "") {
    std::string head = "POST " + path +
                       " HTTP/1.1\r\nHost: 192.0.2.10\r\n"
                       "Content-Type: application/ipp\r\n" +
                       more_headers;
    if (!chunked)
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string message = head + "Transfer-Encoding: chunked\r\n\r\n";
    std::mt19937 random(seed);
    for (size_t at = 0; at < body.size();) {
        size_t size = std::min(body.size() - at, size_t(random() % 3000 + 1));
        char line[16];
        snprintf(line, sizeof line, "%zx\r\n", size);
        message += line + body.substr(at, size) + "\r\n";
        at += size;
    }
    return message + "0\r\n\r\n";
}

struct Attribute {
    uint8_t tag = 0;
    std::string name;
    std::vector<std::string> values;

    std::string text(size_t n = 0) const { return n < values.size() ? values[n] : ""; }
    int32_t number(size_t n = 0) const {
        std::string value = text(n);
        uint32_t result = 0;
        for (char c : value)
            result = result << 8 | uint8_t(c);
        return int32_t(result);
    }
};

struct Group {
    uint8_t tag = 0;
    std::vector<Attribute> attributes;

    const Attribute* find(const std::string& name) const {
        for (const Attribute& attribute : attributes)
            if (attribute.name == name) return &attribute;
        return nullptr;
    }
};

// An answer taken apart: the HTTP head and body, and the IPP message of the body.
struct Answer {
    std::string head; // status line and header lines
    std::string body;
    bool parsed = false; // the body is a whole IPP message
    uint16_t version = 0;
    uint16_t status = 0xFFFF;
    uint32_t request_id = 0;
    std::vector<Group> groups;

    std::vector<const Group*> all(uint8_t tag) const {
        std::vector<const Group*> found;
        for (const Group& group : groups)
            if (group.tag == tag) found.push_back(&group);
        return found;
    }
    const Group* first(uint8_t tag) const {
        auto found = all(tag);
        return found.empty() ? nullptr : found[0];
    }
    const Attribute* find(uint8_t tag, const std::string& name) const {
        const Group* group = first(tag);
        return group ? group->find(name) : nullptr;
    }
};

// A subscription group with a recipient and events (none: the defaults).
inline void subscription(Message& message, const std::string& recipient,
                         const std::vector<std::string>& events = {}) {
    message.group(TAG_SUBSCRIPTION).text(TAG_URI, "notify-recipient-uri", recipient);
    for (size_t n = 0; n < events.size(); ++n)
        message.text(TAG_KEYWORD, n == 0 ? "notify-events" : "", events[n]);
}

inline Answer parse_answer(const std::string& text) {
    Answer answer;
    size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
        answer.head = text;
        return answer;
    }
    answer.head = text.substr(0, end + 2);
    answer.body = text.substr(end + 4);
    const std::string& b = answer.body;
    size_t at = 0;
    auto take = [&](size_t n, std::string* out) {
        if (at + n > b.size()) return false;
        if (out) *out = b.substr(at, n);
        at += n;
        return true;
    };
    auto number = [&](size_t n, uint32_t* out) {
        std::string bytes;
        if (!take(n, &bytes)) return false;
        *out = 0;
        for (char c : bytes)
            *out = *out << 8 | uint8_t(c);
        return true;
    };
    uint32_t version = 0, status = 0, tag = 0;
    if (!number(2, &version) || !number(2, &status) || !number(4, &answer.request_id))
        return answer;
    answer.version = uint16_t(version);
    answer.status = uint16_t(status);
    while (number(1, &tag)) {
        if (tag == TAG_END) {
            answer.parsed = at == b.size();
            return answer;
        }
        if (tag < 0x10) {
            answer.groups.push_back({uint8_t(tag), {}});
            continue;
        }
        uint32_t name_length = 0, value_length = 0;
        std::string name, value;
        if (answer.groups.empty() || !number(2, &name_length) || !take(name_length, &name) ||
            !number(2, &value_length) || !take(value_length, &value))
            return answer;
        auto& attributes = answer.groups.back().attributes;
        if (name.empty() && !attributes.empty())
            attributes.back().values.push_back(value);
        else
            attributes.push_back({uint8_t(tag), name, {value}});
    }
    return answer;
}

// The print services' fixture with the IPP server started as at start-up.
class IppTest : public service_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        param_block.ip_addr = inet_addr("192.0.2.10");
        ipno_parse();
        ipp_subscriptions_clear();
        ipp_init();
    }
    void TearDown() override {
        ipp_subscriptions_clear();
        ServiceTest::TearDown();
        ipno_parse();
    }

    // The notification mails go to an SMTP peer on 127.0.0.1:25, in a network namespace of
    // the test's own. False when namespaces are not available.
    bool start_mail_peer() {
        if (!net_test::enter_private_netns()) return false;
        smtp = std::make_unique<service_test::SmtpPeer>(25);
        param_block.nf_smtp_srv.name = "127.0.0.1";
        return true;
    }
    // The mails the peer received from the n-th on, "ippn: mail to <recipient>: <subject>"
    // a line.
    std::string mails_since(size_t n) const {
        std::string lines;
        for (size_t i = n; i < smtp->mails.size(); ++i) {
            const service_test::ReceivedMail& mail = smtp->mails[i];
            size_t open = mail.to.find('<');
            std::string recipient = mail.to.substr(open + 1, mail.to.find('>') - open - 1);
            lines += "ippn: mail to " + recipient + ": " + mail.header("Subject") + "\n";
        }
        return lines;
    }
    std::unique_ptr<service_test::SmtpPeer> smtp;

    // The loopback address the requests come from, and their Basic credentials (base64;
    // none when empty).
    std::string client_address = "127.0.0.1";
    std::string credentials;

    // Only a sender that is not this test's loopback client may print.
    void refuse_this_client() {
        param_block.ip[0].sender = "10.0.0.1";
        ipno_parse();
    }

    // The port's printer describes itself with the device ID.
    void device_id(const std::string& text, int n = 0) {
        port(n).device_id_set(text.c_str(), text.size());
        port(n).scan_device_id();
    }

    // Sends the bytes to a new connection of "ippd" in random pieces (the seed chooses
    // them) and returns everything the server sent until it closed. With Shut::Yes the
    // client closes its sending side once all is sent.
    enum class Shut { No, Yes };
    std::string exchange_raw(const std::string& bytes, unsigned seed = 1, Shut shut = Shut::No) {
        service_test::Client c(client_address.c_str());
        c.serve(ipp_connection_task, 0, "ippd");
        std::vector<std::string> pieces = net_test::random_pieces(bytes, seed, 4096);
        size_t next = 0;
        bool ok = run([&] {
            if (next < pieces.size() && c.all_sent()) c.send(pieces[next++]);
            if (next == pieces.size() && shut == Shut::Yes) c.finish_when_sent();
            c.feed();
            c.receive();
            return c.task_ended() && c.closed();
        });
        EXPECT_TRUE(ok) << "the connection did not end";
        return c.received;
    }

    Answer exchange(const std::string& bytes, unsigned seed = 1) {
        return parse_answer(exchange_raw(bytes, seed));
    }

    // A request of one IPP message, plain or chunked, with the Basic credentials when set.
    Answer request(const Message& message, bool chunked = false, unsigned seed = 1) {
        std::string authorization =
            credentials.empty() ? "" : "Authorization: Basic " + credentials + "\r\n";
        return exchange(http_post(message.bytes, chunked, seed, "/ipp/lp1", authorization), seed);
    }

    // Create-Printer-Subscriptions for one recipient.
    Answer create(const std::string& recipient, const std::vector<std::string>& events = {},
                  const std::string& user = "alice") {
        Message message(OP_CREATE_PRINTER_SUBSCRIPTIONS);
        message.operation_group().text(TAG_NAME, "requesting-user-name", user);
        subscription(message, recipient, events);
        return request(message.end());
    }
};

} // namespace ipp_test
