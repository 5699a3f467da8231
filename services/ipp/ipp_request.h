// The request context of the IPP server: one per request, from the accept (or the web
// server's call) to the answer. It is an HTTP request record with a path resolver of its
// own, and it names the request record whose body it reads and to which it writes the
// answer: itself on port 631, the web server's request for IPP over HTTP.
#pragma once

#include "net/http/http_request.h"
#include "printer/job/job_road.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_printer.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

struct IppSubscription;

constexpr int IPP_USER_SIZE = 32;      // 31 characters
constexpr int IPP_VALUE_SIZE = 128;    // names and values are kept to 127 characters
constexpr int IPP_NAMES_SIZE = 512;    // unsupported names, NUL-terminated one after another
constexpr int IPP_ATTRIBUTE_LIST = 48; // requested and unsupported attributes
constexpr int IPP_REQUEST_SUBSCRIPTIONS = 16;
constexpr int IPP_DEFAULT_LIMIT = 64;

// The answer is collected in memory: its HTTP head goes into the room kept in front of the
// body once the body's length is known, and head and body leave in one write.
constexpr size_t ANSWER_HEAD_ROOM = 256;

struct IppAnswer {
    uint8_t* data = nullptr; // ANSWER_HEAD_ROOM bytes, then the body
    size_t length = 0;       // body bytes held
    size_t capacity = 0;     // room for the body
    IppAnswer() = default;
    IppAnswer(const IppAnswer&) = delete;
    IppAnswer& operator=(const IppAnswer&) = delete;
    ~IppAnswer() { free(data); }
};

// The HTTP status index that marks an answer as sent.
constexpr int32_t ANSWER_SENT = 12;

// What a path names: a printer (number = printer index), a job (number = job id) or
// nothing known.
enum class IppPathKind { Error, Printer, Job };

struct IppPath {
    IppPathKind kind = IppPathKind::Error;
    int32_t number = 0;
};

// Parses a path that starts after the scheme and host: "ipp" (printer 0), "ipp/lp1" to
// "ipp/lp8" (printers 0-7), "ipp/lpN/job<id>" (a job); anything else is an error.
IppPath ipp_uri_parse(const char* text);

class IppRequest final : public HttpRequest {
public:
    IppRequest() = default;
    // Objects of the request's subscription list that are not registered go with it.
    ~IppRequest() override;

    // The path resolver: POST and OPTIONS on a printer or job path are served (status 200),
    // other paths answered 404, every other method with the home-page pointer (405 until
    // the answer). Returns 1 to read the headers, 0 to stop.
    int resolve_target(int method, const char* path) override;

    // The number writers put their bytes into the answer (ipp_out_write).
    void put_bytes(const void* bytes, size_t length) override;

    // Back to the state of a new request (ipp_dispatch's reset): no job, no printer, status
    // 0, no flags, limit 64, no ids, IPP/1.1, the configured charset, empty lists.
    void reset();

    HttpRequest* io = this; // reads the body, collects the answer
    IppPath path;           // from the HTTP request line
    bool permitted = false; // the client passed the IP sender check
    uint16_t version = IPP_VERSION_1_1;
    int16_t charset = 0;
    uint16_t ipp_status = 0;
    uint16_t operation = 0;
    uint32_t request_id = 0;
    int32_t subscription_id = -1;
    int32_t job_id = -1;
    PrintJob* job = nullptr;         // the job the request addresses (or prints)
    std::optional<ServiceJob> print; // the record a Print-Job prints with
    IppPrinter* printer = nullptr;
    bool fidelity = false;
    bool completed = false; // which-jobs "completed"
    bool mine = false;      // my-jobs, my-subscriptions
    int32_t limit = IPP_DEFAULT_LIMIT;
    char user[IPP_USER_SIZE] = "anonymous";
    char unsupported_names[IPP_NAMES_SIZE] = {};
    int unsupported_names_length = 0;
    int16_t requested[IPP_ATTRIBUTE_LIST] = {};
    int requested_count = 0;
    int16_t unsupported[IPP_ATTRIBUTE_LIST] = {};
    int unsupported_count = 0;
    IppSubscription* subscriptions[IPP_REQUEST_SUBSCRIPTIONS] = {};
    int subscription_count = 0;
    // Job subscriptions a Print-Job registered: they take the job's id once it has one.
    bool job_subscriptions = false;

    // The attribute being read.
    uint8_t last_tag = 0;
    int16_t name = 0;                    // keyword index of its name
    char name_text[IPP_VALUE_SIZE] = {}; // the last name the table lacks
    uint8_t value_tag = 0;
    int32_t integer = 0; // integer, enum, boolean, a keyword's index, a range's lower end
    int32_t upper = 0;   // a range's upper end
    char value[IPP_VALUE_SIZE] = {};
    int value_length = 0; // bytes kept in value (octet strings may hold NULs)
    bool broken = false;  // the message broke off or is malformed: 0x0400

    IppAnswer answer;
};

// Copies a NUL-terminated text into target[0..size), cut to fit.
void ipp_copy_text(char* target, size_t size, const char* text);

// Appends bytes to the answer's body. Bytes no memory is left for are lost; the body's
// Content-Length counts what is held.
void ipp_out_write(IppRequest* request, const void* bytes, size_t length);
