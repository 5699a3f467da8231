// Event subscriptions of the IPP server (RFC 3995, "mailto" notifications only): read from
// the subscription groups of a request, registered in one list, read, renewed and
// cancelled by the subscription operations, and written into the answers' subscription
// groups. The notifier (ipp_notifier.h) matches them with printer and job events.
#pragma once

#include "core/node.h"

#include <cstdint>

class IppRequest;

constexpr int SUBSCRIPTION_TEXT_SIZE = 64; // 63 characters
constexpr int SUBSCRIPTION_EVENTS = 7;
constexpr int SUBSCRIPTION_UNSUPPORTED = 16;
constexpr int SUBSCRIBER_SIZE = 128;
// At most this many subscriptions are registered at once, and this many of one address.
constexpr int IPP_SUBSCRIPTIONS_MAX = 64;
constexpr int IPP_SUBSCRIPTIONS_PER_HOST = 8;
// A printer subscription's lease in seconds: one asked for as 0 (no end) or as longer than a
// day is granted as a day, and renewed as the client likes.
constexpr int32_t IPP_LEASE_MAX = 86400;
constexpr int32_t IPP_LEASE_DEFAULT = IPP_LEASE_MAX;

struct IppSubscription {
    Node link; // in the subscription list while registered
    char recipient_uri[SUBSCRIPTION_TEXT_SIZE] = {};
    char recipient[SUBSCRIPTION_TEXT_SIZE] = {};  // the address after "mailto:"
    int16_t events[SUBSCRIPTION_EVENTS + 1] = {}; // ended by kw::END
    int16_t charset = 0;
    int16_t language = 0;
    uint8_t user_data[SUBSCRIPTION_TEXT_SIZE] = {}; // the mail's Reply-To
    int user_data_length = 0;
    int32_t lease = IPP_LEASE_DEFAULT; // seconds
    bool text_only = false;
    uint16_t status = 0;
    int32_t id = 0;
    int32_t expiration = 0; // seconds of up time; 0 none
    char subscriber[SUBSCRIBER_SIZE] = {};
    char origin[SUBSCRIPTION_TEXT_SIZE] = {}; // the address of the request that made it
    int16_t scheme = 0; // kw::MAILTO when recognised, else kw::END
    int printer_index = 0;
    char printer_uri[SUBSCRIPTION_TEXT_SIZE] = {};
    int32_t job_id = 0;                // 0 for none
    bool printer_subscription = false; // hears every job; only such a one has a lease
    bool ended = false;
    bool placeholder = false; // stands in for an object no memory was left for
    // The last match.
    int16_t matched_event = 0;
    int32_t job_state = 0;
    int32_t printer_state = 0;
    int16_t printer_reason = 0;
    int32_t matched_job_id = 0;
    int16_t unsupported[SUBSCRIPTION_UNSUPPORTED] = {};
    int unsupported_count = 0;
};

// Reads the subscription groups while the last delimiter is the subscription tag, one
// object per group, into the request's list. 1, or 0 when the message broke (the request's
// status is then set).
int ipp_subscription_groups_read(IppRequest* request);

// Registers each object of the request's list that is not registered and whose status is
// at most 0x0005: printer, printer URI, job id and lease from the request. Beyond the list's
// limit an object gets 0x0505, beyond the limit of its address 0x0415, and stays
// unregistered. Under access control with a password, a request without the password
// registers nothing: a Create request is answered with a challenge for it, the objects of a
// Print-Job get 0x0402.
void ipp_subscriptions_register(IppRequest* request);

// The subscription operations: 1, or 0 with the request's status set. Renewing and
// cancelling follow the owner rule of services/ipp/ipp_access.h.
int ipp_get_subscription(IppRequest* request);
int ipp_get_subscriptions(IppRequest* request);
int ipp_renew_subscription(IppRequest* request);
int ipp_cancel_subscription(IppRequest* request);

// Writes one subscription group per object of the request's list and empties the list;
// objects that are not registered are destroyed after their group.
void ipp_subscription_groups_write(IppRequest* request);

// Empties the request's list, destroying the objects that are not registered.
void ipp_subscriptions_drop(IppRequest* request);

// A Print-Job's job subscriptions: the job's id once it has one, or out of the list again
// when the job never got one.
void ipp_subscriptions_job_opened(IppRequest* request, int32_t job_id);
void ipp_subscriptions_job_refused(IppRequest* request);

// The registered subscriptions, in the order they were registered.
Node* ipp_subscription_list();
// The ids of the registered subscriptions in list order, at most capacity; their count.
int ipp_subscription_ids(int32_t* ids, int capacity);
int ipp_subscriptions_registered();
IppSubscription* ipp_subscription_find(int32_t id);

// Unlinks and frees a registered subscription.
void ipp_subscription_remove(IppSubscription* subscription);

// Empties the list (process exit, tests) and restarts the ids at 1.
void ipp_subscriptions_clear();
