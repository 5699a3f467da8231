/*
 * Maps IPP names to fixed indexes and back, and keeps the list of supported operations. A name is
 * hashed without regard to case to a bucket, whose chain of indexes is then compared with the
 * texts; the chains are built once, on the first lookup at the latest. The operation list is a
 * separate, growing array: it starts with six entries, is filled on first use, and gains the
 * subscription operations when ipp_operations_extend is called. Both kinds of list, keyword
 * indexes and operations, are walked up to an end marker, so each must keep its marker last.
 */
#include "services/ipp/ipp_keywords.h"

#include "core/hash_nocase.h"
#include "services/ipp/ipp_codes.h"

#include <strings.h>

namespace {

constexpr int BUCKETS = 360;

// The position of a text is its index and must agree with the kw enum: "copies" stands third after
// the mark 20, so it is 22, kw::COPIES. A text inserted in the middle shifts all that follow. A
// text too few would leave a null pointer at the end, which ipp_keywords_init would pass to the
// hash.
constexpr const char* TEXTS[IPP_KEYWORDS] = {
    // 0
    "attributes-charset",
    "attributes-natural-language",
    "printer-uri",
    "requesting-user-name",
    "requested-attributes",
    "ipp-attribute-fidelity",
    "document-name",
    "compression",
    "document-format",
    "document-natural-language",
    // 10
    "limit",
    "which-jobs",
    "my-jobs",
    "message",
    "notify-job-id",
    "my-subscriptions",
    "status-message",
    "job-template",
    "job-priority",
    "job-hold-until",
    // 20
    "job-sheets",
    "multiple-document-handling",
    "copies",
    "finishings",
    "page-ranges",
    "sides",
    "number-up",
    "orientation-requested",
    "media",
    "printer-resolution",
    // 30
    "print-quality",
    "job-canceled-by-user",
    "job-canceled-by-operator",
    "aborted-by-system",
    "job-outgoing",
    "job-description",
    "job-uri",
    "job-id",
    "job-printer-uri",
    "job-more-info",
    // 40
    "job-name",
    "job-originating-user-name",
    "job-state",
    "job-state-reasons",
    "job-state-message",
    "job-detailed-status-message",
    "job-document-access-errors",
    "number-of-documents",
    "output-device-assigned",
    "time-at-creation",
    // 50
    "time-at-processing",
    "time-at-completed",
    "job-printer-up-time",
    "date-time-at-creation",
    "date-time-at-processing",
    "date-time-at-completed",
    "number-of-intervening-jobs",
    "job-message-from-operator",
    "job-k-octets",
    "job-impressions",
    // 60
    "job-media-sheets",
    "job-k-octets-processed",
    "job-impressions-completed",
    "job-media-sheets-completed",
    "printer-description",
    "printer-uri-supported",
    "uri-security-supported",
    "uri-authentication-supported",
    "printer-name",
    "printer-location",
    // 70
    "printer-info",
    "printer-more-info",
    "printer-driver-installer",
    "printer-make-and-model",
    "printer-more-info-manufacture",
    "printer-state",
    "printer-state-reasons",
    "printer-state-message",
    "ipp-versions-supported",
    "operations-supported",
    // 80
    "multiple-document-jobs-supported",
    "charset-configured",
    "charset-supported",
    "natural-language-configured",
    "generated-natural-language-supported",
    "document-format-default",
    "document-format-supported",
    "printer-is-accepting-jobs",
    "queued-job-count",
    "printer-message-from-operator",
    // 90
    "color-supported",
    "copies-supported",
    "reference-uri-schemes-supported",
    "pdl-override-supported",
    "printer-up-time",
    "printer-current-time",
    "multiple-operation-time-out",
    "compression-supported",
    "job-k-octets-supported",
    "job-impressions-supported",
    // 100
    "job-media-sheets-supported",
    "pages-per-minute",
    "pages-per-minute-color",
    "notify-schemes-supported",
    "notify-events-default",
    "notify-events-supported",
    "notify-max-events-supported",
    "notify-attributes-supported",
    "notify-lease-duration-default",
    "notify-lease-duration-supported",
    // 110
    "subscription-template",
    "notify-recipient-uri",
    "notify-events",
    "notify-attributes",
    "notify-user-data",
    "notify-charset",
    "notify-natural-language",
    "notify-lease-duration",
    "notify-time-interval",
    "notify-mailto-text-only",
    // 120
    "subscription-description",
    "notify-subscription-id",
    "notify-sequence-number",
    "notify-lease-expiration-time",
    "notify-printer-up-time",
    "notify-printer-uri",
    "notify-subscriber-user-name",
    "notify-status-code",
    "printer-events",
    "printer-state-changed",
    // 130
    "printer-restarted",
    "printer-shutdown",
    "printer-stopped",
    "printer-config-changed",
    "printer-media-changed",
    "printer-finishing-changed",
    "printer-queue-order-changed",
    "printer-events-end",
    "job-events",
    "job-state-changed",
    // 140
    "job-created",
    "job-completed",
    "job-stopped",
    "job-config-changed",
    "job-progress",
    "job-events-end",
    "mailto",
    "keywords",
    "all",
    "none",
    // 150
    "other",
    "completed",
    "not-completed",
    "attempted",
    "not-attempted",
    "1.0",
    "1.1",
    "mime-media-types",
    "text/plain",
    "text/html",
    // 160
    "application/postscript",
    "application/octet-stream",
    "application/vnd.hp-PCL",
    "application/vnd.hp-PCLXL",
    "toner-low-warning",
    "media-empty-error",
    "toner-empty-error",
    "cover-open-error",
    "paused-error",
    "utf-8",
    // 170
    "us-ascii",
    "iso-8859-1",
    "en-us",
    "ssl3",
    "tls",
    "basic",
    "digest",
    "certificate",
    "attribute-unknown",
    "",
};

// Runs parallel to TEXTS: entry n describes text n. Chains link indexes instead of pointers, and
// -1 ends them.
struct Entry {
    int length = 0;
    int16_t next = -1; // the next entry of the bucket's chain
};

Entry entries[IPP_KEYWORDS];
int16_t buckets[BUCKETS];
bool built = false;

constexpr int FIRST_OPERATIONS = 6;
// Six first operations, six subscription operations and the end marker: 6 + 6 + 1 = 13.
constexpr int OPERATION_SLOTS = 13;
uint16_t operations[OPERATION_SLOTS];
// 0 means the list has not been filled yet; otherwise the count excludes the end marker.
int operation_count = 0;

} // namespace

const int16_t IPP_CHARSETS[] = {kw::UTF_8, kw::US_ASCII, kw::ISO_8859_1, kw::END};
const int16_t IPP_SCHEMES[] = {kw::MAILTO, kw::END};
// Both defaults also appear in IPP_EVENTS_SUPPORTED; keep it so when either list changes.
const int16_t IPP_EVENTS_DEFAULT[] = {kw::PRINTER_STATE_CHANGED, kw::JOB_STATE_CHANGED, kw::END};
const int16_t IPP_EVENTS_SUPPORTED[] = {kw::PRINTER_STATE_CHANGED,
                                        kw::PRINTER_STOPPED,
                                        kw::JOB_STATE_CHANGED,
                                        kw::JOB_CREATED,
                                        kw::JOB_COMPLETED,
                                        kw::JOB_STOPPED,
                                        kw::END};

void ipp_keywords_init() {
    if (built) return;
    // Static storage starts as zero, and 0 is a valid index, so empty buckets have to be marked
    // with -1 explicitly.
    for (int16_t& bucket : buckets)
        bucket = -1;
    for (int16_t index = 0; index < IPP_KEYWORDS; ++index) {
        int bucket = hash_nocase(TEXTS[index], &entries[index].length) % BUCKETS;
        // Each text goes to the front of its chain. If 5 and 40 shared a bucket, the bucket would
        // hold 40, entry 40 would lead to 5, and entry 5 would end the chain with -1.
        entries[index].next = buckets[bucket];
        buckets[bucket] = index;
    }
    built = true;
}

// The name must be NUL-terminated, since both the hash and strcasecmp read up to the NUL; length
// is only checked against that. For "COPIES" with length 6 the chain yields "copies", index 22.
int ipp_keyword_lookup(const char* name, int length) {
    ipp_keywords_init();
    if (!name) return kw::UNKNOWN;
    int text_length = 0;
    int bucket = hash_nocase(name, &text_length) % BUCKETS;
    if (text_length != length) return kw::UNKNOWN; // a NUL inside the name
    // The empty text is in the chains too, but is skipped: an empty name gives UNKNOWN, never END,
    // which would cut short a list it was stored in.
    for (int16_t index = buckets[bucket]; index >= 0; index = entries[index].next)
        if (index != kw::END && entries[index].length == length &&
            strcasecmp(TEXTS[index], name) == 0)
            return index;
    return kw::UNKNOWN;
}

const char* ipp_keyword_text(int index) {
    return index >= 0 && index < IPP_KEYWORDS ? TEXTS[index] : "";
}

// Asking for kw::END itself gives false, because the loop stops at the marker before comparing it.
bool ipp_list_has(const int16_t* list, int index) {
    for (; *list != kw::END; ++list)
        if (*list == index) return true;
    return false;
}

void ipp_operations_reset() {
    const uint16_t first[FIRST_OPERATIONS] = {OP_PRINT_JOB,  OP_VALIDATE_JOB,
                                              OP_CANCEL_JOB, OP_GET_JOB_ATTRIBUTES,
                                              OP_GET_JOBS,   OP_GET_PRINTER_ATTRIBUTES};
    // The shared counter is the loop variable, so it is left at 6 and the marker lands in slot 6.
    // Going back to 6 also makes ipp_notifications_registered false again.
    for (operation_count = 0; operation_count < FIRST_OPERATIONS; ++operation_count)
        operations[operation_count] = first[operation_count];
    operations[operation_count] = OP_LIST_END;
}

void ipp_operations_extend() {
    // Without the first six in place, the subscription operations would fill slots 0 to 5 and the
    // count of 6 would look as if nothing had been registered.
    if (operation_count == 0) ipp_operations_reset();
    // A second pass would write beyond the 13 slots.
    if (ipp_notifications_registered()) return;
    // Relies on the ids being consecutive: 0x0016 to 0x001B fill slots 6 to 11, and the marker
    // takes slot 12, the last one.
    for (uint16_t operation = OP_CREATE_PRINTER_SUBSCRIPTIONS; operation <= OP_CANCEL_SUBSCRIPTION;
         ++operation)
        operations[operation_count++] = operation;
    operations[operation_count] = OP_LIST_END;
}

bool ipp_notifications_registered() {
    return operation_count > FIRST_OPERATIONS;
}

// Returns the live array, not a copy, so a later extend or reset shows through a pointer already
// handed out.
const uint16_t* ipp_operations() {
    if (operation_count == 0) ipp_operations_reset();
    return operations;
}

// The answer depends on registration: 0x0016 is refused before ipp_operations_extend and accepted
// after it. The marker value 0x9000 is never reported as supported.
bool ipp_operation_supported(uint16_t operation) {
    for (const uint16_t* entry = ipp_operations(); *entry != OP_LIST_END; ++entry)
        if (*entry == operation) return true;
    return false;
}
