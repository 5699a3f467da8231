/*
 * Checks the certificate work object through its life: the field table, the storing of values, the
 * validation before a generation and the states that decide whether the object may be freed. The
 * object and the state are shared by the whole process, so the fixture empties the store and makes
 * a new object before a test and releases it afterwards. No certificate is generated here; the
 * tests set the generation state directly where they need one that validation doesn't produce.
 */
#include "net/tls/cert_store.h"

#include "net/tls/cert_internal.h"
#include "net/tls/cert_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CertWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        cert_test::reset_store();
        object = cert_work_create();
        // A fatal failure in SetUp keeps the test body from running, so the tests use the pointer
        // without checking it.
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        // A test may end in the validated or running state, in which cert_work_free does nothing;
        // going back to idle first makes the release take effect.
        cert_gen_state_set(CERT_GEN_IDLE);
        cert_work_free();
    }

    // The assertion ends only this helper, not the calling test, which goes on with the slot
    // unset.
    void set(int slot, const char* value) {
        ASSERT_EQ(cert_field_set(object, slot, value, -1, 0, nullptr, false), 1) << slot;
    }

    // Sets exactly the slots flagged as required. The dates stay unset, which is enough for a
    // request but not for a self-signed certificate.
    void set_required() {
        set(CERT_CN, "printer");
        set(CERT_O, "Company");
        set(CERT_L, "Town");
        set(CERT_C, "DE");
    }

    // Dangles once cert_work_free has released the object, so a test that frees it must store the
    // new object here before calling set() again.
    CertWork* object = nullptr;
};

TEST_F(CertWorkTest, OnlyOneObjectExists) {
    EXPECT_EQ(cert_work_create(), nullptr);
    EXPECT_EQ(cert_work(), object);
    EXPECT_EQ(cert_key_bits(), 2048);
    EXPECT_EQ(cert_text_buffer(), object->pem);
}

TEST_F(CertWorkTest, FieldTableHasLabelsKeysAndRequiredFlags) {
    EXPECT_STREQ(cert_field_label(CERT_CN), "Common name");
    EXPECT_STREQ(cert_field_key(CERT_EMAIL), "cert_email");
    // Slot 22 + 1 = 23 holds the issuer's organization and has a label too.
    EXPECT_STREQ(cert_field_label(CERT_ISSUER_OFFSET + CERT_O), "Organization name");
    EXPECT_STREQ(cert_field_label(CERT_START_YEAR), "");
    int required = 0;
    // Collecting the flags as bits shows a wrongly flagged slot as well as a missing one; the 31
    // slots fit bits 0 to 30.
    for (int slot = 0; slot < CERT_SLOTS; ++slot)
        if (cert_field_flags(slot) & CERT_FIELD_REQUIRED) required |= 1 << slot;
    EXPECT_EQ(required, (1 << CERT_CN) | (1 << CERT_O) | (1 << CERT_L) | (1 << CERT_C));
    EXPECT_EQ(cert_field_flags(CERT_C) & CERT_FIELD_LENGTH_MASK, 2);
    EXPECT_STREQ(cert_field_label(99), "");
}

TEST_F(CertWorkTest, ValuesTakePrefixesAndAppendWithTheSlotsSeparator) {
    EXPECT_STREQ(cert_field_value(CERT_CN), "");
    // Length 7 cuts "printer.example" after "printer", so the value can come from text that has no
    // zero byte at its end.
    ASSERT_EQ(cert_field_set(object, CERT_CN, "printer.example", 7, 0, nullptr, false), 1);
    EXPECT_STREQ(cert_field_value(CERT_CN), "printer");

    ASSERT_EQ(cert_field_set(object, CERT_SAN, "a", -1, 0, "DNS:", false), 1);
    // The separator goes before the prefix, so "," and " IP:" together give ", IP:".
    ASSERT_EQ(cert_field_set(object, CERT_SAN, "192.0.2.1", -1, 0, " IP:", true), 1);
    EXPECT_STREQ(cert_obj_field(object, CERT_SAN), "DNS:a, IP:192.0.2.1");

    ASSERT_EQ(cert_field_set(object, CERT_DC, "example", -1, 0, nullptr, false), 1);
    ASSERT_EQ(cert_field_set(object, CERT_DC, "com", -1, 0, nullptr, true), 1);
    EXPECT_STREQ(cert_obj_field(object, CERT_DC), "example/com");

    ASSERT_EQ(cert_field_set(object, CERT_CN, "issuer", -1, CERT_ISSUER_OFFSET, nullptr, false), 1);
    EXPECT_STREQ(cert_obj_field(object, CERT_ISSUER_OFFSET + CERT_CN), "issuer");
    EXPECT_STREQ(cert_obj_field(object, CERT_CN), "printer");
}

TEST_F(CertWorkTest, RefusedValuesLeaveTheObjectAsItWas) {
    set(CERT_CN, "printer");
    char* end = object->text_end;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cert_field_set(object, 32, "x", -1, 0, nullptr, false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: illegal idx:32\n");
    // The range check applies to the sum: 10 and 22 are fine alone, but 10 + 22 = 32 lies past the
    // last slot, 30.
    EXPECT_EQ(cert_field_set(object, CERT_EMAIL, "x", -1, CERT_ISSUER_OFFSET, nullptr, false), 0);
    EXPECT_EQ(cert_field_set(nullptr, CERT_CN, "x", -1, 0, nullptr, false), 0);

    // With its zero byte this text needs 2363 bytes, one more than even an empty area has.
    std::string big(CERT_TEXT_AREA, 'x');
    EXPECT_EQ(cert_field_set(object, CERT_O, big.c_str(), -1, 0, nullptr, false), 0);
    EXPECT_EQ(object->text_end, end);
    EXPECT_STREQ(cert_obj_field(object, CERT_O), "");
    // The last byte of the area is still usable.
    int left = int(object->text + CERT_TEXT_AREA - object->text_end);
    // "printer" and its zero byte take 8 of the 2362 bytes, so 2354 are left: 2353 characters and
    // their zero byte.
    EXPECT_EQ(cert_field_set(object, CERT_O, big.c_str(), left - 1, 0, nullptr, false), 1);
    // Even an empty value needs a byte for its zero, and none is left.
    EXPECT_EQ(cert_field_set(object, CERT_OU, "", -1, 0, nullptr, false), 0);
}

TEST_F(CertWorkTest, HexValuesAreLowercasePairsInEitherOrder) {
    const uint8_t bytes[] = {0x01, 0xab, 0xff};
    ASSERT_EQ(setHexAttribut(object, CERT_SERIAL, false, bytes, 3, 0), 1);
    EXPECT_STREQ(cert_obj_field(object, CERT_SERIAL), "01:ab:ff");
    ASSERT_EQ(setHexAttribut(object, CERT_SUBJECT_KEY_ID, true, bytes, 3, 0), 1);
    EXPECT_STREQ(cert_obj_field(object, CERT_SUBJECT_KEY_ID), "ff:ab:01");
    testing::internal::CaptureStderr();
    // A count of 0 is refused rather than stored as an empty value.
    EXPECT_EQ(setHexAttribut(object, CERT_SERIAL, false, bytes, 0, 0), 0);
    EXPECT_EQ(setHexAttribut(object, 31, false, bytes, 3, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("setHexAttribut ERROR: illegal idx:31"),
              std::string::npos);
}

TEST_F(CertWorkTest, ValidationNeedsTheRequiredFieldsAndValidDates) {
    struct Case {
        const char* start[3];
        const char* end[3];
        bool valid;
    } cases[] = {
        {{"2024", "2", "29"}, {"2026", "2", "28"}, true},  // leap day
        {{"2023", "2", "29"}, {"2026", "2", "28"}, false}, // not a leap year
        {{"2024", "1", "1"}, {"2100", "2", "29"}, false},  // a century is not
        {{"2000", "02", "29"}, {"2001", "1", "1"}, true},  // unless divisible by 400
        {{"2025", "6", "1"}, {"2025", "6", "1"}, true},    // end equal to start
        {{"2025", "6", "2"}, {"2025", "6", "1"}, false},   // end before start
        {{"1999", "12", "31"}, {"2025", "1", "1"}, false}, // before 2000
        {{"2025", "13", "1"}, {"2026", "1", "1"}, false},
        {{"2025", "4", "31"}, {"2026", "1", "1"}, false},
        {{"2025", "4", "0"}, {"2026", "1", "1"}, false},
        {{"", "", ""}, {"2026", "1", "1"}, false},
    };
    for (const Case& c : cases) {
        // A valid case leaves the state validated, which would keep the old object; idle lets it
        // go, so no case sees the dates of the one before.
        cert_gen_state_set(CERT_GEN_IDLE);
        cert_work_free();
        object = cert_work_create();
        set_required();
        // Year, month and day lie in consecutive slots, 11 to 13 for the start and 14 to 16 for
        // the end.
        for (int i = 0; i < 3; ++i) {
            cert_field_set(object, CERT_START_YEAR + i, c.start[i], -1, 0, nullptr, false);
            cert_field_set(object, CERT_END_YEAR + i, c.end[i], -1, 0, nullptr, false);
        }
        SCOPED_TRACE(std::string(c.start[0]) + "-" + c.start[1] + "-" + c.start[2] + " .. " +
                     c.end[0] + "-" + c.end[1] + "-" + c.end[2]);
        EXPECT_EQ(cert_request_validate(object, false), c.valid ? 1 : 0);
        EXPECT_EQ(cert_gen_state(), c.valid ? CERT_GEN_VALIDATED : CERT_GEN_IDLE);
    }
}

TEST_F(CertWorkTest, ARequestNeedsNoDatesButEveryRequiredField) {
    set(CERT_CN, "printer");
    set(CERT_O, "Company");
    set(CERT_C, "DE");
    // A refused validation doesn't block the next one: adding the missing field is enough.
    EXPECT_EQ(cert_request_validate(object, true), 0); // no locality
    set(CERT_L, "Town");
    EXPECT_EQ(cert_request_validate(object, true), 1);
    EXPECT_TRUE(object->request_mode);
    EXPECT_EQ(cert_gen_fields().values[CERT_L], "Town");
}

TEST_F(CertWorkTest, AValidatedOrRunningGenerationKeepsTheObject) {
    set_required();
    ASSERT_EQ(cert_request_validate(object, true), 1);
    cert_work_free();
    EXPECT_EQ(cert_work(), object);
    // Validated is not yet running, so neither kind is reported.
    EXPECT_EQ(cert_gen_kind(4, 8), 0);

    cert_gen_state_set(CERT_GEN_RUNNING);
    cert_work_free();
    EXPECT_EQ(cert_work(), object);
    EXPECT_EQ(cert_gen_kind(4, 8), 8);
    // A second validation must not start while the first one runs.
    EXPECT_EQ(cert_request_validate(object, false), 0);

    cert_gen_state_set(CERT_GEN_FINISHED);
    cert_work_free();
    EXPECT_EQ(cert_work(), nullptr);
    // Freeing a finished generation's object also takes the state back to idle.
    EXPECT_EQ(cert_gen_state(), CERT_GEN_IDLE);
    EXPECT_EQ(cert_gen_elapsed(10), 0);
    EXPECT_EQ(cert_key_bits(), 0);
    EXPECT_EQ(cert_field_value(CERT_CN), nullptr);
}

TEST_F(CertWorkTest, TheBufferClearsToZero) {
    object->pem[0] = 'x';
    EXPECT_EQ(cert_buffer_clear(object), object->pem);
    EXPECT_EQ(object->pem[0], 0);
    EXPECT_EQ(cert_buffer_clear(nullptr), nullptr);
}

} // namespace
