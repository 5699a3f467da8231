/*
 * Writes an IPP answer into the request's memory block: the fixed head, the operation group, the
 * groups that status and operation call for, and the end tag. ipp_response_build picks a group
 * writer, which walks the requested list and hands each keyword index to the job or the printer
 * switch; these end in the ipp_put_ writers, which lay down tag, name and value. Bytes are just
 * appended, so the order of the calls is the layout of the message. The group writers may add to
 * the requested list, so building changes the request.
 */
#include "services/ipp/ipp_response.h"

#include "core/ticks.h"
#include "net/http/http_request.h"
#include "printer/job/lprinter.h"
#include "printer/job/print_job.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_request.h"
#include "services/ipp/ipp_subscriptions.h"

#include <cstdio>
#include <cstring>
#include <string>

const char* const IPP_SENDER_REFUSED = "The ipp client is not part of the ip-sender table and "
                                       "therefor not permitted to print jobs !";

namespace {

constexpr int32_t MEDIA_SHEETS_UNKNOWN = -2;
constexpr int32_t NOTIFY_MAX_EVENTS = 8;

// The value tag and the name of an attribute.
void put_head(IppRequest* request, uint8_t tag, const char* name) {
    // IPP names carry no terminator, so the length goes ahead of the text. A name of 6 characters
    // takes 1 + 2 + 6 = 9 bytes before its value.
    size_t length = strlen(name);
    http_put_u8(request, tag);
    http_put_u16(request, uint32_t(length));
    ipp_out_write(request, name, length);
}

// Completes what put_head began, so nothing may be written between the two. The length is passed
// in, not measured, and octets with NULs go out whole.
void put_text_value(IppRequest* request, const void* bytes, size_t length) {
    http_put_u16(request, uint32_t(length));
    ipp_out_write(request, bytes, length);
}

// The list must end with kw::END. Its first value bears the name; later ones pass kw::END in its
// place, which marks them as further values of the same attribute. An empty list writes nothing at
// all.
void put_keyword_list(IppRequest* request, uint8_t tag, int name, const int16_t* list) {
    for (int n = 0; list[n] != kw::END; ++n)
        ipp_put_keyword(request, tag, n == 0 ? name : kw::END, list[n]);
}

// A job reports the URIs of its printer object unless it came over IPP with a printer URI
// of its own.
bool job_has_own_uri(const PrintJob* job) {
    return job->kind == JOB_KIND_IPP && job->printer_uri[0] != '\0';
}

const char* job_printer_uri_for(const IppRequest* request, const PrintJob* job) {
    if (job_has_own_uri(job)) return job_printer_uri(job);
    // A logical_printer outside 0-7 falls back to the first object, which keeps the array index in
    // range.
    int printer =
        job->logical_printer >= 0 && job->logical_printer < IPP_PRINTERS ? job->logical_printer : 0;
    return ipp_printer_uri(ipp_printers[printer], request->version);
}

void put_job_uri(IppRequest* request, const PrintJob* job) {
    if (job_has_own_uri(job)) {
        ipp_put_text(request, TAG_URI, kw::JOB_URI, job_uri(job));
        return;
    }
    // A printer URI of at most 63 characters, 4 for "/job", up to 11 for the id and the NUL make
    // 79 of the 80 bytes. Job 12 on logical printer 4 ends in "/ipp/lp5/job12", a form that
    // ipp_uri_parse reads back as job 12.
    char uri[IPP_URI_SIZE + 16];
    snprintf(uri, sizeof uri, "%s/job%d", job_printer_uri_for(request, job), job->id);
    ipp_put_text(request, TAG_URI, kw::JOB_URI, uri);
}

// A negative time goes out under the no-value tag with an empty value, so the 0 passed there is
// not written. A time of 0 is a real one and is sent as an integer.
void put_time(IppRequest* request, int name, int32_t seconds) {
    if (seconds < 0)
        ipp_put_number(request, TAG_NO_VALUE, name, 0);
    else
        ipp_put_number(request, TAG_INTEGER, name, seconds);
}

// One requested attribute of a job; false when the job table does not hold the index.
bool put_job_attribute(IppRequest* request, const PrintJob* job, int index) {
    switch (index) {
    case kw::ATTRIBUTES_CHARSET:
        ipp_put_keyword(request, TAG_CHARSET, index, request->charset);
        return true;
    case kw::ATTRIBUTES_NATURAL_LANGUAGE:
        ipp_put_keyword(request, TAG_LANGUAGE, index, IPP_LANGUAGE_CONFIGURED);
        return true;
    case kw::JOB_URI:
        put_job_uri(request, job);
        return true;
    case kw::JOB_ID:
        ipp_put_number(request, TAG_INTEGER, index, job->id);
        return true;
    case kw::JOB_PRINTER_URI:
        ipp_put_text(request, TAG_URI, index, job_printer_uri_for(request, job));
        return true;
    case kw::JOB_NAME:
        ipp_put_text(request, TAG_NAME, index, job->name);
        return true;
    case kw::JOB_ORIGINATING_USER_NAME:
        ipp_put_text(request, TAG_NAME, index, job->user);
        return true;
    case kw::JOB_STATE:
        ipp_put_number(request, TAG_ENUM, index, job->state);
        return true;
    case kw::JOB_STATE_REASONS:
        ipp_put_keyword(request, TAG_KEYWORD, index, kw::JOB_OUTGOING);
        return true;
    case kw::TIME_AT_CREATION:
        put_time(request, index, job->created);
        return true;
    case kw::TIME_AT_PROCESSING:
        put_time(request, index, job->processing);
        return true;
    case kw::TIME_AT_COMPLETED:
        put_time(request, index, job->completed);
        return true;
    case kw::JOB_PRINTER_UP_TIME:
        ipp_put_number(request, TAG_INTEGER, index, ipp_up_time());
        return true;
    case kw::JOB_MEDIA_SHEETS_COMPLETED:
        // A page count of 0 or less is reported as unknown, not as 0 sheets.
        ipp_put_number(request, TAG_INTEGER, index,
                       job->pages > 0 ? job->pages : MEDIA_SHEETS_UNKNOWN);
        return true;
    default:
        return false;
    }
}

// Each entry needs a case in put_job_attribute, because put_job_set writes the group tag without
// knowing whether an attribute will follow.
constexpr int16_t JOB_DESCRIPTION_SET[] = {kw::ATTRIBUTES_CHARSET,
                                           kw::ATTRIBUTES_NATURAL_LANGUAGE,
                                           kw::JOB_URI,
                                           kw::JOB_ID,
                                           kw::JOB_PRINTER_URI,
                                           kw::JOB_NAME,
                                           kw::JOB_ORIGINATING_USER_NAME,
                                           kw::JOB_STATE,
                                           kw::END};
// Follows the set above unless the request is IPP/1.0. An attribute of it that is requested by
// name is written for any version, since the version is tested for the sets alone.
constexpr int16_t JOB_DESCRIPTION_1_1[] = {kw::TIME_AT_CREATION, kw::TIME_AT_PROCESSING,
                                           kw::TIME_AT_COMPLETED, kw::JOB_PRINTER_UP_TIME, kw::END};

// The group tag goes before the first attribute the group holds, so that no job attribute
// lands in the group before it.
void put_job_set(IppRequest* request, const PrintJob* job, const int16_t* set, bool* tagged) {
    // The flag belongs to the caller and spans all sets and single attributes of one job, so the
    // job gets a single tag however many entries are written.
    for (; *set != kw::END; ++set) {
        if (!*tagged) {
            ipp_put_tag(request, TAG_JOB);
            *tagged = true;
        }
        put_job_attribute(request, job, *set);
    }
}

// Must list the same indexes as put_job_attribute. ipp_job_group asks here before it writes the
// group tag: an index missing here is left out of the answer, and one listed here alone could open
// a job group with nothing in it.
bool writes_job_attribute(int index) {
    switch (index) {
    case kw::ATTRIBUTES_CHARSET:
    case kw::ATTRIBUTES_NATURAL_LANGUAGE:
    case kw::JOB_URI:
    case kw::JOB_ID:
    case kw::JOB_PRINTER_URI:
    case kw::JOB_NAME:
    case kw::JOB_ORIGINATING_USER_NAME:
    case kw::JOB_STATE:
    case kw::JOB_STATE_REASONS:
    case kw::TIME_AT_CREATION:
    case kw::TIME_AT_PROCESSING:
    case kw::TIME_AT_COMPLETED:
    case kw::JOB_PRINTER_UP_TIME:
    case kw::JOB_MEDIA_SHEETS_COMPLETED:
        return true;
    default:
        return false;
    }
}

void add_requested(IppRequest* request, int index) {
    // With all 48 places taken the addition is dropped silently, which can hit the attributes that
    // Print-Job adds last.
    if (request->requested_count < IPP_ATTRIBUTE_LIST)
        request->requested[request->requested_count++] = int16_t(index);
}

// What the printer reports at all, whatever the printer's port says.
bool printer_always_reports(int index) {
    // The tests with two ends lean on the order of the keyword indexes: whatever lies between the
    // ends counts as reported, so a keyword put there needs a case in put_printer_attribute, or a
    // printer group may go out empty.
    return (index >= kw::PRINTER_DESCRIPTION && index <= kw::PRINTER_NAME) ||
           index == kw::PRINTER_STATE || index == kw::PRINTER_STATE_REASONS ||
           index == kw::IPP_VERSIONS_SUPPORTED || index == kw::OPERATIONS_SUPPORTED ||
           (index >= kw::CHARSET_CONFIGURED && index <= kw::QUEUED_JOB_COUNT) ||
           index == kw::PDL_OVERRIDE_SUPPORTED || index == kw::PRINTER_UP_TIME ||
           index == kw::COMPRESSION_SUPPORTED ||
           (index >= kw::NOTIFY_SCHEMES_SUPPORTED && index <= kw::NOTIFY_MAX_EVENTS_SUPPORTED) ||
           index == kw::NOTIFY_LEASE_DURATION_DEFAULT ||
           index == kw::NOTIFY_LEASE_DURATION_SUPPORTED || index == kw::ALL;
}

// Declared ahead because the calls form a circle: "all" leads to put_printer_description, whose
// sets come back here entry by entry.
void put_printer_attribute(IppRequest* request, int index);

// Neither kw::PRINTER_DESCRIPTION nor kw::ALL may stand in this set or the two below: each would
// expand to the whole description again, without end.
constexpr int16_t PRINTER_DESCRIPTION_SET[] = {
    kw::PRINTER_URI_SUPPORTED,
    kw::URI_SECURITY_SUPPORTED,
    kw::PRINTER_NAME,
    kw::PRINTER_MAKE_AND_MODEL,
    kw::PRINTER_STATE,
    kw::PRINTER_STATE_REASONS,
    kw::OPERATIONS_SUPPORTED,
    kw::CHARSET_CONFIGURED,
    kw::CHARSET_SUPPORTED,
    kw::NATURAL_LANGUAGE_CONFIGURED,
    kw::GENERATED_NATURAL_LANGUAGE_SUPPORTED,
    kw::DOCUMENT_FORMAT_DEFAULT,
    kw::DOCUMENT_FORMAT_SUPPORTED,
    kw::PRINTER_IS_ACCEPTING_JOBS,
    kw::PDL_OVERRIDE_SUPPORTED,
    kw::PRINTER_UP_TIME,
    kw::COMPRESSION_SUPPORTED,
    kw::END,
};
constexpr int16_t PRINTER_DESCRIPTION_1_1[] = {
    kw::URI_AUTHENTICATION_SUPPORTED, kw::IPP_VERSIONS_SUPPORTED, kw::QUEUED_JOB_COUNT, kw::END};
constexpr int16_t PRINTER_DESCRIPTION_NOTIFY[] = {kw::NOTIFY_SCHEMES_SUPPORTED,
                                                  kw::NOTIFY_EVENTS_DEFAULT,
                                                  kw::NOTIFY_EVENTS_SUPPORTED,
                                                  kw::NOTIFY_MAX_EVENTS_SUPPORTED,
                                                  kw::NOTIFY_LEASE_DURATION_DEFAULT,
                                                  kw::NOTIFY_LEASE_DURATION_SUPPORTED,
                                                  kw::END};

void put_printer_set(IppRequest* request, const int16_t* set) {
    for (; *set != kw::END; ++set)
        put_printer_attribute(request, *set);
}

void put_printer_description(IppRequest* request) {
    put_printer_set(request, PRINTER_DESCRIPTION_SET);
    // The version and the registration narrow just the expanded description; an attribute
    // requested by name is written regardless.
    if (request->version != IPP_VERSION_1_0) put_printer_set(request, PRINTER_DESCRIPTION_1_1);
    if (ipp_notifications_registered()) put_printer_set(request, PRINTER_DESCRIPTION_NOTIFY);
}

void put_printer_attribute(IppRequest* request, int index) {
    // Needs no null test: the calls start in ipp_printer_group, which returns early for a request
    // without a printer.
    IppPrinter& printer = *request->printer;
    switch (index) {
    case kw::PRINTER_DESCRIPTION:
    case kw::ALL:
        put_printer_description(request);
        break;
    case kw::PRINTER_URI_SUPPORTED:
        ipp_put_text(request, TAG_URI, index, ipp_printer_uri(printer, request->version));
        break;
    case kw::URI_SECURITY_SUPPORTED:
        ipp_put_keyword(request, TAG_KEYWORD, index, kw::TLS);
        break;
    case kw::URI_AUTHENTICATION_SUPPORTED:
        ipp_put_keyword(request, TAG_KEYWORD, index, kw::NONE);
        break;
    case kw::PRINTER_NAME:
        ipp_put_text(request, TAG_NAME, index, ipp_printer_name(printer).c_str());
        break;
    case kw::PRINTER_INFO: {
        std::string info = ipp_printer_info(printer);
        if (!info.empty()) ipp_put_text(request, TAG_NAME, index, info.c_str());
        break;
    }
    case kw::PRINTER_MAKE_AND_MODEL: {
        std::string make_and_model = ipp_make_and_model(printer);
        if (!make_and_model.empty()) ipp_put_text(request, TAG_TEXT, index, make_and_model.c_str());
        break;
    }
    case kw::PRINTER_STATE:
        ipp_put_number(request, TAG_ENUM, index, ipp_printer_refresh(&printer));
        break;
    case kw::PRINTER_STATE_REASONS:
        // The reasons may be requested without the state, and printer.reason is only as fresh as
        // the last refresh, so it is refreshed here too.
        ipp_printer_refresh(&printer);
        ipp_put_keyword(request, TAG_KEYWORD, index, printer.reason);
        break;
    case kw::IPP_VERSIONS_SUPPORTED:
        ipp_put_keyword(request, TAG_KEYWORD, index, kw::VERSION_1_0);
        ipp_put_keyword(request, TAG_KEYWORD, kw::END, kw::VERSION_1_1);
        break;
    case kw::OPERATIONS_SUPPORTED: {
        const uint16_t* operation = ipp_operations();
        for (int n = 0; operation[n] != OP_LIST_END; ++n)
            ipp_put_number(request, TAG_ENUM, n == 0 ? index : kw::END, operation[n]);
        break;
    }
    case kw::CHARSET_CONFIGURED:
    case kw::CHARSET_SUPPORTED:
        ipp_put_keyword(request, TAG_CHARSET, index, IPP_CHARSET_CONFIGURED);
        break;
    case kw::NATURAL_LANGUAGE_CONFIGURED:
    case kw::GENERATED_NATURAL_LANGUAGE_SUPPORTED:
        ipp_put_keyword(request, TAG_LANGUAGE, index, IPP_LANGUAGE_CONFIGURED);
        break;
    case kw::DOCUMENT_FORMAT_DEFAULT:
        ipp_put_keyword(request, TAG_MIME_TYPE, index, kw::APPLICATION_OCTET_STREAM);
        break;
    case kw::DOCUMENT_FORMAT_SUPPORTED: {
        int16_t formats[6];
        ipp_document_formats(printer, formats);
        put_keyword_list(request, TAG_MIME_TYPE, index, formats);
        break;
    }
    case kw::PRINTER_IS_ACCEPTING_JOBS:
        // The answer depends on the client, not on the printer: one that failed the IP sender
        // check gets false and, in a second attribute, the reason.
        ipp_put_number(request, TAG_BOOLEAN, index, request->permitted ? 1 : 0);
        if (!request->permitted)
            ipp_put_text(request, TAG_TEXT, kw::PRINTER_MESSAGE_FROM_OPERATOR, IPP_SENDER_REFUSED);
        break;
    case kw::QUEUED_JOB_COUNT:
        ipp_put_number(request, TAG_INTEGER, index, 0);
        break;
    case kw::PDL_OVERRIDE_SUPPORTED:
        ipp_put_keyword(request, TAG_KEYWORD, index, kw::NOT_ATTEMPTED);
        break;
    case kw::PRINTER_UP_TIME:
        ipp_put_number(request, TAG_INTEGER, index, ipp_up_time());
        break;
    case kw::COMPRESSION_SUPPORTED:
        ipp_put_keyword(request, TAG_KEYWORD, index, kw::NONE);
        break;
    case kw::NOTIFY_SCHEMES_SUPPORTED:
        put_keyword_list(request, TAG_KEYWORD, index, IPP_SCHEMES);
        break;
    case kw::NOTIFY_EVENTS_DEFAULT:
        put_keyword_list(request, TAG_KEYWORD, index, IPP_EVENTS_DEFAULT);
        break;
    case kw::NOTIFY_EVENTS_SUPPORTED:
        put_keyword_list(request, TAG_KEYWORD, index, IPP_EVENTS_SUPPORTED);
        break;
    case kw::NOTIFY_MAX_EVENTS_SUPPORTED:
        ipp_put_number(request, TAG_INTEGER, index, NOTIFY_MAX_EVENTS);
        break;
    case kw::NOTIFY_LEASE_DURATION_DEFAULT:
        ipp_put_number(request, TAG_INTEGER, index, IPP_LEASE_DEFAULT);
        break;
    case kw::NOTIFY_LEASE_DURATION_SUPPORTED:
        ipp_put_number(request, TAG_RANGE, index, 1, IPP_LEASE_MAX);
        break;
    // An index without a case writes nothing, which is why ipp_printer_group looks for one that
    // reports before it opens the group.
    default:
        break;
    }
}

// The unsupported group: every unsupported attribute and name, without a value.
void put_unsupported(IppRequest* request) {
    // Leaves before the tag, so that an answer with nothing to list has no empty group.
    if (request->unsupported_count == 0 && request->unsupported_names_length == 0) return;
    ipp_put_tag(request, TAG_UNSUPPORTED_GROUP);
    for (int n = 0; n < request->unsupported_count; ++n)
        ipp_put_number(request, TAG_UNSUPPORTED, request->unsupported[n], 0);
    // These names are not in the keyword table, so their text is written directly. They lie one
    // after another with their NULs: "ab" and "cde" make a length of 7 and start at 0 and 3.
    // Without the + 1 the walk would stay on the first NUL forever.
    for (int at = 0; at < request->unsupported_names_length;) {
        const char* name = request->unsupported_names + at;
        put_head(request, TAG_UNSUPPORTED, name);
        http_put_u16(request, 0);
        at += int(strlen(name)) + 1;
    }
}

} // namespace

int32_t ipp_up_time() {
    return ticks_now() / TICKS_PER_SECOND;
}

void ipp_put_tag(IppRequest* request, uint8_t tag) {
    http_put_u8(request, tag);
}

void ipp_put_octets(IppRequest* request, uint8_t tag, int name, const void* bytes, int length) {
    put_head(request, tag, ipp_keyword_text(name));
    // A negative length becomes an empty value; cast as it is, it would turn into a huge size.
    put_text_value(request, bytes, size_t(length > 0 ? length : 0));
}

void ipp_put_text(IppRequest* request, uint8_t tag, int name, const char* text) {
    ipp_put_octets(request, tag, name, text, int(strlen(text)));
}

void ipp_put_keyword(IppRequest* request, uint8_t tag, int name, int value) {
    ipp_put_text(request, tag, name, ipp_keyword_text(value));
}

void ipp_put_number(IppRequest* request, uint8_t tag, int name, int32_t a, int32_t b) {
    put_head(request, tag, ipp_keyword_text(name));
    // The tag fixes the size of the value. With a name of 6 characters an integer takes 1 + 2 + 6
    // + 2 + 4 = 15 bytes, a boolean 12, a range 19 and a tag without a value 11. Just the range
    // uses b.
    switch (tag) {
    case TAG_UNSUPPORTED:
    case TAG_UNKNOWN:
    case TAG_NO_VALUE:
        http_put_u16(request, 0);
        break;
    case TAG_BOOLEAN:
        http_put_u16(request, 1);
        http_put_u8(request, uint32_t(a));
        break;
    case TAG_RANGE:
        http_put_u16(request, 8);
        http_put_u32(request, uint32_t(a));
        http_put_u32(request, uint32_t(b));
        break;
    default:
        http_put_u16(request, 4);
        http_put_u32(request, uint32_t(a));
        break;
    }
}

void ipp_job_group(IppRequest* request, const PrintJob* job) {
    // A null job, a free record and one in state 2 give no group, so callers pass on what they
    // have.
    if (!job || job->state == JOB_FREE || job->state == 2) return;
    // Stands in when nothing was requested. The entry stays in the request, so the later jobs of
    // ipp_jobs_list find it and get the same attributes as the first.
    if (request->requested_count == 0) add_requested(request, kw::JOB_DESCRIPTION);
    bool tagged = false;
    for (int n = 0; n < request->requested_count; ++n) {
        int index = request->requested[n];
        if (index == kw::JOB_DESCRIPTION || index == kw::ALL) {
            put_job_set(request, job, JOB_DESCRIPTION_SET, &tagged);
            if (request->version != IPP_VERSION_1_0)
                put_job_set(request, job, JOB_DESCRIPTION_1_1, &tagged);
            continue;
        }
        if (!writes_job_attribute(index)) continue;
        if (!tagged) {
            ipp_put_tag(request, TAG_JOB);
            tagged = true;
        }
        put_job_attribute(request, job, index);
    }
}

void ipp_jobs_list(IppRequest* request) {
    int looked = 0;
    // The count rises for each job walked, also for those the tests below skip: with a limit of 64
    // the walk ends after 64 jobs, however many were written.
    for (PrintJob* job = job_newest(); job && looked < request->limit;
         job = job_older(job), ++looked) {
        if (request->mine && strcmp(job->user, request->user) != 0) continue;
        if (job_finished(job->state) != request->completed) continue;
        ipp_job_group(request, job);
    }
}

void ipp_printer_group(IppRequest* request) {
    if (!request->printer) return;
    if (request->requested_count == 0) add_requested(request, kw::ALL);
    // This first pass writes nothing, because a tag once written cannot be taken back. A request
    // for printer-info alone, on a port with an empty device ID, thus ends without a printer
    // group.
    bool reports = false;
    for (int n = 0; n < request->requested_count && !reports; ++n) {
        int index = request->requested[n];
        reports =
            printer_always_reports(index) ||
            (index == kw::PRINTER_INFO && !ipp_printer_info(*request->printer).empty()) ||
            (index == kw::PRINTER_MAKE_AND_MODEL && !ipp_make_and_model(*request->printer).empty());
    }
    if (!reports) return;
    ipp_put_tag(request, TAG_PRINTER);
    for (int n = 0; n < request->requested_count; ++n)
        put_printer_attribute(request, request->requested[n]);
}

void ipp_response_build(IppRequest* request) {
    // The fixed head is 2 + 2 + 4 = 8 bytes. IPP wants the charset and then the language as the
    // first two attributes of the operation group, so new ones belong after them.
    http_put_u16(request, request->version);
    http_put_u16(request, request->ipp_status);
    http_put_u32(request, request->request_id);
    ipp_put_tag(request, TAG_OPERATION);
    ipp_put_keyword(request, TAG_CHARSET, kw::ATTRIBUTES_CHARSET, request->charset);
    ipp_put_keyword(request, TAG_LANGUAGE, kw::ATTRIBUTES_NATURAL_LANGUAGE,
                    IPP_LANGUAGE_CONFIGURED);
    uint16_t status = request->ipp_status;
    // A client refused for its address is told so; one refused for another reason (a job
    // of another user) is not.
    if (status == IPP_FORBIDDEN && !request->permitted)
        ipp_put_text(request, TAG_TEXT, kw::STATUS_MESSAGE, IPP_SENDER_REFUSED);
    // With another status the refused attributes are not listed, even if the request has collected
    // some.
    if (status == IPP_OK_IGNORED || status == IPP_OK_CONFLICTING ||
        status == IPP_ATTRIBUTES_NOT_SUPPORTED || status == IPP_CONFLICTING)
        put_unsupported(request);

    // A status above this bound is an error, and its answer carries no job, printer or
    // subscription group.
    if (status <= IPP_OK_TOO_MANY_EVENTS) {
        switch (request->operation) {
        case OP_PRINT_JOB:
            // Added behind what the list already holds. It is then no longer empty, so
            // ipp_job_group does not fall back to job-description.
            for (int index : {kw::JOB_URI, kw::JOB_ID, kw::JOB_STATE, kw::JOB_STATE_REASONS,
                              kw::JOB_MEDIA_SHEETS_COMPLETED})
                add_requested(request, index);
            ipp_job_group(request, request->job);
            ipp_subscription_groups_write(request);
            break;
        case OP_GET_JOB_ATTRIBUTES:
            ipp_job_group(request, request->job);
            break;
        case OP_GET_JOBS:
            ipp_jobs_list(request);
            break;
        case OP_GET_PRINTER_ATTRIBUTES:
            ipp_printer_group(request);
            break;
        // Kept apart from the default, which would write subscription groups.
        case OP_CANCEL_JOB:
            break;
        default: // Validate-Job and the subscription operations
            ipp_subscription_groups_write(request);
            break;
        }
    }
    // Reached on every path, errors included: the message is not complete without its end tag.
    ipp_put_tag(request, TAG_END);
}
