/*
 * Turns the subscription groups of an IPP request into objects, registers the acceptable ones in
 * one global list and writes the outcome back as response groups. A create request is read first,
 * then registered, then written; the request carries the objects between these steps, and writing
 * ends by dropping them. Ownership follows the link: an object in the global list outlives the
 * request, while an unlinked one is deleted when the request drops it. Problems with one group are
 * gathered in that object's status, so the other groups can still succeed. For a Print-Job, the
 * job's id is filled in later, or the registration undone.
 */
#include "services/ipp/ipp_subscriptions.h"

#include "printer/job/print_job.h"
#include "services/ipp/ipp_access.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_parse.h"
#include "services/ipp/ipp_request.h"
#include "services/ipp/ipp_response.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The list is circular and this node is its sentinel: it points to itself when empty, and walks
// end on returning to it. It sits in no IppSubscription, so it must not be passed to of().
Node subscription_list(&subscription_list, &subscription_list);
int32_t next_id = 1;
IppSubscription placeholder_object;

// Steps back from the embedded link to the object around it: with link at offset 8, a node at
// address 1008 belongs to the object at 1000.
IppSubscription* of(Node* node) {
    return reinterpret_cast<IppSubscription*>(reinterpret_cast<char*>(node) -
                                              offsetof(IppSubscription, link));
}

// Keeps the numerically highest code, so a later mild remark cannot hide an earlier error. This
// relies on the status codes being ordered by severity.
void raise_status(IppSubscription* subscription, uint16_t status) {
    subscription->status = std::max(subscription->status, status);
}

// Once the array is full, further entries are silently left out; the count never passes the
// array's bound.
void add_unsupported(IppSubscription* subscription, int index) {
    if (subscription->unsupported_count < SUBSCRIPTION_UNSUPPORTED)
        subscription->unsupported[subscription->unsupported_count++] = int16_t(index);
}

// The list ends at kw::END or at SUBSCRIPTION_EVENTS entries, whichever comes first.
int event_count(const IppSubscription* subscription) {
    int count = 0;
    while (count < SUBSCRIPTION_EVENTS && subscription->events[count] != kw::END)
        ++count;
    return count;
}

// A mail address of the form the SMTP dialogue can carry: not empty, within 63
// characters, without blanks, control bytes or angle brackets.
bool address_acceptable(const char* address) {
    size_t length = strlen(address);
    if (length == 0 || length >= SUBSCRIPTION_TEXT_SIZE) return false;
    for (const char* at = address; *at; ++at) {
        // The cast makes bytes from 0x80 up compare as large values. As signed chars they would be
        // negative and fail the test against the blank.
        auto byte = uint8_t(*at);
        if (byte <= ' ' || byte == 0x7F || byte == '<' || byte == '>') return false;
    }
    return true;
}

void read_recipient(IppSubscription* subscription, const char* uri) {
    // The URI is kept as sent even if it is refused below, because the response can quote it.
    ipp_copy_text(subscription->recipient_uri, sizeof subscription->recipient_uri, uri);
    // Clears what an earlier recipient value of the same group may have left, so scheme and
    // address always belong to the last URI read. A status raised by the earlier value stays.
    subscription->scheme = kw::END;
    subscription->recipient[0] = '\0';
    const char* mailto = strstr(uri, "mailto");
    const char* colon = mailto ? strchr(mailto + 6, ':') : nullptr;
    if (!colon) {
        raise_status(subscription, IPP_URI_SCHEME_NOT_SUPPORTED);
        return;
    }
    const char* address = colon + 1;
    if (strncmp(address, "//", 2) == 0) address += 2;
    if (!address_acceptable(address)) {
        raise_status(subscription, IPP_URI_SCHEME_NOT_SUPPORTED);
        return;
    }
    ipp_copy_text(subscription->recipient, sizeof subscription->recipient, address);
    subscription->scheme = kw::MAILTO;
}

void read_event(IppSubscription* subscription, int event) {
    if (!ipp_list_has(IPP_EVENTS_SUPPORTED, event)) {
        // The event's own keyword is recorded here, in the same array that holds the names of
        // unsupported attributes.
        add_unsupported(subscription, event);
        return;
    }
    // Duplicates are looked for before the bound is checked, so repeating an event in a full list
    // does not raise the too-many status.
    int count = event_count(subscription);
    for (int n = 0; n < count; ++n)
        if (subscription->events[n] == event) return;
    if (count == SUBSCRIPTION_EVENTS) {
        raise_status(subscription, IPP_OK_TOO_MANY_EVENTS);
        return;
    }
    subscription->events[count] = int16_t(event);
    // Moves the terminator behind the new entry; event_count and the writing code depend on it.
    subscription->events[count + 1] = kw::END;
}

// Handles one value at a time, as ipp_attr_read left it in the request. An attribute with several
// values, such as the events, comes here once for each.
void read_attribute(IppRequest* request, IppSubscription* subscription, int name) {
    switch (name) {
    case kw::NOTIFY_RECIPIENT_URI:
        read_recipient(subscription, request->value);
        break;
    case kw::NOTIFY_EVENTS:
        read_event(subscription, request->integer);
        break;
    case kw::NOTIFY_USER_DATA:
        // Longer data is cut to SUBSCRIPTION_TEXT_SIZE - 1 bytes. The length is stored apart
        // because these are octets, which may contain zero bytes.
        subscription->user_data_length =
            std::min(request->value_length, SUBSCRIPTION_TEXT_SIZE - 1);
        memcpy(subscription->user_data, request->value, size_t(subscription->user_data_length));
        break;
    case kw::NOTIFY_CHARSET:
        if (ipp_list_has(IPP_CHARSETS, request->integer))
            subscription->charset = int16_t(request->integer);
        else
            raise_status(subscription, IPP_CHARSET_NOT_SUPPORTED);
        break;
    // Accepted without effect: the language stays as make_subscription set it, and the attribute
    // is not reported as unsupported.
    case kw::NOTIFY_NATURAL_LANGUAGE:
        break;
    case kw::NOTIFY_LEASE_DURATION:
        // Stored as requested and brought into range by set_lease at registration. A job
        // subscription has no lease, so there the attribute counts as unsupported.
        if (subscription->printer_subscription)
            subscription->lease = request->integer;
        else
            add_unsupported(subscription, name);
        break;
    case kw::NOTIFY_MAILTO_TEXT_ONLY:
        subscription->text_only = request->integer != 0;
        break;
    default:
        add_unsupported(subscription, name);
        break;
    }
}

// Never returns null. Each call uses up an id, even for a group that is later refused or merely
// carries the lease of a renewal, so registered ids can have gaps.
IppSubscription* make_subscription(IppRequest* request) {
    auto* subscription = new (std::nothrow) IppSubscription;
    if (!subscription) {
        // The one static object is destroyed and built anew for each failed allocation. Two such
        // groups in one request therefore share it, and it then shows the data of the later one.
        placeholder_object.~IppSubscription();
        subscription = new (&placeholder_object) IppSubscription;
        subscription->placeholder = true;
    }
    subscription->events[0] = kw::END;
    subscription->charset = IPP_CHARSET_CONFIGURED;
    subscription->language = IPP_LANGUAGE_CONFIGURED;
    subscription->scheme = kw::END;
    subscription->id = next_id++;
    ipp_copy_text(subscription->subscriber, sizeof subscription->subscriber, request->user);
    ipp_copy_text(subscription->origin, sizeof subscription->origin,
                  ipp_requester_address(request));
    // A renewal counts as a printer subscription here so that read_attribute accepts the lease in
    // its group.
    subscription->printer_subscription = request->operation == OP_CREATE_PRINTER_SUBSCRIPTIONS ||
                                         request->operation == OP_RENEW_SUBSCRIPTION;
    return subscription;
}

void destroy(IppSubscription* subscription) {
    // A registered object belongs to the global list, and the placeholder was not allocated with
    // new. Only what is neither may be deleted, which lets callers pass whatever the request
    // holds.
    if (subscription->link.linked()) return;
    if (subscription->placeholder) return;
    delete subscription;
}

// Adds an object to the request's list; beyond 16 it is refused and destroyed.
void list_add(IppRequest* request, IppSubscription* subscription) {
    if (request->subscription_count < IPP_REQUEST_SUBSCRIPTIONS) {
        request->subscriptions[request->subscription_count++] = subscription;
        return;
    }
    raise_status(subscription, IPP_TOO_MANY_SUBSCRIPTIONS);
    destroy(subscription);
}

// A printer subscription's lease as granted: at most a day, and never without an end.
void set_lease(IppSubscription* subscription, int32_t lease) {
    if (!subscription->printer_subscription) {
        subscription->lease = 0;
        subscription->expiration = 0;
        return;
    }
    // Zero, negative and too long requests all get the maximum. The expiration is in printer up
    // time, the same clock that is reported beside it.
    subscription->lease = lease <= 0 || lease > IPP_LEASE_MAX ? IPP_LEASE_MAX : lease;
    subscription->expiration = ipp_up_time() + subscription->lease;
}

int registered_from(const char* origin) {
    int count = 0;
    for (Node* node = subscription_list.next; node != &subscription_list; node = node->next)
        if (strcmp(of(node)->origin, origin) == 0) ++count;
    return count;
}

// Declared ahead because put_set and this function call each other. The recursion is one level
// deep, since the two sets name single attributes and no further groups.
void put_subscription_attribute(IppRequest* request, const IppSubscription* subscription,
                                int index);

constexpr int16_t TEMPLATE_SET[] = {kw::NOTIFY_RECIPIENT_URI,    kw::NOTIFY_EVENTS,
                                    kw::NOTIFY_USER_DATA,        kw::NOTIFY_CHARSET,
                                    kw::NOTIFY_NATURAL_LANGUAGE, kw::NOTIFY_LEASE_DURATION,
                                    kw::NOTIFY_MAILTO_TEXT_ONLY, kw::END};
constexpr int16_t DESCRIPTION_SET[] = {kw::NOTIFY_SUBSCRIPTION_ID,
                                       kw::NOTIFY_SEQUENCE_NUMBER,
                                       kw::NOTIFY_LEASE_EXPIRATION_TIME,
                                       kw::NOTIFY_PRINTER_UP_TIME,
                                       kw::NOTIFY_PRINTER_URI,
                                       kw::NOTIFY_SUBSCRIBER_USER_NAME,
                                       kw::END};

void put_set(IppRequest* request, const IppSubscription* subscription, const int16_t* set) {
    for (; *set != kw::END; ++set)
        put_subscription_attribute(request, subscription, *set);
}

void put_subscription_attribute(IppRequest* request, const IppSubscription* subscription,
                                int index) {
    switch (index) {
    case kw::SUBSCRIPTION_TEMPLATE:
        put_set(request, subscription, TEMPLATE_SET);
        break;
    case kw::SUBSCRIPTION_DESCRIPTION:
        put_set(request, subscription, DESCRIPTION_SET);
        break;
    case kw::ALL:
        put_set(request, subscription, TEMPLATE_SET);
        put_set(request, subscription, DESCRIPTION_SET);
        break;
    case kw::NOTIFY_RECIPIENT_URI:
        ipp_put_text(request, TAG_URI, index, subscription->recipient_uri);
        break;
    case kw::NOTIFY_EVENTS:
        // Only the first value carries the attribute's name; the rest pass kw::END in its place,
        // as IPP writes several values of one attribute.
        for (int n = 0; n < event_count(subscription); ++n)
            ipp_put_keyword(request, TAG_KEYWORD, n == 0 ? index : kw::END,
                            subscription->events[n]);
        break;
    case kw::NOTIFY_USER_DATA:
        if (subscription->user_data_length > 0)
            ipp_put_octets(request, TAG_OCTET_STRING, index, subscription->user_data,
                           subscription->user_data_length);
        break;
    case kw::NOTIFY_CHARSET:
        ipp_put_keyword(request, TAG_CHARSET, index, subscription->charset);
        break;
    case kw::NOTIFY_NATURAL_LANGUAGE:
        ipp_put_keyword(request, TAG_LANGUAGE, index, subscription->language);
        break;
    case kw::NOTIFY_LEASE_DURATION:
        ipp_put_number(request, TAG_INTEGER, index, subscription->lease);
        break;
    case kw::NOTIFY_MAILTO_TEXT_ONLY:
        ipp_put_number(request, TAG_BOOLEAN, index, subscription->text_only ? 1 : 0);
        break;
    case kw::NOTIFY_SUBSCRIPTION_ID:
        ipp_put_number(request, TAG_INTEGER, index, subscription->id);
        break;
    case kw::NOTIFY_SEQUENCE_NUMBER:
        ipp_put_number(request, TAG_INTEGER, index, 0);
        break;
    case kw::NOTIFY_LEASE_EXPIRATION_TIME:
        ipp_put_number(request, TAG_INTEGER, index, subscription->expiration);
        break;
    case kw::NOTIFY_PRINTER_UP_TIME:
        ipp_put_number(request, TAG_INTEGER, index, ipp_up_time());
        break;
    case kw::NOTIFY_PRINTER_URI:
        ipp_put_text(request, TAG_URI, index, subscription->printer_uri);
        break;
    case kw::NOTIFY_SUBSCRIBER_USER_NAME:
        ipp_put_text(request, TAG_NAME, index, subscription->subscriber);
        break;
    // In neither set above, so asking for all attributes does not bring it; it has to be named, or
    // is added by ipp_subscription_groups_write.
    case kw::NOTIFY_STATUS_CODE:
        ipp_put_number(request, TAG_INTEGER, index, subscription->status);
        break;
    default:
        break;
    }
}

bool creates(uint16_t operation) {
    return operation == OP_PRINT_JOB || operation == OP_CREATE_PRINTER_SUBSCRIPTIONS ||
           operation == OP_CREATE_JOB_SUBSCRIPTIONS;
}

} // namespace

int ipp_subscription_groups_read(IppRequest* request) {
    // One pass per subscription group. The loop ends because reading a group's attributes to their
    // end also moves last_tag on to the tag that follows.
    while (request->last_tag == TAG_SUBSCRIPTION) {
        IppSubscription* subscription = make_subscription(request);
        for (int name = ipp_attr_read(request); name != kw::END; name = ipp_attr_read(request))
            read_attribute(request, subscription, name);
        // The current object is not yet in the request's list, so it has to be destroyed here.
        // Groups read before it remain listed until ipp_subscriptions_drop.
        if (request->broken) {
            destroy(subscription);
            request->ipp_status = IPP_BAD_REQUEST;
            return 0;
        }
        // Also reached when every event named was unsupported, as read_event records those without
        // storing them.
        if (subscription->events[0] == kw::END) {
            for (int n = 0; IPP_EVENTS_DEFAULT[n] != kw::END; ++n)
                subscription->events[n] = IPP_EVENTS_DEFAULT[n];
            subscription->events[2] = kw::END;
        }
        // Without a recipient that can be mailed, nobody would ever hear of an event.
        if (subscription->scheme != kw::MAILTO)
            raise_status(subscription, IPP_URI_SCHEME_NOT_SUPPORTED);
        // Set only if nothing else was raised, so a more specific status is kept.
        if (subscription->unsupported_count > 0 && subscription->status == IPP_OK)
            subscription->status = IPP_OK_IGNORED;
        if (subscription->placeholder) raise_status(subscription, IPP_TEMPORARY_ERROR);
        list_add(request, subscription);
    }
    return 1;
}

void ipp_subscriptions_register(IppRequest* request) {
    if (request->subscription_count > 0 && !ipp_may_subscribe(request)) {
        // A print job goes ahead without its subscriptions, each marked as refused; for the other
        // operations the subscriptions are the whole request, so it is refused outright.
        if (request->operation != OP_PRINT_JOB)
            return ipp_access_refuse(request, IppAccess::Unauthenticated);
        for (int n = 0; n < request->subscription_count; ++n)
            raise_status(request->subscriptions[n], IPP_NOT_AUTHENTICATED);
        return;
    }
    for (int n = 0; n < request->subscription_count; ++n) {
        IppSubscription* subscription = request->subscriptions[n];
        // Statuses up to IPP_OK_TOO_MANY_EVENTS are successes with remarks and still register;
        // anything higher is an error.
        if (subscription->link.linked() || subscription->placeholder ||
            subscription->status > IPP_OK_TOO_MANY_EVENTS)
            continue;
        // Counted afresh on each pass, so objects just added by this request count too: with two
        // places left, a request with three acceptable groups gets its third refused.
        if (ipp_subscriptions_registered() >= IPP_SUBSCRIPTIONS_MAX) {
            raise_status(subscription, IPP_TEMPORARY_ERROR);
            continue;
        }
        // One address cannot fill the table (and the owner's mail server) by itself.
        if (registered_from(subscription->origin) >= IPP_SUBSCRIPTIONS_PER_HOST) {
            raise_status(subscription, IPP_TOO_MANY_SUBSCRIPTIONS);
            continue;
        }
        subscription->printer_index = request->printer ? request->printer->index : 0;
        if (request->printer)
            ipp_copy_text(subscription->printer_uri, sizeof subscription->printer_uri,
                          ipp_printer_uri(*request->printer, request->version));
        // A Print-Job's job has its id only once it holds the printer.
        subscription->job_id =
            request->job && request->operation != OP_PRINT_JOB ? request->job->id : 0;
        // Tells the job-opened and job-refused functions that there are registrations awaiting the
        // outcome.
        if (request->operation == OP_PRINT_JOB) request->job_subscriptions = true;
        // The lease starts at registration, when its limits are applied as well.
        set_lease(subscription, subscription->lease);
        list_append(&subscription_list, &subscription->link);
    }
}

int ipp_get_subscription(IppRequest* request) {
    IppSubscription* subscription = ipp_subscription_find(request->subscription_id);
    if (!subscription) {
        request->ipp_status = IPP_NOT_FOUND;
        return 0;
    }
    list_add(request, subscription);
    return 1;
}

int ipp_get_subscriptions(IppRequest* request) {
    int taken = 0;
    for (Node* node = subscription_list.next; node != &subscription_list; node = node->next) {
        IppSubscription* subscription = of(node);
        if (request->mine && strcmp(subscription->subscriber, request->user) != 0) continue;
        // A negative job id means no filter. Zero selects subscriptions that have no job id
        // recorded.
        if (request->job_id >= 0 && request->job_id != subscription->job_id) continue;
        // Tested after the filters, so only matches use up the limit. With a limit of 20 and 20
        // matches, the request still takes just the first IPP_REQUEST_SUBSCRIPTIONS of them.
        if (taken >= request->limit) break;
        ++taken;
        if (request->subscription_count < IPP_REQUEST_SUBSCRIPTIONS)
            request->subscriptions[request->subscription_count++] = subscription;
    }
    return 1;
}

int ipp_renew_subscription(IppRequest* request) {
    // The lease comes from the object parsed out of the renewal's own group. It must be copied
    // before the drop, which deletes that object and makes room for the registered one.
    int32_t lease =
        request->subscription_count > 0 ? request->subscriptions[0]->lease : IPP_LEASE_DEFAULT;
    ipp_subscriptions_drop(request);
    IppSubscription* subscription = ipp_subscription_find(request->subscription_id);
    if (!subscription) {
        request->ipp_status = IPP_NOT_FOUND;
        return 0;
    }
    if (!subscription->printer_subscription) {
        request->ipp_status = IPP_NOT_POSSIBLE;
        return 0;
    }
    // Rights are judged against the user and address stored when the subscription was made.
    IppAccess access = ipp_access(request, subscription->subscriber, subscription->origin);
    if (access != IppAccess::Allowed) {
        ipp_access_refuse(request, access);
        return 0;
    }
    set_lease(subscription, lease);
    list_add(request, subscription);
    return 1;
}

int ipp_cancel_subscription(IppRequest* request) {
    IppSubscription* subscription = ipp_subscription_find(request->subscription_id);
    if (!subscription) {
        request->ipp_status = IPP_NOT_FOUND;
        return 0;
    }
    IppAccess access = ipp_access(request, subscription->subscriber, subscription->origin);
    if (access != IppAccess::Allowed) {
        ipp_access_refuse(request, access);
        return 0;
    }
    ipp_subscription_remove(subscription);
    return 1;
}

void ipp_subscription_groups_write(IppRequest* request) {
    bool describes = request->operation == OP_GET_SUBSCRIPTION_ATTRIBUTES ||
                     request->operation == OP_GET_SUBSCRIPTIONS;
    for (int n = 0; n < request->subscription_count; ++n) {
        IppSubscription* subscription = request->subscriptions[n];
        ipp_put_tag(request, TAG_SUBSCRIPTION);
        // Only a registered object is given an id in the response; a refused one is answered by
        // its status alone.
        if (subscription->link.linked()) {
            ipp_put_number(request, TAG_INTEGER, kw::NOTIFY_SUBSCRIPTION_ID, subscription->id);
            if (subscription->printer_subscription)
                ipp_put_number(request, TAG_INTEGER, kw::NOTIFY_LEASE_DURATION,
                               subscription->lease);
        }
        for (int u = 0; u < subscription->unsupported_count; ++u)
            ipp_put_number(request, TAG_UNSUPPORTED, subscription->unsupported[u], 0);
        if (creates(request->operation) && subscription->status > IPP_OK)
            ipp_put_number(request, TAG_INTEGER, kw::NOTIFY_STATUS_CODE, subscription->status);
        if (describes)
            for (int r = 0; r < request->requested_count; ++r)
                put_subscription_attribute(request, subscription, request->requested[r]);
    }
    // Has to come last: it deletes the refused objects that the loop has just described.
    // Registered ones merely leave the request.
    ipp_subscriptions_drop(request);
}

void ipp_subscriptions_drop(IppRequest* request) {
    for (int n = 0; n < request->subscription_count; ++n) {
        IppSubscription* subscription = request->subscriptions[n];
        request->subscriptions[n] = nullptr;
        // The same object may stand in the list twice (the placeholder).
        bool later = false;
        // Only the last occurrence is handed to destroy. For a list P, A, P the first P is passed
        // over and the third entry settles it, so nothing is touched after its release.
        for (int m = n + 1; m < request->subscription_count; ++m)
            later = later || request->subscriptions[m] == subscription;
        if (!later) destroy(subscription);
    }
    request->subscription_count = 0;
}

void ipp_subscriptions_job_opened(IppRequest* request, int32_t job_id) {
    if (!request->job_subscriptions) return;
    for (int n = 0; n < request->subscription_count; ++n) {
        IppSubscription* subscription = request->subscriptions[n];
        // Refused subscriptions are not linked and keep job id 0.
        if (subscription->link.linked() && !subscription->printer_subscription)
            subscription->job_id = job_id;
    }
    request->job_subscriptions = false;
}

void ipp_subscriptions_job_refused(IppRequest* request) {
    if (!request->job_subscriptions) return;
    for (int n = 0; n < request->subscription_count; ++n) {
        IppSubscription* subscription = request->subscriptions[n];
        // Unlinks without deleting, because the request still lists the object. It is then written
        // without an id, and the drop frees it.
        if (!subscription->printer_subscription) subscription->link.unlink();
    }
    request->job_subscriptions = false;
}

// Hands out the sentinel, not a subscription: start at its next and stop on coming back to it.
Node* ipp_subscription_list() {
    return &subscription_list;
}

// Copies at most capacity ids, in list order. Unlike pointers, ids stay usable if a subscription
// is removed meanwhile; looking one up then gives null.
int ipp_subscription_ids(int32_t* ids, int capacity) {
    int count = 0;
    for (Node* node = subscription_list.next; node != &subscription_list && count < capacity;
         node = node->next)
        ids[count++] = of(node)->id;
    return count;
}

int ipp_subscriptions_registered() {
    int count = 0;
    for (Node* node = subscription_list.next; node != &subscription_list; node = node->next)
        ++count;
    return count;
}

IppSubscription* ipp_subscription_find(int32_t id) {
    for (Node* node = subscription_list.next; node != &subscription_list; node = node->next)
        if (of(node)->id == id) return of(node);
    return nullptr;
}

void ipp_subscription_remove(IppSubscription* subscription) {
    // Must precede destroy, which leaves linked objects alone. The caller's pointer is dead
    // afterwards unless it was the placeholder.
    subscription->link.unlink();
    destroy(subscription);
}

void ipp_subscriptions_clear() {
    // Takes the first entry anew each time, since the node just removed has been freed and cannot
    // lead to the next.
    while (!subscription_list.empty())
        ipp_subscription_remove(of(subscription_list.next));
    // Numbering restarts, so ids given out before a clear can be assigned again.
    next_id = 1;
}
