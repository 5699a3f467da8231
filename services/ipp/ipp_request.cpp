/*
 * Decides which paths are served, puts a request back to its starting state and gathers the answer
 * in a growing memory block. resolve_target runs on the request line and leaves the parsed path
 * and the HTTP status in the request. Answer bytes come through ipp_out_write, directly or by way
 * of put_bytes, and land behind the room kept for the HTTP head.
 */
#include "services/ipp/ipp_request.h"

#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_subscriptions.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

IppPath ipp_uri_parse(const char* text) {
    IppPath path;
    if (!text) return path;
    if (strcmp(text, "ipp") == 0) return {IppPathKind::Printer, 0};
    // Six matching characters prove that text[6] can be read, at worst as the NUL.
    if (strncmp(text, "ipp/lp", 6) != 0 || text[6] < '1' || text[6] > '8') return path;
    int printer = text[6] - '1';
    const char* rest = text + 7;
    if (*rest == '\0') return {IppPathKind::Printer, printer};
    if (strncmp(rest, "/job", 4) != 0) return path;
    rest += 4;
    if (*rest < '0' || *rest > '9') return path;
    int64_t id = 0;
    for (; *rest >= '0' && *rest <= '9'; ++rest) {
        id = id * 10 + (*rest - '0');
        // Tested after each digit, so the 64-bit id cannot overflow: 2147483647 passes, 2147483648
        // is refused.
        if (id > INT32_MAX) return path;
    }
    if (*rest != '\0') return path;
    // The printer digit is dropped: "ipp/lp3/job12" gives job 12.
    return {IppPathKind::Job, int32_t(id)};
}

int IppRequest::resolve_target(int method, const char* target) {
    if (method != HTTP_POST && method != HTTP_OPTIONS) {
        status = STATUS_NOT_ALLOWED;
        return 0;
    }
    path = ipp_uri_parse(target);
    if (path.kind == IppPathKind::Error) {
        status = STATUS_NOT_FOUND;
        return 0;
    }
    status = STATUS_OK;
    return 1;
}

void IppRequest::reset() {
    // The path, permitted, request_id and the answer collected so far are not touched.
    print.reset();
    job = nullptr;
    printer = nullptr;
    ipp_status = 0;
    fidelity = completed = mine = false;
    limit = IPP_DEFAULT_LIMIT;
    subscription_id = job_id = -1;
    version = IPP_VERSION_1_1;
    charset = IPP_CHARSET_CONFIGURED;
    ipp_copy_text(user, sizeof user, "anonymous");
    unsupported_names_length = 0;
    requested_count = unsupported_count = 0;
    ipp_subscriptions_drop(this);
    job_subscriptions = false;
    last_tag = 0;
    name = kw::END;
    broken = false;
}

void ipp_copy_text(char* target, size_t size, const char* text) {
    if (size == 0) return;
    // For size 0 the subtraction would wrap, hence the return above.
    size_t length = strnlen(text, size - 1);
    memcpy(target, text, length);
    target[length] = '\0';
}

void ipp_out_write(IppRequest* request, const void* bytes, size_t length) {
    IppAnswer& answer = request->answer;
    if (answer.length + length > answer.capacity) {
        size_t capacity = std::max<size_t>(answer.capacity * 2, 4096);
        while (capacity < answer.length + length)
            capacity *= 2;
        auto* grown = static_cast<uint8_t*>(realloc(answer.data, ANSWER_HEAD_ROOM + capacity));
        // A failed realloc leaves the old block valid; the write is then cut to the room left in
        // it.
        if (grown) {
            answer.data = grown;
            answer.capacity = capacity;
        }
        length = std::min(length, answer.capacity - answer.length);
    }
    // Also keeps memcpy away from a null block when the first allocation failed.
    if (length == 0) return;
    memcpy(answer.data + ANSWER_HEAD_ROOM + answer.length, bytes, length);
    answer.length += length;
}

void IppRequest::put_bytes(const void* bytes, size_t length) {
    ipp_out_write(this, bytes, length);
}

IppRequest::~IppRequest() {
    ipp_subscriptions_drop(this);
}
