// The registrar's rules under a clock the tests move: push-button sessions and overlap, the
// 5-second ignore window, the 120-second and PIN timers, wildcard PINs, the authorised MACs,
// the announced elements and the device list.
#include "wifi/security/wps/registrar/wsc_registrar.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/wps/testing/wsc_bytes.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace wsc_registrar_test {

namespace {

using wifi_test::hex;
using wifi_test::to_hex;
using wsc_test::attr;
using wsc_test::Bytes;
using wsc_test::join;

// Whole-second steps from a fixed start make each deadline exact. The variable is global, so SetUp
// resets it for each test.
OsTime fake_now{5000, 0};
int fake_clock(OsTime* now) {
    *now = fake_now;
    return 0;
}

void stop_loop(void*, void*) {
    eloop_request_stop();
}

// Repeats one byte 16 times, so two enrollees differ exactly when their numbers do.
Bytes uuid_of(uint8_t n) {
    return Bytes(16, n);
}

Bytes mac_of(uint8_t n) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, n};
}

// Gives each test a fresh context, a movable clock and recorders for events and elements. A test
// adjusts wps or config, calls start, drives the registrar with probe and advance, then checks
// events, the parsed elements or the registrar's fields.
class Registrar : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = OsTime{5000, 0};
        os_clock_set_source(fake_clock);
        eloop_setup();
        wps = wsc_context_new();
        wps->ap = 1;
        wps->wps_state = WSC_STATE_CONFIGURED;
        wps->config_methods = 0x2388; // virtual display, keypad, virtual push button
        memset(wps->uuid, 0xAB, 16);
        wps->dev.device_name = strdup("AP");
        wps->dev.rf_bands = WSC_RF_24GHZ | WSC_RF_50GHZ;
        // The callbacks are lambdas without captures, so they find the fixture through the context
        // pointer, which is why cb_ctx is set to this in both structures.
        wps->event_cb = [](void* ctx, WscEvent event, const WscEventData*) {
            static_cast<Registrar*>(ctx)->events.push_back(event);
        };
        wps->cb_ctx = this;
        // The callback receives ownership of both buffers: it copies the bytes into the fixture
        // and frees them. Each call overwrites the last, so beacon and probe_resp hold the newest
        // announcement.
        config.set_ie_cb = [](void* ctx, ByteBuffer* beacon, ByteBuffer* probe_resp) {
            auto* test = static_cast<Registrar*>(ctx);
            test->beacon.assign(beacon->data, beacon->data + beacon->used);
            test->probe_resp.assign(probe_resp->data, probe_resp->data + probe_resp->used);
            bytebuf_free(beacon);
            bytebuf_free(probe_resp);
            return 0;
        };
        config.cb_ctx = this;
    }
    void TearDown() override {
        wsc_context_free(wps);
        eloop_teardown();
        os_clock_set_source(nullptr);
    }

    // Separate from SetUp so that a test can change config or wps before the registrar is created.
    WscRegistrar* start() {
        wps->registrar = wsc_registrar_init(wps, &config);
        return wps->registrar;
    }

    // Moves the clock and fires every timeout that became due.
    void advance(int seconds) {
        fake_now.sec += seconds;
        // The stop is queued with no delay after the clock has moved, so timers with earlier
        // deadlines run before it. Without it the loop would have nothing to end it.
        eloop_add_timeout(0, 0, stop_loop, nullptr, nullptr);
        eloop_main();
    }

    // Builds a Probe Request's attributes and hands them straight to the registrar. By default it
    // is a push-button request; mac and uuid vary separately, so one enrollee can appear under
    // several addresses.
    void probe(WscRegistrar* reg, uint8_t mac, uint8_t uuid, uint16_t id = DEV_PW_PUSHBUTTON,
               int p2p_wildcard = 0) {
        Bytes payload = attr(ATTR_VERSION, {0x10});
        for (const Bytes& part :
             {attr(ATTR_REQUEST_TYPE, {1}), attr(ATTR_CONFIG_METHODS, {0x23, 0x88}),
              attr(ATTR_UUID_E, uuid_of(uuid)), attr(ATTR_PRIMARY_DEV_TYPE, Bytes(8, 1)),
              attr(ATTR_DEV_PASSWORD_ID, {uint8_t(id >> 8), uint8_t(id)}),
              attr(ATTR_DEV_NAME, {'p', 'h', '\n'})})
            payload.insert(payload.end(), part.begin(), part.end());
        // The buffer only points at payload's bytes, so payload has to outlive the call below.
        ByteBuffer buffer{payload.size(), payload.size(), payload.data(), BYTEBUF_SEPARATE_DATA};
        const Bytes addr = mac_of(mac);
        wsc_registrar_probe_req_rx(reg, addr.data(), &buffer, p2p_wildcard);
    }

    size_t count(WscEvent event) const {
        size_t n = 0;
        // Each comparison adds 0 or 1. The event list isn't cleared during a test, so counts are
        // totals since SetUp and expected values build on earlier steps.
        for (WscEvent seen : events)
            n += seen == event;
        return n;
    }

    // The attributes of the last Beacon elements; the payload stays in `payload`.
    WscAttrs beacon_attrs() { return attrs_of(beacon); }
    WscAttrs probe_resp_attrs() { return attrs_of(probe_resp); }

    WscAttrs attrs_of(const Bytes& ies) {
        // Collects the payload of the matching vendor elements into one attribute list.
        WscBuffer gathered(ieee80211_vendor_ie_gather(ies.data(), ies.size(), 0x0050F204));
        // The parsed attributes point into this member rather than owning their bytes. The next
        // call replaces it, so attributes from an earlier call must not be read after that.
        payload.assign(gathered->data, gathered->data + gathered->used);
        WscAttrs attrs;
        EXPECT_EQ(wsc_attrs_parse(payload.data(), payload.size(), &attrs), 0);
        return attrs;
    }

    WscContext* wps = nullptr;
    WscRegistrarConfig config{};
    std::vector<WscEvent> events;
    Bytes beacon, probe_resp, payload;
};

TEST_F(Registrar, PushButtonOverlapAcrossEnrollees) {
    WscRegistrar* reg = start();
    ASSERT_TRUE(reg);
    // One enrollee on two bands (two addresses, one UUID): no overlap.
    probe(reg, 1, 0xA1);
    // The address differs but the UUID is the same, which shows that enrollees are told apart by
    // UUID.
    probe(reg, 2, 0xA1);
    EXPECT_EQ(count(WSC_EV_PBC_OVERLAP), 0u);
    EXPECT_EQ(wsc_registrar_pbc_overlap(reg, nullptr, nullptr), 0);
    EXPECT_EQ(wsc_registrar_button_pushed(reg, nullptr), 0);
    // Ends the session the button just opened, so the next part starts with no push button active.
    wsc_registrar_cancel(reg);

    // A second enrollee within 120 seconds is.
    advance(100);
    // The clock is at 5100 and the 0xA1 sessions date from 5000, so both enrollees are inside the
    // window.
    probe(reg, 3, 0xB2);
    EXPECT_EQ(count(WSC_EV_PBC_OVERLAP), 1u);
    EXPECT_EQ(reg->force_pbc_overlap, 1);
    // The refused press reports the overlap a second time and leaves push button off, as the next
    // two checks show.
    EXPECT_EQ(wsc_registrar_button_pushed(reg, nullptr), -2) << "two enrollees pushed theirs";
    EXPECT_EQ(count(WSC_EV_PBC_OVERLAP), 2u);
    EXPECT_EQ(reg->pbc, 0);

    // Once the first one's sessions are older than 120 seconds, it is gone.
    advance(21);
    // At 5121 the 0xA1 sessions are 121 seconds old and have lapsed, while 0xB2, seen 21 seconds
    // ago, remains alone.
    EXPECT_EQ(wsc_registrar_pbc_overlap(reg, nullptr, nullptr), 0);
    EXPECT_EQ(wsc_registrar_button_pushed(reg, nullptr), 0);
    EXPECT_EQ(reg->force_pbc_overlap, 0) << "the button clears a seen overlap";

    // Requests that are not push button, or carry no UUID, make no session.
    probe(reg, 4, 0xC3, DEV_PW_DEFAULT);
    // The 0xB2 session is still live, so a counted 0xC3 would have shown up here as an overlap.
    EXPECT_EQ(wsc_registrar_pbc_overlap(reg, nullptr, nullptr), 0);
}

TEST_F(Registrar, JustCompletedEnrolleeIsIgnoredForFiveSeconds) {
    WscRegistrar* reg = start();
    ASSERT_EQ(wsc_registrar_button_pushed(reg, nullptr), 0);
    probe(reg, 1, 0xA1);
    const Bytes a = uuid_of(0xA1);
    // Completion must also drop the session 0xA1 already had. If it stayed, 0xB2 would overlap
    // with it four seconds later.
    wsc_registrar_pbc_done(reg, a.data());
    EXPECT_EQ(reg->pbc, 0);
    EXPECT_EQ(count(WSC_EV_PBC_DISABLE), 1u);

    advance(4);
    probe(reg, 1, 0xA1); // still probing after it finished: not counted
    // With 0xA1 ignored at 5004, this is the only session. It also stays as the partner for the
    // overlap expected at 5006.
    probe(reg, 2, 0xB2);
    EXPECT_EQ(count(WSC_EV_PBC_OVERLAP), 0u);
    advance(2);
    probe(reg, 1, 0xA1); // 6 seconds on: counted again
    EXPECT_EQ(count(WSC_EV_PBC_OVERLAP), 1u);
}

TEST_F(Registrar, TimersOfButtonSelectionAndPins) {
    WscRegistrar* reg = start();
    ASSERT_EQ(wsc_registrar_button_pushed(reg, nullptr), 0);
    EXPECT_EQ(count(WSC_EV_PBC_ACTIVE), 1u);
    // The button was pressed at 5000, so 5119 is inside the 120-second timer and 5121 is past it.
    advance(119);
    EXPECT_EQ(reg->pbc, 1);
    advance(2);
    EXPECT_EQ(reg->pbc, 0);
    EXPECT_EQ(reg->selected_registrar, 0);
    EXPECT_EQ(count(WSC_EV_PBC_TIMEOUT), 1u);
    EXPECT_FALSE(beacon_attrs().selected_registrar);

    const Bytes pin = {'1', '2', '3', '4', '5', '6', '7', '0'};
    const Bytes enrollee = uuid_of(0xE1);
    // Added at 5121 with a 300-second lifetime, the PIN expires at 5421. The selection has its own
    // shorter timer and ends at 5241, so the two can be checked apart.
    ASSERT_EQ(wsc_registrar_add_pin(reg, nullptr, enrollee.data(), pin.data(), pin.size(), 300), 0);
    EXPECT_EQ(reg->selected_registrar, 1);
    WscAttrs attrs = beacon_attrs();
    ASSERT_TRUE(attrs.selected_registrar && attrs.dev_password_id);
    EXPECT_EQ(wsc_get_be16(attrs.dev_password_id), DEV_PW_DEFAULT);
    advance(121);
    EXPECT_EQ(reg->selected_registrar, 0) << "the selection ends after 120 seconds";
    EXPECT_FALSE(beacon_attrs().selected_registrar);

    size_t length = 0;
    advance(178); // 299 seconds after arming
    // The clock is at 5420. The PIN is still handed out although the registrar stopped announcing
    // itself long before.
    ASSERT_TRUE(wsc_registrar_get_pin(reg, enrollee.data(), &length));
    EXPECT_EQ(length, 8u);
    EXPECT_FALSE(wsc_registrar_get_pin(reg, enrollee.data(), &length)) << "locked by its run";
    // The PIN was added with a UUID, so unlocking keeps it. The refusal that follows is then due
    // to expiry, not to the lock.
    ASSERT_EQ(wsc_registrar_unlock_pin(reg, enrollee.data()), 0);
    advance(2);
    EXPECT_FALSE(wsc_registrar_get_pin(reg, enrollee.data(), &length)) << "expired";
    // Fetching drops expired PINs first, so the failed fetch has also emptied the list.
    EXPECT_TRUE(reg->pins.empty());
}

TEST_F(Registrar, WildcardPinBindsToItsFirstEnrollee) {
    WscRegistrar* reg = start();
    const Bytes pin = {'1', '2', '3', '4'};
    const Bytes first = uuid_of(1), second = uuid_of(2);
    ASSERT_EQ(wsc_registrar_add_pin(reg, nullptr, nullptr, pin.data(), pin.size(), 0), 0);
    size_t length = 0;
    // The first fetch binds the PIN to this UUID and moves its counter from 1 to 2; the retry
    // below moves it to 3, and the unlock after that removes it.
    ASSERT_TRUE(wsc_registrar_get_pin(reg, first.data(), &length));
    EXPECT_EQ(length, 4u);
    ASSERT_EQ(wsc_registrar_unlock_pin(reg, first.data()), 0);
    EXPECT_TRUE(wsc_registrar_get_pin(reg, first.data(), &length)) << "its enrollee retries";
    ASSERT_EQ(wsc_registrar_unlock_pin(reg, first.data()), 0) << "used up: removed";
    // The list is empty by now, so a second enrollee gets nothing.
    EXPECT_FALSE(wsc_registrar_get_pin(reg, second.data(), &length));

    // A new wildcard PIN replaces an unused one; invalidation by password.
    ASSERT_EQ(wsc_registrar_add_pin(reg, nullptr, nullptr, pin.data(), pin.size(), 0), 0);
    const Bytes other = {'9', '9', '9', '9', '9', '9', '9', '5'};
    ASSERT_EQ(wsc_registrar_add_pin(reg, nullptr, nullptr, other.data(), other.size(), 0), 0);
    // The first wildcard PIN was never fetched, so its counter is still 1 and adding the second
    // one removed it.
    EXPECT_EQ(reg->pins.count, 1u);
    // The replaced PIN's password no longer matches anything: it has 4 bytes and the stored one
    // has 8.
    EXPECT_EQ(wsc_registrar_invalidate_wildcard_pin(reg, pin.data(), pin.size()), -1);
    EXPECT_EQ(wsc_registrar_invalidate_wildcard_pin(reg, other.data(), other.size()), 0);
    EXPECT_TRUE(reg->pins.empty());
}

TEST_F(Registrar, AuthorizedMacsKeepFiveAndRemoveFromAnySlot) {
    WscRegistrar* reg = start();
    const Bytes pin = {'1', '2', '3', '4', '5', '6', '7', '0'};
    // Six PINs with different addresses, one more than the list holds. New addresses go in front,
    // so the order is 6, 5, 4, 3, 2 and address 1 drops out.
    for (uint8_t n = 1; n <= 6; ++n) {
        const Bytes addr = mac_of(n), uuid = uuid_of(n);
        ASSERT_EQ(wsc_registrar_add_pin(reg, addr.data(), uuid.data(), pin.data(), pin.size(), 0),
                  0);
    }
    WscAttrs attrs = beacon_attrs();
    // Five addresses of six bytes each make 30.
    ASSERT_EQ(attrs.authorized_macs_len, 30) << "the sixth pushed out the oldest";
    EXPECT_EQ(to_hex(attrs.authorized_macs, 30),
              "020000000006020000000005020000000004020000000003020000000002");

    const Bytes middle = uuid_of(4);
    // Address 4 sits in the middle slot, so its removal has to close a gap rather than just cut
    // off the end.
    ASSERT_EQ(wsc_registrar_invalidate_pin(reg, middle.data()), 0);
    attrs = beacon_attrs();
    ASSERT_EQ(attrs.authorized_macs_len, 24);
    EXPECT_EQ(to_hex(attrs.authorized_macs, 24),
              "020000000006020000000005020000000003020000000002");
    // After 3 and 2 move up, the last slot must be zero; a leftover copy of 2 would be announced
    // twice.
    EXPECT_TRUE(mac_is_zero(reg->authorized_macs[4]));

    // The broadcast address of push button leaves when push button ends, though a PIN
    // enrollee's address came after it.
    wsc_registrar_flush(reg);
    // Starts the second half from an empty list, so that the lengths below count only the
    // addresses added from here on.
    memset(reg->authorized_macs, 0, sizeof reg->authorized_macs);
    ASSERT_EQ(wsc_registrar_button_pushed(reg, nullptr), 0);
    const Bytes late = mac_of(9), late_uuid = uuid_of(9);
    ASSERT_EQ(wsc_registrar_add_pin(reg, late.data(), late_uuid.data(), pin.data(), pin.size(), 0),
              0);
    // Twelve bytes are the broadcast address from the button and the PIN enrollee's own.
    EXPECT_EQ(beacon_attrs().authorized_macs_len, 12);
    advance(121);
    // Adding the PIN set reg->pbc to 0 but left the push-button timer running, so its timeout
    // still arrives and takes the broadcast address out.
    EXPECT_EQ(count(WSC_EV_PBC_TIMEOUT), 1u);
    attrs = beacon_attrs();
    EXPECT_EQ(attrs.authorized_macs_len, 6);
    EXPECT_EQ(to_hex(attrs.authorized_macs, 6), "020000000009");
}

TEST_F(Registrar, AnnouncedElements) {
    // These settings precede start so that the elements built by the button press include them.
    config.dual_band = 1;
    config.static_wep_only = 1;
    wps->ap_setup_locked = 1;
    WscRegistrar* reg = start();
    ASSERT_EQ(wsc_registrar_button_pushed(reg, nullptr), 0);
    WscAttrs attrs = beacon_attrs();
    // The UUID is in this Beacon because the registrar is selected, uses push button and is dual
    // band.
    ASSERT_TRUE(attrs.selected_registrar && attrs.dev_password_id && attrs.sel_reg_config_methods &&
                attrs.ap_setup_locked && attrs.uuid_e && attrs.rf_bands && attrs.version2);
    EXPECT_EQ(wsc_get_be16(attrs.dev_password_id), DEV_PW_PUSHBUTTON);
    EXPECT_EQ(wsc_get_be16(attrs.sel_reg_config_methods), 0x2388) << "with push button";
    // The button was pressed without an address, so any enrollee is authorised through the
    // broadcast address.
    EXPECT_EQ(to_hex(attrs.authorized_macs, attrs.authorized_macs_len), "ffffffffffff");
    // The static-WEP element is appended after the encapsulated attributes, which makes it the
    // last seven bytes.
    EXPECT_EQ(to_hex(Bytes(beacon.end() - 7, beacon.end())), "dd050050f20500");

    attrs = probe_resp_attrs();
    ASSERT_TRUE(attrs.response_type && attrs.uuid_e && attrs.dev_name && attrs.config_methods);
    EXPECT_EQ(*attrs.response_type, WSC_RESP_AP);
    // The same context value of 0x2388 gave the full selected-registrar methods above; here the
    // push-button bits are masked out even though push button is active.
    EXPECT_EQ(wsc_get_be16(attrs.config_methods), 0x2108) << "without push button";
    EXPECT_EQ(std::string(attrs.dev_name, attrs.dev_name + attrs.dev_name_len), "AP");

    // Setup locked for learning only is not announced as locked.
    wps->ap_setup_locked = 2;
    wps->ap = 0;
    // The fields were changed directly, so the elements must be rebuilt by hand before they show
    // it.
    wsc_registrar_update_ie(reg);
    EXPECT_FALSE(beacon_attrs().ap_setup_locked);
    EXPECT_EQ(*probe_resp_attrs().response_type, WSC_REQ_REGISTRAR);
}

TEST_F(Registrar, CancelEndsButtonOrPin) {
    WscRegistrar* reg = start();
    // With neither push button nor a PIN selection active there is nothing to end, and the result
    // is 0.
    EXPECT_EQ(wsc_registrar_cancel(reg), 0);
    ASSERT_EQ(wsc_registrar_button_pushed(reg, nullptr), 0);
    EXPECT_EQ(wsc_registrar_cancel(reg), 1);
    // Cancelling reports the same event as a real timeout, so the later check needs the count to
    // stay at one.
    EXPECT_EQ(count(WSC_EV_PBC_TIMEOUT), 1u);
    // Goes well past the 120-second timer, so a timer left behind would have fired and raised the
    // count.
    advance(200);
    EXPECT_EQ(count(WSC_EV_PBC_TIMEOUT), 1u) << "its timer went with it";

    const Bytes pin = {'1', '2', '3', '4'};
    ASSERT_EQ(wsc_registrar_add_pin(reg, nullptr, nullptr, pin.data(), pin.size(), 0), 0);
    EXPECT_EQ(wsc_registrar_cancel(reg), 1);
    EXPECT_TRUE(reg->pins.empty()) << "the wildcard PIN is dropped";
    EXPECT_EQ(reg->selected_registrar, 0);
}

TEST_F(Registrar, EnrolleesSeenAndDevicesKnown) {
    struct Seen {
        std::string name;
        uint16_t id;
    };
    // Static storage lets the captureless callback reach the list. It survives the test body, so
    // it is cleared before use.
    static std::vector<Seen> seen;
    seen.clear();
    config.enrollee_seen_cb = [](void*, const uint8_t*, const uint8_t*, const uint8_t*, uint16_t,
                                 uint16_t id, uint8_t, const char* name) {
        seen.push_back({name ? name : "(none)", id});
    };
    WscRegistrar* reg = start();
    probe(reg, 1, 0xA1, DEV_PW_DEFAULT);
    probe(reg, 2, 0xA2, DEV_PW_PUSHBUTTON, 1); // a P2P wildcard request: not reported
    ASSERT_EQ(seen.size(), 1u);
    // The callback gets the name as it was sent, newline included; only wsc_registrar_get_info
    // replaces control bytes.
    EXPECT_EQ(seen[0].name, "ph\n");
    EXPECT_EQ(seen[0].id, DEV_PW_DEFAULT);

    WscDeviceData dev{};
    // The embedded newline tries to add a second wpsUuid line to the text output.
    dev.device_name = strdup("Printer\nwpsUuid=forged");
    dev.manufacturer = strdup("Maker");
    const Bytes type = hex("0003 0050F204 0001");
    memcpy(dev.pri_dev_type, type.data(), 8);
    const Bytes mac = mac_of(7), uuid = uuid_of(0x11);
    ASSERT_EQ(wsc_registrar_device_store(reg, mac.data(), &dev, uuid.data()), 0);
    free(dev.manufacturer);
    dev.manufacturer = strdup("Other");
    // The address is already known, so this updates the same record: the text below shows "Other"
    // instead of "Maker".
    ASSERT_EQ(wsc_registrar_device_store(reg, mac.data(), &dev, uuid.data()), 0);
    // Freeing the source before the record is read shows that the registrar keeps its own copies
    // of the texts.
    wsc_device_data_free(&dev);
    char text[400];
    const int length = wsc_registrar_get_info(reg, mac.data(), text, sizeof text);
    // The newline has become "_", which keeps the forged field inside the device name. Texts that
    // were null appear as empty values.
    EXPECT_EQ(std::string(text, size_t(length)),
              "wpsUuid=11111111-1111-1111-1111-111111111111\n"
              "wpsPrimaryDeviceType=3-0050F204-1\n"
              "wpsDeviceName=Printer_wpsUuid=forged\n"
              "wpsManufacturer=Other\nwpsModelName=\nwpsModelNumber=\nwpsSerialNumber=\n");
    EXPECT_EQ(wsc_registrar_get_info(reg, mac.data(), text, 50), 0) << "too small";
    const Bytes unknown = mac_of(8);
    EXPECT_EQ(wsc_registrar_get_info(reg, unknown.data(), text, sizeof text), 0);
}

} // namespace

} // namespace wsc_registrar_test
