/*
 * Tests what a status poll passes on. Each poll test sets a port's status or waiting input, calls
 * port_status_poll and looks at the subscribers, the mail hook or the port's owner task. The poll
 * fills the subscriptions' rings, and their tasks empty them into statuses_heard once
 * kernel_test::run_ready lets them run, so expectations on that list come after it. The last three
 * tests cover the functions that turn flags and codes into text or bits.
 */
#include "printer/port/status_poll.h"

#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;

namespace {

struct Heard {
    std::string subscriber;
    int32_t port;
    uint32_t status;
    uint32_t bits;
    bool operator==(const Heard&) const = default;
};
// Both subscriptions' tasks append here; the list outlives a test, so SetUp has to clear it.
std::vector<Heard> statuses_heard;

// A subscriber task drains its ring whenever it is woken.
void subscriber_body(intptr_t subscription_pointer, intptr_t) {
    auto* subscription = reinterpret_cast<PrtNotSubscription*>(subscription_pointer);
    for (;;) {
        task_wait(EV_MESSAGE, 0);
        StatusEvent event;
        // One wake may cover several events: after nine polls in a row eight are waiting, and
        // taking just one would leave seven behind.
        while (subscription_event_take(subscription, &event))
            statuses_heard.push_back(
                {subscription->task_name, event.port_index, event.status_word, event.event_bits});
    }
}

// A subscriber that overrides notify, as the IPP notifier does.
class CountingSubscription final : public PrtNotSubscription {
public:
    CountingSubscription() : PrtNotSubscription(subscriber_body, "counting", 1024) {}
    int notified = 0;
    void notify(const StatusEvent& event) override {
        ++notified;
        // Counting alone would lose the event: the first test also expects a "counting" record
        // from this subscription's task.
        PrtNotSubscription::notify(event);
    }
};

std::vector<std::pair<intptr_t, intptr_t>> mails;
void mail_request(int port, uint32_t status) {
    mails.emplace_back(port, status);
}

class StatusPollTest : public PrinterTest {
protected:
    PrtNotSubscription traps{subscriber_body, "traps", 1024};
    CountingSubscription ipp;

    void SetUp() override {
        PrinterTest::SetUp();
        statuses_heard.clear();
        mails.clear();
        subscription_register(&traps);
        subscription_register(&ipp);
        PrinterHooks hooks;
        hooks.status_mail = mail_request;
        printer_hooks_set(hooks);
    }

    // Runs the subscriber tasks before the caller looks at statuses_heard; tests that need the
    // state before the wake-up call port_status_poll themselves.
    void poll() {
        port_status_poll();
        kernel_test::run_ready();
    }
};

TEST_F(StatusPollTest, AChangeReachesEverySubscriberOnce) {
    // The next count wraps to 0, which is skipped, so the one real change below must leave 1.
    status_change_counter = 0xFFFFFFFF;
    poll();
    EXPECT_TRUE(statuses_heard.empty()) << "status 0 is no change";
    EXPECT_EQ(traps.task_id, -1) << "the task comes with the first event";
    port().status = PRT_PAPER_EMPTY;
    poll();
    poll();
    EXPECT_EQ(statuses_heard, (std::vector<Heard>{{"traps", 0, PRT_PAPER_EMPTY, 0},
                                         {"counting", 0, PRT_PAPER_EMPTY, 0}}));
    EXPECT_EQ(ipp.notified, 1);
    EXPECT_EQ(port_states[0].status_word, PRT_PAPER_EMPTY);
    EXPECT_EQ(status_change_counter, 1u) << "the counter skips 0";
    EXPECT_EQ(port().polls, 3);
}

TEST_F(StatusPollTest, NineChangesBeforeTheTaskRunsDropTheNinth) {
    // Each value differs from the one before, so each poll is a change, while no subscriber task
    // runs in between.
    for (uint32_t change = 1; change <= 9; ++change) {
        port().status = change;
        port_status_poll();
    }
    kernel_test::run_ready();
    int traps_heard = 0;
    for (const Heard& event : statuses_heard)
        traps_heard += event.subscriber == "traps";
    EXPECT_EQ(traps_heard, 8);
    // The ring keeps the oldest eight, 1 to 8; the newest, 9, is lost.
    EXPECT_EQ(statuses_heard.back().status, 8u);
}

TEST_F(StatusPollTest, MailOnlyForMaskedChanges) {
    param_block.nf[0].mail_mask1 = PRT_PAPER_JAM;
    param_block.nf[0].mail_mask2 = PRT_OFFLINE;
    param_block.nf_mail_pr1 = 1;
    param_block.nf_mail_pr2 = 0;
    port().status = PRT_TONER_LOW;
    poll();
    EXPECT_TRUE(mails.empty()) << "outside both masks; the subscribers still hear it";
    EXPECT_EQ(statuses_heard.size(), 2u);
    port().status = PRT_TONER_LOW | PRT_PAPER_JAM;
    poll();
    EXPECT_EQ(mails,
              (std::vector<std::pair<intptr_t, intptr_t>>{{0, PRT_TONER_LOW | PRT_PAPER_JAM}}));
    // Toner low, jam and offline all flip here; jam is in mask 1, so its clearing mails as its
    // setting did.
    port().status = PRT_OFFLINE;
    poll();
    EXPECT_EQ(mails.size(), 2u) << "the jam cleared";

    mails.clear();
    param_block.nf_mail_pr1 = 0;
    param_block.nf_mail_pr2 = 1;
    // Offline was already set, so only the jam changes, and mask 2 holds just offline.
    port().status = PRT_OFFLINE | PRT_PAPER_JAM;
    poll();
    EXPECT_TRUE(mails.empty()) << "recipient 1 is off: only mask 2 counts";
    port().status = 0;
    poll();
    EXPECT_EQ(mails.size(), 1u);
}

TEST_F(StatusPollTest, DataWaitingWakesThePortOwner) {
    std::function<void()> owner = [] { task_wait(EV_SOCKET_READABLE, 0); };
    int task = spawn(&owner);
    kernel_test::run_ready();
    port_states[0].owner_task = task;
    port().to_receive = "@PJL INFO";
    port().status = PRT_OFFLINE;
    // Not poll(): running the tasks would let the owner consume the event before pending is read.
    port_status_poll();
    EXPECT_EQ(task_entry(task)->pending & EV_SOCKET_READABLE, EV_SOCKET_READABLE);
    kernel_test::run_ready();
    EXPECT_EQ(statuses_heard.front().bits, EV_SOCKET_READABLE);
    port_states[0].owner_task = -1;
    port_backchannel_flush(0);
}

TEST_F(StatusPollTest, TheDummyPortCountsAsAChangeOnce) {
    ports_clear();
    poll();
    poll();
    // One record from each of the two subscriptions, both from the first poll; the second poll
    // finds the same status.
    ASSERT_EQ(statuses_heard.size(), 2u);
    EXPECT_EQ(statuses_heard[0].status, PRT_NO_SELECT);
}

TEST_F(StatusPollTest, DeletingASubscriptionIsRefused) {
    testing::internal::CaptureStderr();
    // Through a volatile pointer: the compiler must not see that the object is no heap object.
    PrtNotSubscription* volatile pointer = &traps;
    delete pointer;
    std::string message = testing::internal::GetCapturedStderr();
    // With position 0, rfind tests the start only; the address in the middle varies, so just the
    // two ends are compared.
    EXPECT_EQ(message.rfind("PrtNotSubscription try to delete:0x", 0), 0u);
    EXPECT_EQ(message.substr(message.size() - 3), "?!\n");
    port().status = PRT_OFFLINE;
    poll();
    EXPECT_EQ(statuses_heard.front().subscriber, "traps") << "the object is intact";
}

TEST_F(StatusPollTest, FlagTexts) {
    struct Case {
        uint32_t flags;
        size_t capacity;
        const char* expected;
    };
    // The short capacities show that a name needs room for a comma and the terminator behind it:
    // "Paper jam" takes 9 + 1 + 1 = 11, so 11 gives the name and 10 an empty text.
    const Case cases[] = {
        {0x0003, 64, "Paper jam,Paper empty"},
        {0x0400, 64, "unknown"},
        {0x8200, 64, "No select,Miscellaneous error"},
        {0x0003, 13, "Paper jam"},
        {0x0003, 12, "Paper jam"},
        {0x0003, 11, "Paper jam"},
        {0x0003, 10, ""},
        {0x0000, 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::vector<char> buffer(c.capacity, 'x');
        EXPECT_EQ(port_status_flags_text(c.flags, buffer.data(), c.capacity), c.flags);
        EXPECT_STREQ(buffer.data(), c.expected);
    }
    EXPECT_EQ(port_status_flags_text(1, nullptr, 0), 1u);
}

TEST_F(StatusPollTest, StatusListText) {
    char buffer[256];
    // Label 12, colon and space 2, text 8, newline 1: 23 without the terminator.
    EXPECT_EQ(port_status_list_text(buffer, sizeof buffer, 0), 23);
    EXPECT_STREQ(buffer, "Printer Port: No error\n");
    EXPECT_EQ(port_status_list_text(buffer, sizeof buffer, 1), 0);
    EXPECT_STREQ(buffer, "");

    use_ports(2);
    // Set without a poll: the list is made from port_states, not from the port's own status.
    port_states[0].status_word = PRT_PAPER_JAM | PRT_OFFLINE;
    port_status_list_text(buffer, sizeof buffer, 0);
    EXPECT_STREQ(buffer, "Printer Port 1: Paper jam,Offline\nPrinter Port 2: No error\n");
    EXPECT_EQ(port_status_list_text(buffer, 10, 0), 9);
}

TEST(StatusCodeBits, Table) {
    struct Case {
        int code;
        int subcode;
        uint32_t bits;
    };
    const Case cases[] = {
        {3, 0, 0x0008},    {501, 0, 0x0008},  {8, 0, 0x0001},    {9, 8, 0x0002},
        {9, 9, 0},         {9, 10, 0x0020},   {9, 12, 0x0020},   {9, 7, 0},
        {12, 8, 0x0400},   {807, 11, 0x0004}, {13, 8, 0x0002},   {808, 10, 0x0010},
        {13, 13, 0},       {22, 0, 0x0080},   {24, 0, 0x0040},   {801, 0, 0x0002},
        {1101, 0, 0x0010}, {1102, 0, 0x0010}, {1104, 0, 0x0004}, {1105, 0, 0x0004},
        {1103, 0, 0},      {0, 0, 0},
    };
    for (const Case& c : cases) {
        // Subcodes stay below 100, so the number names one row: 807 with 11 shows as 80711.
        SCOPED_TRACE(c.code * 100 + c.subcode);
        EXPECT_EQ(status_code_bits(c.code, c.subcode), c.bits);
    }
}

} // namespace
