/*
 * Drives the server's subscription operations with encoded requests and compares the answers with
 * the objects registered behind them. A test builds a message, sends it through the fixture, and
 * looks in the answer's subscription groups for an id where registration succeeded and for a
 * status code where something was refused or ignored. The subscription list, param_block, the
 * client address and the credentials outlast a single request, so the order of steps matters:
 * limits are reached by filling the list, and access settings change after the subscription they
 * are tried on exists. The last test follows a print job through to its mail.
 */
#include "services/ipp/ipp_subscriptions.h"

#include "printer/job/print_job.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_response.h"
#include "services/testing/ipp_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ipp_test::Answer;
using ipp_test::Group;
using ipp_test::Message;

class IppSubscriptions : public ipp_test::IppTest {
protected:
    // Sends one operation on a single subscription, its id among the operation attributes. The
    // user defaults to alice, the name under which create registers by default, so the owner rule
    // lets these calls through unless a test changes the user or the address.
    Answer by_id(uint16_t operation, int32_t id, const std::string& requested = "",
                 const std::string& user = "alice") {
        Message message(operation);
        message.operation_group()
            .integer(TAG_INTEGER, "notify-subscription-id", id)
            .text(TAG_NAME, "requesting-user-name", user);
        // An empty text leaves the attribute out altogether instead of sending it with an empty
        // value.
        if (!requested.empty()) message.text(TAG_KEYWORD, "requested-attributes", requested);
        return request(message.end());
    }

    // Turns the stored keywords back into text, in stored order. The loop has no other bound than
    // kw::END; the events array is one element longer than SUBSCRIPTION_EVENTS so that the mark
    // fits even after seven events.
    static std::vector<std::string> events_of(const IppSubscription* subscription) {
        std::vector<std::string> texts;
        for (int n = 0; subscription->events[n] != kw::END; ++n)
            texts.push_back(ipp_keyword_text(subscription->events[n]));
        return texts;
    }
};

TEST_F(IppSubscriptions, PrinterSubscriptionWithTheDefaults) {
    Answer answer = create("mailto:ops@example.org");
    EXPECT_EQ(answer.status, IPP_OK);
    const Group* group = answer.first(TAG_SUBSCRIPTION);
    ASSERT_NE(group, nullptr);
    // Ids count from 1, so this holds only while nothing was registered before in the same run of
    // ids.
    EXPECT_EQ(group->find("notify-subscription-id")->number(), 1);
    // No lease asked for: a day.
    EXPECT_EQ(group->find("notify-lease-duration")->number(), IPP_LEASE_MAX);
    // A group that was taken whole carries no status code; the next test shows one that was taken
    // in part.
    EXPECT_EQ(group->find("notify-status-code"), nullptr);

    IppSubscription* stored = ipp_subscription_find(1);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->recipient, "ops@example.org");
    // The call to create named no events, so these two are what such a subscription hears.
    EXPECT_EQ(events_of(stored),
              (std::vector<std::string>{"printer-state-changed", "job-state-changed"}));

    Answer read = by_id(OP_GET_SUBSCRIPTION_ATTRIBUTES, 1, "all");
    const Group* described = read.first(TAG_SUBSCRIPTION);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->find("notify-recipient-uri")->text(), "mailto:ops@example.org");
    EXPECT_EQ(described->find("notify-events")->values,
              (std::vector<std::string>{"printer-state-changed", "job-state-changed"}));
    EXPECT_EQ(described->find("notify-printer-uri")->text(), "ipp://192.0.2.10/ipp/lp1");
    EXPECT_EQ(described->find("notify-subscriber-user-name")->text(), "alice");
    EXPECT_EQ(described->find("notify-lease-expiration-time")->number(),
              stored->expiration);
    // The expiration is the up time at registration plus the lease. Up time starts at 0 or above,
    // so a lease of 86400 cannot expire before second 86400.
    EXPECT_GE(stored->expiration, IPP_LEASE_MAX);
    EXPECT_EQ(described->find("notify-user-data"), nullptr); // none given
}

// Eight names go in: printer-restarted is not supported and job-created comes twice, which leaves
// six events, within the seven an object can hold. They are kept in the order of their first
// mention.
TEST_F(IppSubscriptions, UnsupportedEventsAreListedAndRepeatedOnesHeldOnce) {
    Answer answer =
        create("mailto:ops@example.org",
               {"printer-state-changed", "printer-stopped", "job-state-changed", "job-created",
                "job-completed", "printer-restarted", "job-stopped", "job-created"});
    EXPECT_EQ(answer.status, IPP_OK);
    const Group* group = answer.first(TAG_SUBSCRIPTION);
    ASSERT_NE(group, nullptr);
    // The rejected keyword comes back as an attribute of that very name, with the unsupported tag
    // in place of a value.
    EXPECT_EQ(group->find("printer-restarted")->tag, TAG_UNSUPPORTED);
    // Ignoring an event does not refuse the subscription: the group has this status and an id as
    // well, which the lookup below uses.
    EXPECT_EQ(group->find("notify-status-code")->number(), IPP_OK_IGNORED);
    EXPECT_EQ(
        events_of(ipp_subscription_find(group->find("notify-subscription-id")->number())),
        (std::vector<std::string>{"printer-state-changed", "printer-stopped", "job-state-changed",
                                  "job-created", "job-completed", "job-stopped"}));
}

// Each refusal has its own reason: another scheme, no colon, no address, or characters that do not
// belong in a bare address. In SMTP a line break ends a command, so the text after \r\n would read
// as a second recipient. The last URI has 7 + 64 = 71 characters, and its address alone is one
// more than the 63 that fit beside the terminator.
TEST_F(IppSubscriptions, OnlyARecipientThatCanBeMailedIsRegistered) {
    const struct {
        std::string uri;
        const char* address; // nullptr: refused
    } cases[] = {
        {"mailto:ops@example.org", "ops@example.org"},
        {"mailto://ops@example.org", "ops@example.org"},
        {"http://example.org/notify", nullptr},
        {"mailto", nullptr},
        {"mailto:", nullptr},
        {"mailto:a b@example.org", nullptr},
        {"mailto:<a@example.org>", nullptr},
        {"mailto:a@example.org\r\nRCPT TO:<b@example.org>", nullptr},
        {"mailto:a@example.org\tx", nullptr},
        {"mailto:" + std::string(64, 'a'), nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.uri);
        // Clearing also restarts the ids, so an accepted recipient is found under id 1 in every
        // round.
        ipp_subscriptions_clear();
        Answer answer = create(test.uri);
        // The request as a whole succeeds even when its one group is refused; the refusal stands
        // in the group's own status code.
        EXPECT_EQ(answer.status, IPP_OK);
        const Group* group = answer.first(TAG_SUBSCRIPTION);
        ASSERT_NE(group, nullptr);
        if (test.address) {
            ASSERT_NE(ipp_subscription_find(1), nullptr);
            EXPECT_STREQ(ipp_subscription_find(1)->recipient, test.address);
        } else {
            EXPECT_EQ(group->find("notify-subscription-id"), nullptr);
            EXPECT_EQ(group->find("notify-status-code")->number(), IPP_URI_SCHEME_NOT_SUPPORTED);
            EXPECT_EQ(ipp_subscriptions_registered(), 0);
        }
    }
    // Without any recipient nobody would hear of an event.
    Message message(OP_CREATE_PRINTER_SUBSCRIPTIONS);
    // The group names an event but has no notify-recipient-uri, and gets the same status as an
    // unknown scheme.
    message.operation_group()
        .group(TAG_SUBSCRIPTION)
        .text(TAG_KEYWORD, "notify-events", "job-completed");
    EXPECT_EQ(request(message.end()).find(TAG_SUBSCRIPTION, "notify-status-code")->number(),
              IPP_URI_SCHEME_NOT_SUPPORTED);
}

// Works with two subscriptions side by side: id 1 belongs to the printer and has a lease, the
// other belongs to job 40 and has none.
TEST_F(IppSubscriptions, RenewGetAndCancel) {
    ASSERT_EQ(create("mailto:ops@example.org").status, IPP_OK);
    // The job record is filled in by hand, without a Print-Job request. The operations need just
    // an id to find it by and a state that is not finished.
    PrintJob* job = job_init(job_take_free(), 0);
    job->id = 40;
    job->state = JOB_PROCESSING;
    Message for_job(OP_CREATE_JOB_SUBSCRIPTIONS);
    for_job.operation_group().integer(TAG_INTEGER, "notify-job-id", 40);
    ipp_test::subscription(for_job, "mailto:ops@example.org", {"job-completed"});
    Answer job_answer = request(for_job.end());
    ASSERT_EQ(job_answer.status, IPP_OK);
    int32_t job_subscription =
        job_answer.find(TAG_SUBSCRIPTION, "notify-subscription-id")->number();
    // A job subscription lasts as long as its job, so no lease is reported, and renewing it below
    // is answered as not possible. That differs from id 99, which does not exist and is not found.
    EXPECT_EQ(job_answer.find(TAG_SUBSCRIPTION, "notify-lease-duration"), nullptr);
    EXPECT_EQ(ipp_subscription_find(job_subscription)->job_id, 40);

    EXPECT_EQ(by_id(OP_RENEW_SUBSCRIPTION, job_subscription).status, IPP_NOT_POSSIBLE);
    EXPECT_EQ(by_id(OP_RENEW_SUBSCRIPTION, 99).status, IPP_NOT_FOUND);
    Message renew(OP_RENEW_SUBSCRIPTION);
    renew.operation_group()
        .integer(TAG_INTEGER, "notify-subscription-id", 1)
        .text(TAG_NAME, "requesting-user-name", "alice");
    // The new duration belongs in a subscription group, while the id of the subscription to renew
    // stays in the operation group.
    renew.group(TAG_SUBSCRIPTION).integer(TAG_INTEGER, "notify-lease-duration", 60);
    // Taken before the request because the clock may move on while it is served. Were it 100 here
    // and 101 at the renewal, the expiration would be 161, between 100 + 60 and the later up time
    // + 60. The upper bound also shows that the 60 seconds replace the day granted first and are
    // not added to it.
    int32_t before = ipp_up_time();
    Answer renewed = request(renew.end());
    EXPECT_EQ(renewed.status, IPP_OK);
    EXPECT_EQ(renewed.find(TAG_SUBSCRIPTION, "notify-lease-duration")->number(), 60);
    EXPECT_GE(ipp_subscription_find(1)->expiration, before + 60);
    EXPECT_LE(ipp_subscription_find(1)->expiration, ipp_up_time() + 60);

    // Two subscriptions are registered, yet the job id narrows the answer to the one of job 40.
    Message mine(OP_GET_SUBSCRIPTIONS);
    mine.operation_group().integer(TAG_INTEGER, "notify-job-id", 40).end();
    EXPECT_EQ(request(mine).all(TAG_SUBSCRIPTION).size(), 1u);
    Message limited(OP_GET_SUBSCRIPTIONS);
    limited.operation_group().integer(TAG_INTEGER, "limit", 1).end();
    EXPECT_EQ(request(limited).all(TAG_SUBSCRIPTION).size(), 1u);

    EXPECT_EQ(by_id(OP_CANCEL_SUBSCRIPTION, 1).status, IPP_OK);
    // Cancelling removes the object at once, so the same id is unknown to a second cancel and to
    // the read after it.
    EXPECT_EQ(by_id(OP_CANCEL_SUBSCRIPTION, 1).status, IPP_NOT_FOUND);
    EXPECT_EQ(by_id(OP_GET_SUBSCRIPTION_ATTRIBUTES, 1).status, IPP_NOT_FOUND);
    Message without_id(OP_GET_SUBSCRIPTION_ATTRIBUTES);
    EXPECT_EQ(request(without_id.operation_group().end()).status, IPP_BAD_REQUEST);
    // The same message that succeeded above is sent again, already closed by its end tag. Just the
    // job's state differs: a finished job takes no new subscriptions.
    job->state = JOB_COMPLETED;
    EXPECT_EQ(request(for_job).status, IPP_NOT_POSSIBLE);
}

TEST_F(IppSubscriptions, OnlyListedSendersSubscribeWithinTheLimits) {
    refuse_this_client();
    EXPECT_EQ(create("mailto:ops@example.org").status, IPP_FORBIDDEN);
    // No subscription 1 exists, yet the answer is forbidden and not "not found": the sender is
    // checked before the id is looked up.
    EXPECT_EQ(by_id(OP_CANCEL_SUBSCRIPTION, 1).status, IPP_FORBIDDEN);
    EXPECT_EQ(by_id(OP_RENEW_SUBSCRIPTION, 1).status, IPP_FORBIDDEN);
    EXPECT_EQ(ipp_subscriptions_registered(), 0);
    // The star admits the other 127.0.0.x addresses used further down as well; ipno_parse has to
    // follow the change to the entry.
    param_block.ip[0].sender = "*";
    ipno_parse();

    // Sixteen groups per request; beyond them a group is refused and not answered. Of the
    // sixteen, one address gets eight.
    Message seventeen(OP_CREATE_PRINTER_SUBSCRIPTIONS);
    seventeen.operation_group();
    for (int n = 0; n < 17; ++n)
        ipp_test::subscription(seventeen, "mailto:ops@example.org");
    Answer first = request(seventeen.end());
    std::vector<const Group*> groups = first.all(TAG_SUBSCRIPTION);
    ASSERT_EQ(groups.size(), 16u);
    for (size_t n = 0; n < groups.size(); ++n) {
        // Answer groups come in request order, so the index tells which were registered: 0 to 7
        // get ids, 8 to 15 meet the limit of the address.
        bool registered = n < size_t(IPP_SUBSCRIPTIONS_PER_HOST);
        EXPECT_EQ(groups[n]->find("notify-subscription-id") != nullptr, registered) << n;
        if (!registered) {
            EXPECT_EQ(groups[n]->find("notify-status-code")->number(),
                      IPP_TOO_MANY_SUBSCRIPTIONS)
                << n;
        }
    }
    EXPECT_EQ(ipp_subscriptions_registered(), IPP_SUBSCRIPTIONS_PER_HOST);

    // Other addresses fill the table; then no address gets one more.
    Message eight(OP_CREATE_PRINTER_SUBSCRIPTIONS);
    eight.operation_group();
    for (int n = 0; n < IPP_SUBSCRIPTIONS_PER_HOST; ++n)
        ipp_test::subscription(eight, "mailto:ops@example.org");
    eight.end();
    for (int host = 2; ipp_subscriptions_registered() < IPP_SUBSCRIPTIONS_MAX; ++host) {
        ASSERT_LE(host, IPP_SUBSCRIPTIONS_MAX);
        client_address = "127.0.0." + std::to_string(host);
        request(eight);
    }
    // This address holds no subscription yet, so its own limit of eight cannot be the cause; the
    // status is the one for a full list.
    client_address = "127.0.0.99";
    Answer full = create("mailto:ops@example.org");
    EXPECT_EQ(full.find(TAG_SUBSCRIPTION, "notify-status-code")->number(), IPP_TEMPORARY_ERROR);
    EXPECT_EQ(full.find(TAG_SUBSCRIPTION, "notify-subscription-id"), nullptr);
    EXPECT_EQ(ipp_subscriptions_registered(), IPP_SUBSCRIPTIONS_MAX);
}

// A lease is granted for a day at most, and never without an end.
TEST_F(IppSubscriptions, LeasesAreGrantedForADayAtMost) {
    // 60 is granted as asked and 86400 is still within the limit, while 86401 is cut to 86400.
    // Zero and the negative value also become a day instead of an endless or already expired
    // lease.
    struct {
        int32_t asked;
        int32_t granted;
    } cases[] = {{60, 60}, {0, IPP_LEASE_MAX}, {IPP_LEASE_MAX, IPP_LEASE_MAX},
                 {IPP_LEASE_MAX + 1, IPP_LEASE_MAX}, {-5, IPP_LEASE_MAX},
                 {67108863, IPP_LEASE_MAX}};
    for (const auto& c : cases) {
        Message message(OP_CREATE_PRINTER_SUBSCRIPTIONS);
        message.operation_group().text(TAG_NAME, "requesting-user-name", "alice");
        message.group(TAG_SUBSCRIPTION)
            .text(TAG_URI, "notify-recipient-uri", "mailto:ops@example.org")
            .integer(TAG_INTEGER, "notify-lease-duration", c.asked);
        Answer created = request(message.end());
        ASSERT_NE(created.find(TAG_SUBSCRIPTION, "notify-subscription-id"), nullptr) << c.asked;
        int32_t id = created.find(TAG_SUBSCRIPTION, "notify-subscription-id")->number();
        EXPECT_EQ(created.find(TAG_SUBSCRIPTION, "notify-lease-duration")->number(), c.granted)
            << c.asked;
        // An expiration of 0 would mean no end, so even the case that asked for 0 must have a real
        // time here.
        EXPECT_GT(ipp_subscription_find(id)->expiration, 0) << c.asked;

        // Renewing has to apply the same limits; otherwise a client could get by renewal what
        // creation does not grant.
        Message renew(OP_RENEW_SUBSCRIPTION);
        renew.operation_group()
            .integer(TAG_INTEGER, "notify-subscription-id", id)
            .text(TAG_NAME, "requesting-user-name", "alice");
        renew.group(TAG_SUBSCRIPTION).integer(TAG_INTEGER, "notify-lease-duration", c.asked);
        Answer renewed = request(renew.end());
        EXPECT_EQ(renewed.find(TAG_SUBSCRIPTION, "notify-lease-duration")->number(), c.granted)
            << c.asked;
        EXPECT_EQ(by_id(OP_CANCEL_SUBSCRIPTION, id).status, IPP_OK) << c.asked;
    }
}

// Renewing and cancelling follow the owner rule of jobs; creating needs the password under
// access control.
TEST_F(IppSubscriptions, OnlyTheOwnerOrThePasswordChangesASubscription) {
    constexpr const char* RIGHT = "YWRtaW46czNjcmV0"; // admin:s3cret
    // One row is one attempt by a user at an address with given credentials. Changing and creating
    // are judged apart: under access control without the password, alice at her own address may
    // still renew and cancel, but not create.
    struct Case {
        const char* what;
        const char* passwd;
        bool access_control;
        const char* from;
        const char* user;
        const char* credentials;
        bool allowed;  // renew and cancel
        bool creates;  // another subscription
    } cases[] = {
        {"the subscriber at its address", "", false, "127.0.0.1", "alice", "", true, true},
        {"another user at its address", "", false, "127.0.0.1", "bob", "", false, true},
        {"the subscriber from another address", "", false, "127.0.0.2", "alice", "", false,
         true},
        {"a password, no access control", "s3cret", false, "127.0.0.2", "bob", "", false, true},
        {"the password from another address", "s3cret", false, "127.0.0.2", "bob", RIGHT, true,
         true},
        {"access control without the password", "s3cret", true, "127.0.0.1", "alice", "", true,
         false},
        {"access control with the password", "s3cret", true, "127.0.0.2", "bob", RIGHT, true,
         true},
    };
    for (const Case& c : cases) {
        param_block.passwd = "";
        param_block.access_control = 0;
        client_address = "127.0.0.1";
        credentials.clear();
        Answer made = create("mailto:ops@example.org");
        ASSERT_NE(made.find(TAG_SUBSCRIPTION, "notify-subscription-id"), nullptr) << c.what;
        int32_t id = made.find(TAG_SUBSCRIPTION, "notify-subscription-id")->number();

        // The row's settings apply from here on, to a subscription that already exists and belongs
        // to alice at 127.0.0.1.
        param_block.passwd = c.passwd;
        param_block.access_control = c.access_control;
        client_address = c.from;
        credentials = c.credentials;
        // Renewing comes first because a successful cancel removes the object and a renewal after
        // it would find nothing.
        Answer renewed = by_id(OP_RENEW_SUBSCRIPTION, id, "", c.user);
        Answer cancelled = by_id(OP_CANCEL_SUBSCRIPTION, id, "", c.user);
        if (c.allowed) {
            EXPECT_EQ(renewed.status, IPP_OK) << c.what;
            EXPECT_EQ(cancelled.status, IPP_OK) << c.what;
            EXPECT_EQ(ipp_subscription_find(id), nullptr) << c.what;
        } else {
            // With a password set, a refusal is an HTTP 401, which invites the client to send it;
            // without one there is nothing to ask for, and the refusal is an IPP status.
            bool challenged = c.passwd[0] != '\0';
            for (const Answer* answer : {&renewed, &cancelled}) {
                if (challenged) {
                    // A result of 0 means that the head starts with this text.
                    EXPECT_EQ(answer->head.rfind("HTTP/1.1 401 ", 0), 0u) << c.what;
                } else {
                    EXPECT_EQ(answer->status, IPP_FORBIDDEN) << c.what;
                }
            }
            EXPECT_NE(ipp_subscription_find(id), nullptr) << c.what;
        }
        // The count is compared with this one and not with a fixed number: after a refused cancel
        // the first subscription is still registered, after a granted one it is gone.
        int before = ipp_subscriptions_registered();
        Answer created = create("mailto:ops@example.org", {}, c.user);
        EXPECT_EQ(ipp_subscriptions_registered(), before + (c.creates ? 1 : 0)) << c.what;
        if (!c.creates) {
            EXPECT_EQ(created.head.rfind("HTTP/1.1 401 ", 0), 0u) << c.what;
        }
        ipp_subscriptions_clear();
    }
    // param_block is shared by the whole process, so the last row's password must not stay for
    // later tests.
    param_block.passwd = "";
    param_block.access_control = 0;
    credentials.clear();
}

TEST_F(IppSubscriptions, PrintJobSubscriptionsFollowTheirJob) {
    // The mail is delivered to a peer inside a network namespace; where none can be made the test
    // is skipped, not failed.
    if (!start_mail_peer()) GTEST_SKIP() << "no network namespaces";
    // Validate-Job answers its groups but registers nothing.
    Message validate(OP_VALIDATE_JOB);
    validate.operation_group();
    ipp_test::subscription(validate, "mailto:ops@example.org",
                           {"job-completed", "printer-restarted"});
    Answer validated = request(validate.end());
    EXPECT_EQ(validated.status, IPP_OK);
    EXPECT_EQ(validated.find(TAG_SUBSCRIPTION, "printer-restarted")->tag, TAG_UNSUPPORTED);
    EXPECT_EQ(validated.find(TAG_SUBSCRIPTION, "notify-subscription-id"), nullptr);
    EXPECT_EQ(ipp_subscriptions_registered(), 0);

    // The subscription takes the id its job gets when it is opened (the record may still
    // hold an old one), hears the job complete, and ends with it.
    job_next_id_set(41);
    Message print(OP_PRINT_JOB);
    print.operation_group().text(TAG_NAME, "job-name", "report");
    ipp_test::subscription(print, "mailto:ops@example.org", {"job-completed"});
    // The document follows the end tag directly in the same body.
    print.end().bytes += "document";
    Answer printed = request(print);
    // Both conditions are needed: the mail must have arrived, and the ippn task must have ended,
    // before the mails and the list are examined.
    run([this] {
        smtp->step();
        return !smtp->mails.empty() && task_find("ippn") < 0;
    });
    std::string mails = mails_since(0);
    EXPECT_EQ(printed.status, IPP_OK);
    EXPECT_EQ(port().received, "document");
    EXPECT_NE(printed.find(TAG_SUBSCRIPTION, "notify-subscription-id"), nullptr);
    EXPECT_EQ(mails, "ippn: mail to ops@example.org: print job: report completed\n");
    EXPECT_EQ(ipp_subscriptions_registered(), 0);

    // A Print-Job that never gets its printer leaves no subscription behind.
    port_states[0].owner_task = TASK_MAX - 1;
    // The port now counts as held by another task, so the job has to wait. A client of its own is
    // used because the connection must be closed while the request is still unanswered.
    service_test::Client leaving;
    leaving.serve(ipp_connection_task, 0, "ippd");
    leaving.send(ipp_test::http_post(print.bytes));
    settle(200);
    // The subscription is registered before the job has its printer, which is why a job that fails
    // to get one must take it out again.
    EXPECT_EQ(ipp_subscriptions_registered(), 1);
    leaving.close_now();
    // The list is examined after the connection task has ended, since the removal happens on its
    // way out.
    EXPECT_TRUE(run([&] { return leaving.task_ended(); }));
    EXPECT_EQ(ipp_subscriptions_registered(), 0);
    // Releases the port, which would otherwise stay busy for later tests.
    port_states[0].owner_task = -1;
}

} // namespace
