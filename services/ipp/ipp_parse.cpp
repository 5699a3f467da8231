/*
 * Reads an IPP request from the HTTP body into an IppRequest: version, operation and request id,
 * then the attribute groups. ipp_attr_read delivers one value per call, and the tag that ends a
 * group stays in last_tag, by which the callers choose the next step. Failure has two marks:
 * broken means that the body cannot be read on, ipp_status holds what the client is told. Parsing
 * also acts: Print-Job gets its job record here, and new subscriptions are registered before the
 * remaining groups are read.
 */
#include "services/ipp/ipp_parse.h"

#include "net/http/http_body.h"
#include "net/socket/sock_addr.h"
#include "printer/job/print_job.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_request.h"
#include "services/ipp/ipp_subscriptions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Leaves one byte of the value buffer for the NUL.
constexpr int TEXT_MAX = IPP_VALUE_SIZE - 1;
// Attribute names that can be listed as unsupported lie below this index.
constexpr int ATTRIBUTE_NAMES_END = 147;

// Reads exactly n body bytes. A body that ends first breaks the message: nothing after it
// is taken for data.
bool read_bytes(IppRequest* request, void* buffer, int n) {
    if (request->broken) return false;
    auto* at = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        // A read may deliver fewer bytes than asked for, so the loop goes on until all n are
        // there. With n of 0 nothing is read and the call succeeds.
        int count = http_body_read(request->io, at, n);
        if (count <= 0) {
            request->broken = true;
            return false;
        }
        at += count;
        n -= count;
    }
    return true;
}

// A big-endian number of 1, 2 or 4 body bytes; a body that ends first breaks the message.
bool read_number(IppRequest* request, int bytes, uint32_t* value) {
    if (request->broken) return false;
    // Any width other than 1 or 2 is read as four bytes, so callers check the length first.
    int whole = bytes == 1   ? http_get_u8(request->io, value)
                : bytes == 2 ? http_get_u16(request->io, value)
                             : http_get_u32(request->io, value);
    if (!whole) request->broken = true;
    return whole == 1;
}

bool skip_bytes(IppRequest* request, int n) {
    // Dropped bytes still have to be taken from the stream, or the next field would start in the
    // wrong place. 600 bytes go in pieces of 256, 256 and 88.
    uint8_t scratch[256];
    while (n > 0) {
        int piece = std::min(n, int(sizeof scratch));
        if (!read_bytes(request, scratch, piece)) return false;
        n -= piece;
    }
    return true;
}

// A text of length bytes: the first 127 are kept (NUL-terminated), the rest read and
// dropped.
bool read_text(IppRequest* request, int length, char* target, int* kept) {
    // Of 200 bytes, 127 are kept and 73 skipped. The target needs room for TEXT_MAX + 1 bytes.
    int keep = std::min(length, TEXT_MAX);
    if (!read_bytes(request, target, keep)) return false;
    target[keep] = '\0';
    if (kept) *kept = keep;
    return skip_bytes(request, length - keep);
}

// Returns kw::END so that ipp_attr_read can mark the message and stop its caller's loop in one
// statement.
int broken(IppRequest* request) {
    request->broken = true;
    return kw::END;
}

// The value of a text with language: its language is read and dropped, its text kept.
bool read_text_with_language(IppRequest* request, int length) {
    uint32_t language = 0;
    uint32_t text = 0;
    // The value holds a two-byte length, the language, another two-byte length and the text. "en"
    // with "Hi" takes 2 + 2 + 2 + 2 = 8 bytes, so the two lengths plus 4 must equal the length
    // given. The language length is checked before anything is skipped, which keeps the reading
    // inside this value.
    if (length < 4 || !read_number(request, 2, &language) || int(language) > length - 4 ||
        !skip_bytes(request, int(language)) || !read_number(request, 2, &text) ||
        int(language + text) + 4 != length) {
        request->broken = true;
        return false;
    }
    return read_text(request, int(text), request->value, &request->value_length);
}

bool read_value(IppRequest* request, uint8_t tag, int length) {
    switch (tag) {
    case TAG_INTEGER:
    case TAG_BOOLEAN:
    case TAG_ENUM: {
        // The length, not the tag, sets the width. The bytes are read as an unsigned number, so a
        // single byte 0xFF gives 255, not -1.
        if (length != 1 && length != 2 && length != 4) {
            request->broken = true;
            return false;
        }
        uint32_t value = 0;
        if (!read_number(request, length, &value)) return false;
        request->integer = int32_t(value);
        return true;
    }
    case TAG_RANGE: {
        uint32_t lower = 0;
        uint32_t upper = 0;
        if (length != 8) {
            request->broken = true;
            return false;
        }
        // Both bounds are read before either is stored, so a body that ends between them leaves
        // the old numbers alone.
        if (!read_number(request, 4, &lower) || !read_number(request, 4, &upper)) return false;
        request->integer = int32_t(lower);
        request->upper = int32_t(upper);
        return true;
    }
    case TAG_TEXT_LANGUAGE:
    case TAG_NAME_LANGUAGE:
        // Texts set the number as well; otherwise a later compare with a keyword could hit what
        // the value before had left there.
        request->integer = kw::UNKNOWN;
        return read_text_with_language(request, length);
    case TAG_KEYWORD:
    case TAG_CHARSET:
    case TAG_LANGUAGE:
    case TAG_MIME_TYPE:
        if (!read_text(request, length, request->value, &request->value_length)) return false;
        // The number of a keyword value is its index in the keyword table, so callers compare it
        // with kw constants. A word the table lacks gives kw::UNKNOWN.
        request->integer = ipp_keyword_lookup(request->value, request->value_length);
        return true;
    default: // octetString, dateTime, resolution, text, name, uri, uriScheme
        request->integer = kw::UNKNOWN;
        return read_text(request, length, request->value, &request->value_length);
    }
}

// The attribute syntaxes the server reads; any other tag ends the group.
bool readable_tag(uint8_t tag) {
    switch (tag) {
    case TAG_INTEGER:
    case TAG_BOOLEAN:
    case TAG_ENUM:
    case TAG_OCTET_STRING:
    case TAG_DATE:
    case TAG_RESOLUTION:
    case TAG_RANGE:
    case TAG_TEXT_LANGUAGE:
    case TAG_NAME_LANGUAGE:
    case TAG_TEXT:
    case TAG_NAME:
    case TAG_KEYWORD:
    case TAG_URI:
    case TAG_URI_SCHEME:
    case TAG_CHARSET:
    case TAG_LANGUAGE:
    case TAG_MIME_TYPE:
        return true;
    default:
        return false;
    }
}

// Returns false so that a check can set the status and give up in one statement. ipp_request_parse
// hands that on as 0.
bool fail(IppRequest* request, uint16_t status) {
    request->ipp_status = status;
    return false;
}

// Keeps the order of first appearance. A repeated index, or one that finds the list full, is left
// out without an error.
void add_index(int16_t* list, int* count, int index) {
    for (int n = 0; n < *count; ++n)
        if (list[n] == index) return;
    if (*count < IPP_ATTRIBUTE_LIST) list[(*count)++] = int16_t(index);
}

void add_unsupported(IppRequest* request, int index) {
    if (index < ATTRIBUTE_NAMES_END)
        add_index(request->unsupported, &request->unsupported_count, index);
}

// A name that does not fit with two bytes to spare is dropped; one listed already is not
// listed again.
void add_unsupported_name(IppRequest* request) {
    const char* name = request->value;
    // The names lie end to end, each with its NUL: "ab" and "cde" take 3 + 4 = 7 bytes. The length
    // counts those NULs, so each step lands on the start of a name.
    for (int at = 0; at < request->unsupported_names_length;) {
        const char* listed = request->unsupported_names + at;
        if (strcmp(listed, name) == 0) return;
        at += int(strlen(listed)) + 1;
    }
    int length = int(strlen(name));
    if (request->unsupported_names_length + length + 1 > IPP_NAMES_SIZE - 2) return;
    memcpy(request->unsupported_names + request->unsupported_names_length, name,
           size_t(length) + 1);
    request->unsupported_names_length += length + 1;
}

bool is_print(uint16_t operation) {
    return operation == OP_PRINT_JOB || operation == OP_VALIDATE_JOB;
}

// Operations that may only be asked by a client in the IP sender list.
bool needs_permission(uint16_t operation) {
    switch (operation) {
    case OP_PRINT_JOB:
    case OP_VALIDATE_JOB:
    case OP_CREATE_PRINTER_SUBSCRIPTIONS:
    case OP_CREATE_JOB_SUBSCRIPTIONS:
    case OP_RENEW_SUBSCRIPTION:
    case OP_CANCEL_SUBSCRIPTION:
        return true;
    default:
        return false;
    }
}

// An operation not listed here is refused when it sends requested-attributes; the attribute is not
// merely listed as unsupported.
bool takes_requested_attributes(uint16_t operation) {
    switch (operation) {
    case OP_PRINT_JOB:
    case OP_GET_JOB_ATTRIBUTES:
    case OP_GET_JOBS:
    case OP_GET_PRINTER_ATTRIBUTES:
    case OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case OP_GET_SUBSCRIPTIONS:
        return true;
    default:
        return false;
    }
}

// A URI without "/ipp" means the first printer. One that has it but names no printer sets nothing
// here, and operation_attributes refuses a request whose printer is still null.
void printer_target(IppRequest* request) {
    const char* path = strstr(request->value, "/ipp");
    if (!path) {
        request->printer = &ipp_printers[0];
        return;
    }
    IppPath target = ipp_uri_parse(path + 1);
    if (target.kind == IppPathKind::Printer) request->printer = &ipp_printers[target.number];
}

bool job_target(IppRequest* request) {
    const char* path = strstr(request->value, "ipp/lp");
    IppPath target = path ? ipp_uri_parse(path) : IppPath{};
    // A URI that names no job is a bad request, while a job number without a record is not found,
    // so the client can tell the two apart.
    if (target.kind != IppPathKind::Job) return fail(request, IPP_BAD_REQUEST);
    PrintJob* job = job_find(target.number);
    if (!job) return fail(request, IPP_NOT_FOUND);
    request->job = job;
    // A job whose printer number is out of range is served by printer 0, so the printer is set
    // whenever the job is.
    int printer =
        job->logical_printer >= 0 && job->logical_printer < IPP_PRINTERS ? job->logical_printer : 0;
    request->printer = &ipp_printers[printer];
    return true;
}

// The attributes one operation takes; false when the request ends. Attributes the
// operation does not take are listed as unsupported.
bool operation_attribute(IppRequest* request, int name) {
    uint16_t operation = request->operation;
    switch (name) {
    case kw::REQUESTING_USER_NAME:
        ipp_copy_text(request->user, sizeof request->user, request->value);
        return true;
    case kw::REQUESTED_ATTRIBUTES:
        if (!takes_requested_attributes(operation)) return fail(request, IPP_BAD_REQUEST);
        // Each further value of the attribute comes through here again under the same name and
        // adds one index. Values beyond the list's size are ignored.
        if (request->requested_count < IPP_ATTRIBUTE_LIST)
            request->requested[request->requested_count++] = int16_t(request->integer);
        return true;
    case kw::UNKNOWN:
        // For an unknown attribute, ipp_attr_read has put the name in place of the value, and that
        // name is what gets listed.
        add_unsupported_name(request);
        return true;
    default:
        break;
    }
    bool taken = true;
    if (is_print(operation)) {
        switch (name) {
        case kw::IPP_ATTRIBUTE_FIDELITY:
            request->fidelity = request->integer == 1;
            break;
        case kw::DOCUMENT_NAME:
        case kw::DOCUMENT_FORMAT:
            break;
        case kw::COMPRESSION:
            if (request->integer != kw::NONE) return fail(request, IPP_COMPRESSION_NOT_SUPPORTED);
            break;
        case kw::JOB_NAME:
            // Only Print-Job has a print object with a record; for Validate-Job the name is
            // accepted without effect.
            if (request->print && request->print->has_record())
                job_set_name(request->print->record(), request->value);
            break;
        default:
            taken = false;
        }
    } else if (operation == OP_CANCEL_JOB || operation == OP_GET_JOB_ATTRIBUTES) {
        taken = name == kw::JOB_ID;
        if (taken) request->job_id = request->integer;
    } else if (operation == OP_GET_JOBS) {
        if (name == kw::LIMIT)
            request->limit = request->integer;
        else if (name == kw::WHICH_JOBS)
            request->completed = request->integer == kw::COMPLETED;
        else if (name == kw::MY_JOBS)
            request->mine = request->integer != 0;
        else
            taken = false;
    } else if (operation == OP_GET_PRINTER_ATTRIBUTES) {
        taken = name == kw::DOCUMENT_FORMAT;
        if (taken) {
            int16_t formats[6];
            // The printer is set here, because operation_attributes insists on it before it reads
            // these attributes.
            ipp_document_formats(*request->printer, formats);
            if (!ipp_list_has(formats, request->integer))
                return fail(request, IPP_FORMAT_NOT_SUPPORTED);
        }
    } else if (operation == OP_CREATE_JOB_SUBSCRIPTIONS) {
        taken = name == kw::NOTIFY_JOB_ID;
        if (taken) request->job_id = request->integer;
    } else if (operation == OP_GET_SUBSCRIPTIONS) {
        if (name == kw::NOTIFY_JOB_ID)
            request->job_id = request->integer;
        else if (name == kw::MY_SUBSCRIPTIONS)
            request->mine = request->integer != 0;
        else if (name == kw::LIMIT)
            request->limit = request->integer;
        else
            taken = false;
    } else { // Get-Subscription-Attributes, Renew-Subscription, Cancel-Subscription
        taken = name == kw::NOTIFY_SUBSCRIPTION_ID;
        if (taken) request->subscription_id = request->integer;
    }
    if (!taken) add_unsupported(request, name);
    return true;
}

// The checks once the operation group has ended.
bool operation_group_end(IppRequest* request) {
    uint16_t operation = request->operation;
    bool job_operation = operation == OP_CANCEL_JOB || operation == OP_GET_JOB_ATTRIBUTES ||
                         operation == OP_CREATE_JOB_SUBSCRIPTIONS;
    // A job URI has set the job already. Otherwise the number must have come as an attribute, and
    // one below 0 counts as not given.
    if (job_operation && !request->job) {
        if (request->job_id < 0) return fail(request, IPP_BAD_REQUEST);
        request->job = job_find(request->job_id);
        if (!request->job) return fail(request, IPP_NOT_FOUND);
    }
    // The job is not null here: both operations are among those whose job was looked up above.
    if ((operation == OP_CANCEL_JOB || operation == OP_CREATE_JOB_SUBSCRIPTIONS) &&
        job_finished(request->job->state))
        return fail(request, IPP_NOT_POSSIBLE);
    if ((operation == OP_GET_SUBSCRIPTION_ATTRIBUTES || operation == OP_RENEW_SUBSCRIPTION ||
         operation == OP_CANCEL_SUBSCRIPTION) &&
        request->subscription_id < 0)
        return fail(request, IPP_BAD_REQUEST);
    return true;
}

bool operation_attributes(IppRequest* request) {
    if (request->last_tag != TAG_OPERATION) return fail(request, IPP_BAD_REQUEST);
    // One value is read per call, so the order of these calls is the order the request must keep:
    // charset, natural language, then the target.
    if (ipp_attr_read(request) != kw::ATTRIBUTES_CHARSET) return fail(request, IPP_BAD_REQUEST);
    if (!ipp_list_has(IPP_CHARSETS, request->integer))
        return fail(request, IPP_CHARSET_NOT_SUPPORTED);
    request->charset = int16_t(request->integer);
    if (ipp_attr_read(request) != kw::ATTRIBUTES_NATURAL_LANGUAGE)
        return fail(request, IPP_BAD_REQUEST);
    // Stands before the target is read, so a client without permission neither learns whether a
    // job exists nor gets a job record made.
    if (needs_permission(request->operation) && !request->permitted)
        return fail(request, IPP_FORBIDDEN);

    int target = ipp_attr_read(request);
    if (target == kw::PRINTER_URI)
        printer_target(request);
    else if (target == kw::JOB_URI) {
        if (!job_target(request)) return false;
    } else {
        return fail(request, IPP_BAD_REQUEST);
    }
    if (!request->printer) return fail(request, IPP_BAD_REQUEST);

    // The record needs the printer, and it must exist before the remaining attributes are read,
    // because job-name is written straight into it.
    if (request->operation == OP_PRINT_JOB) {
        NetSocket* socket = request->stream.socket;
        const char* host = socket ? sock_ntop(&socket->remote.sa, WithPort::No) : "";
        request->print.emplace(
            JobTicket{request->printer->index, JOB_KIND_IPP, nullptr, nullptr, host, host});
        if (!request->print->has_record()) return fail(request, IPP_TEMPORARY_ERROR);
        request->job = request->print->record();
    }

    // Holds for a request that names no user; requesting-user-name overwrites it in the loop
    // below.
    ipp_copy_text(request->user, sizeof request->user, "anonymous");
    for (int name = ipp_attr_read(request); name != kw::END; name = ipp_attr_read(request))
        if (!operation_attribute(request, name)) return false;
    // The loop ends alike at the end of the group and at a broken body, and only this flag tells
    // them apart.
    if (request->broken) return fail(request, IPP_BAD_REQUEST);
    return operation_group_end(request);
}

bool subscribes(uint16_t operation) {
    return is_print(operation) || operation == OP_CREATE_PRINTER_SUBSCRIPTIONS ||
           operation == OP_CREATE_JOB_SUBSCRIPTIONS || operation == OP_RENEW_SUBSCRIPTION;
}

} // namespace

// Reads one value with its tag and name. Returns the attribute's keyword index, or kw::END when a
// tag ends the group or the body breaks. A name length of 0 means a further value of the attribute
// before, so an attribute with two values takes two calls that return the same index.
int ipp_attr_read(IppRequest* request) {
    uint32_t tag = 0;
    if (!read_number(request, 1, &tag)) return kw::END;
    // Stored before the tag is judged, since callers need the very tag that ended the group.
    request->last_tag = uint8_t(tag);
    if (!readable_tag(uint8_t(tag))) return kw::END;
    request->value_tag = uint8_t(tag);

    uint32_t name_length = 0;
    if (!read_number(request, 2, &name_length)) return kw::END;
    char name[IPP_VALUE_SIZE];
    int name_kept = 0;
    if (name_length > 0) {
        if (!read_text(request, int(name_length), name, &name_kept)) return kw::END;
        request->name = int16_t(ipp_keyword_lookup(name, name_kept));
        if (request->name == kw::UNKNOWN) memcpy(request->name_text, name, size_t(name_kept) + 1);
    } else if (request->name == kw::END) {
        return broken(request); // a further value of no attribute
    }

    uint32_t value_length = 0;
    if (!read_number(request, 2, &value_length)) return kw::END;
    // Cleared first because numbers and ranges write no text; the text of the value before would
    // otherwise remain.
    request->value_length = 0;
    request->value[0] = '\0';
    if (!read_value(request, uint8_t(tag), int(value_length))) return kw::END;

    // The name replaces the value so that it can be listed as unsupported. The value had to be
    // read all the same to reach the next attribute.
    if (request->name == kw::UNKNOWN) {
        ipp_copy_text(request->value, sizeof request->value, request->name_text);
        request->value_length = int(strlen(request->value));
    }
    return request->name;
}

// Returns 0 when the request is refused and 1 when it was read to its end. A 1 does not promise
// IPP_OK: a status set on the way, or IPP_OK_IGNORED, comes with it too.
int ipp_request_parse(IppRequest* request) {
    uint32_t version = 0;
    uint32_t operation = 0;
    uint32_t tag = 0;
    // The request id is read before version and operation are judged, so that a refusal can carry
    // it as well.
    if (!read_number(request, 2, &version) || !read_number(request, 2, &operation) ||
        !read_number(request, 4, &request->request_id))
        return fail(request, IPP_BAD_REQUEST);
    request->operation = uint16_t(operation);
    if (version != IPP_VERSION_1_0 && version != IPP_VERSION_1_1)
        return fail(request, IPP_VERSION_NOT_SUPPORTED);
    request->version = uint16_t(version);
    if (!ipp_operation_supported(request->operation))
        return fail(request, IPP_OPERATION_NOT_SUPPORTED);
    if (!read_number(request, 1, &tag)) return fail(request, IPP_BAD_REQUEST);
    request->last_tag = uint8_t(tag);
    if (!operation_attributes(request)) return 0;

    if (is_print(request->operation) && request->last_tag == TAG_JOB) {
        // No job template attribute is honoured.
        for (int name = ipp_attr_read(request); name != kw::END; name = ipp_attr_read(request))
            add_unsupported(request, name);
        if (request->broken) return fail(request, IPP_BAD_REQUEST);
    }
    // Where this does not apply, a subscription group is passed over by the loop below like any
    // other group.
    if (ipp_notifications_registered() && request->last_tag == TAG_SUBSCRIPTION &&
        subscribes(request->operation)) {
        if (!ipp_subscription_groups_read(request)) return 0;
        // Validate-Job answers its groups but registers nothing: its job never comes.
        if (request->operation != OP_RENEW_SUBSCRIPTION && request->operation != OP_VALIDATE_JOB)
            ipp_subscriptions_register(request);
    }
    while (request->last_tag != TAG_END) {
        // Catches a value tag that readable_tag does not know, too: such a tag ends the group and
        // is left in last_tag.
        if (request->last_tag >= TAG_UNSUPPORTED) return fail(request, IPP_BAD_REQUEST);
        while (ipp_attr_read(request) != kw::END) {
        }
        if (request->broken) return fail(request, IPP_BAD_REQUEST);
    }

    if (request->unsupported_count == 0 && request->unsupported_names_length == 0) return 1;
    // A status set earlier stands and is not replaced by the one for ignored attributes.
    if (request->ipp_status != IPP_OK) return 1;
    // Validate-Job answers what Print-Job would.
    if (is_print(request->operation) && request->fidelity)
        return fail(request, IPP_ATTRIBUTES_NOT_SUPPORTED);
    // Without fidelity the request goes ahead, and the status tells the client that something was
    // ignored.
    request->ipp_status = IPP_OK_IGNORED;
    return 1;
}
