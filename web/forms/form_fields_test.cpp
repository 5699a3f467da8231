#include "web/forms/form_fields.h"

#include "web/forms/configure.h"
#include "web/forms/testing/form_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using form_test::FormTest;

using form_test::has;

const std::string RESTARTING = "<H1>Print server is restarting.</H1>";
const std::string INVALID = "<H3>At least one of the parameters is invalid:</H3>";

TEST_F(FormTest, AnAddressKeptWithoutRestartShowsThePageAgain) {
    std::string answer = submit("page=39&ip_addr=10.0.0.5&S_K_P=on");
    EXPECT_EQ(request.action, ACTION_NONE);
    // The page shows the address in effect, which the stored one replaces at the restart.
    EXPECT_TRUE(has(answer, "<INPUT NAME=\"ip_addr\" VALUE=\"192.000.002.010\"")) << answer;
    EXPECT_TRUE(has(answer, "(assigned via HTTP)")) << answer;
    EXPECT_EQ(stored("ip_addr"), "10.0.0.5");
    EXPECT_EQ(stored("ip_set_by"), "12");
    EXPECT_FALSE(has(answer, "invalid"));

    // The same address again stores nothing, so nobody claims to have set it.
    ASSERT_EQ(params_set("ip_set_by", "3"), PARAMS_STORED);
    submit("page=39&ip_addr=10.0.0.5&S_K_P=on");
    EXPECT_EQ(param_block.ip_set_by, 3);
}

TEST_F(FormTest, APlainSaveRestartsAndRefreshesToTheFormsPage) {
    std::string answer = submit("sys_name=PS-2&sys_location=Lab+3&page=39");
    EXPECT_EQ(request.action, ACTION_RESTART);
    EXPECT_TRUE(has(answer, RESTARTING));
    EXPECT_TRUE(has(answer, "url=http://192.0.2.10:80/config/tcp_en.html\"")) << answer;
    EXPECT_EQ(stored("sys_name"), "PS-2");
    EXPECT_EQ(stored("sys_location"), "Lab 3");

    // "page" and "next" name HTML pages only; others leave no refresh and show no action.
    answer = submit("sys_contact=x&page=112");
    EXPECT_FALSE(has(answer, "Refresh")) << answer;
    answer = submit("next=105&S_S_P=Continue");
    EXPECT_EQ(request.action, ACTION_NONE);
    EXPECT_TRUE(has(answer, "404")) << answer;
    answer = submit("next=104&S_S_P=Continue");
    EXPECT_TRUE(has(answer, "NAME=\"parameters\"")) << answer;

    // An empty form.
    answer = submit("");
    EXPECT_TRUE(has(answer, "<H1>Invalid password!</H1>"));
    EXPECT_EQ(request.action, ACTION_NONE);
}

TEST_F(FormTest, RefusedFieldsAreNamedAndTheAcceptedOnesStored) {
    const std::string long_name(65, 'n');
    std::string answer =
        submit("sys_name=" + long_name + "&sys_location=<b>Lab</b>&tp_port=70000&page=39");
    EXPECT_TRUE(has(answer, INVALID + "\n<P>sys_name, tp_port</P>\n" + RESTARTING)) << answer;
    EXPECT_EQ(request.action, ACTION_RESTART);
    EXPECT_EQ(stored("sys_name"), "<none>");
    EXPECT_EQ(stored("tp_port"), "<none>");
    EXPECT_EQ(stored("sys_location"), "<b>Lab</b>");

    // Unchanged values, stars for a stored secret, hidden and unknown names are no refusal.
    ASSERT_EQ(params_set("passwd", "s3cret"), PARAMS_STORED);
    answer = submit("passwd=*****&sys_location=<b>Lab</b>&http_port=8080&x=1&ip1_sender=10.1.1.1");
    EXPECT_FALSE(has(answer, "invalid")) << answer;
    EXPECT_STREQ(param_block.passwd, "s3cret");
    EXPECT_EQ(stored("ip1_sender"), "10.1.1.1");
    EXPECT_EQ(param_block.http_port, 80);

    // A refused field's name is outside text: it is written escaped, also on a kept page.
    answer = submit("page=65&dns_primary=1.2.3&<i>=1&language=xx&S_K_P=on");
    EXPECT_TRUE(has(answer, "<P>dns_primary, language</P>")) << answer;
    EXPECT_TRUE(has(answer, "NAME=\"dns_domain\"")) << answer;
    EXPECT_EQ(stored("language"), "<none>");
}

TEST_F(FormTest, LanguageIsTakenOnlyAsOneOfTheTenCodes) {
    std::string answer = submit("language=de&page=35");
    EXPECT_EQ(stored("language"), "de");
    EXPECT_TRUE(has(answer, "Der Printserver startet neu.") ||
                has(answer, "config/general_de.html"))
        << answer;
    EXPECT_STREQ(request.language, "de");
    for (const char* code : {"xx", "d", "deu", "DE"}) {
        submit(std::string("language=") + code + "&page=35");
        EXPECT_EQ(stored("language"), "de") << code;
    }
}

TEST_F(FormTest, QueryValuesAreDecoded) {
    struct {
        const char* sent;
        const char* stored;
    } cases[] = {
        // A character that is no hex digit counts 0 ("%3G" is "0").
        {"%41%42", "AB"}, {"%4a%4A", "JJ"}, {"%3G", "0"}, {"a+b%2Bc", "a b+c"}, {"x%4", "x"},
    };
    for (const auto& test : cases) {
        submit(std::string("sys_contact=") + test.sent + "&page=39");
        EXPECT_EQ(stored("sys_contact"), test.stored) << test.sent;
    }
}

// Seven long fields of 205 characters each after "sys_name=PS-n".
std::string long_fields(char name) {
    std::string query = std::string("sys_name=PS-") + name;
    for (int n = 1; n <= 7; ++n)
        query += "&lp" + std::to_string(n) + "_job_start=" + std::string(190, char('a' + n));
    return query;
}

TEST_F(FormTest, AFieldTheQueryLimitCutsIsNotStoredButNamed) {
    // sys_location begins inside the query area and ends beyond it.
    std::string shown = submit(long_fields('7') + "&sys_location=" + std::string(300, 'l'));
    EXPECT_STREQ(request.query_cut, "sys_location");
    EXPECT_TRUE(has(shown, "<P>sys_location</P>")) << shown;
    EXPECT_EQ(stored("sys_name"), "PS-7");
    EXPECT_EQ(stored("lp7_job_start"), std::string(190, 'h'));
    EXPECT_EQ(stored("sys_location"), "<none>");

    // A limit right between two fields cuts the next one.
    std::string exact = long_fields('8') + "&lp8_job_start=";
    exact += std::string(1535 - exact.size(), 'e');
    shown = submit(exact + "&sys_location=far");
    EXPECT_STREQ(request.query_cut, "sys_location");
    EXPECT_EQ(stored("lp8_job_start").size(), 1535 - long_fields('8').size() - 15);
    EXPECT_EQ(stored("sys_location"), "<none>");
    EXPECT_TRUE(has(shown, "<P>sys_location</P>")) << shown;
}

TEST_F(FormTest, NotificationMasksAndListsCollectUntilTheirEnd) {
    submit("nf1_trap_mask_begin=on&nf1_trap_mask1=1&nf1_trap_mask1=4&nf1_trap_mask_end=on&page=39");
    EXPECT_EQ(stored("nf1_trap_mask1"), "5");
    EXPECT_EQ(param_block.nf[0].trap_mask1, 5);
    EXPECT_EQ(param_block.nf[0].trap_mask2, 0);

    // Boxes without the begin field add to the stored mask.
    submit("nf1_trap_mask2=8&nf1_trap_mask_end=on&page=39");
    EXPECT_EQ(stored("nf1_trap_mask2"), "8");
    EXPECT_EQ(param_block.nf[0].trap_mask1, 5);

    // A group whose end never comes changes nothing, not even the block in use.
    submit("nf2_mailing_begin=on&nf2_mail_mask1=16&nf1_trap_mask_begin=on&page=39");
    EXPECT_EQ(param_block.nf[1].mail_mask1, 0);
    EXPECT_EQ(param_block.nf[0].trap_mask1, 5);
    EXPECT_EQ(stored("nf2_mail_mask1"), "<none>");

    submit("nf3_mail_list_begin=on&nf3_mail_list1=a%40b.example&nf3_mail_list1=c%40d.example"
           "&nf3_mail_list2=e%40f.example&nf3_mail_list_end=on&nf9_trap_mask1=3&page=39");
    EXPECT_EQ(stored("nf3_mail_list1"), "a@b.example,c@d.example,");
    EXPECT_EQ(stored("nf3_mail_list2"), "e@f.example,");
}

TEST_F(FormTest, WepKeysFollowTheKeyMode) {
    params_wifi_visibility(WIFI_STATE_ACTIVE);
    struct {
        int mode;
        const char* sent;
        const char* kept; // the key afterwards
        bool refused;
    } cases[] = {
        {2, "0123456789", "0x0123456789", false},
        {1, "0123456789", "0x0123456789", true}, // a wrong form keeps the key
        {1, "abcde", "abcde", false},
        {3, "abcdefghijklm", "abcdefghijklm", false},
        {4, "0123456789abcdef0123456789", "0x0123456789abcdef0123456789", false},
        {4, "0123456789abcdef012345678z", "0x0123456789abcdef0123456789", true},
        {2, "*****", "0x0123456789abcdef0123456789", false}, // stars keep the key
        {2, "", "", false},                                  // an empty value clears it
    };
    for (const auto& test : cases) {
        std::string answer = submit("wvlan_keymod=" + std::to_string(test.mode) +
                                    "&wifi_wepkey1=" + test.sent + "&page=39");
        EXPECT_STREQ(param_block.wifi_wepkey1, test.kept) << test.mode << " " << test.sent;
        EXPECT_EQ(has(answer, "<P>wifi_wepkey1</P>"), test.refused) << test.sent;
    }
}

TEST_F(FormTest, IpsecGroupsCollectTheirTextsAndSetDefaults) {
    for (const char* row : {"_services", "_modes", "_pfs_group", "_auth_algo_ph2"})
        param_unhide(row);
    submit("iserv_tmpl1_begin=on&iserv_tmpl1_services=ftp&iserv_tmpl1_services=lpd"
           "&iserv_tmpl1_end=on&iserv_tmpl2_services=x&iserv_tmpl2_end=on&iserv_tmpl7_end=on"
           "&page=39");
    EXPECT_EQ(stored("iserv_tmpl1_services"), "ftp,lpd,");
    EXPECT_EQ(stored("iserv_tmpl2_services"), "<none>"); // an end without its begin

    // A key-exchange set without a name falls back to its defaults.
    submit("ipsec_key_exchange2_begin=on&ipsec_key_exchange2_modes=aggressive"
           "&ipsec_key_exchange2_end=on&page=39");
    EXPECT_EQ(stored("ipsec_key_exchange2_modes"), "main");
    EXPECT_EQ(stored("ipsec_key_exchange2_pfs_group"), "<none>"); // "1" is its value already
    EXPECT_STREQ(param_block.ipsec_key_exchange[1].auth_algo_ph2, "hmac_sha1");
    submit("ipsec_key_exchange1_begin=on&ipsec_key_exchange1_auth_algo_ph2=hmac_md5"
           "&ipsec_key_exchange1_end=on&page=39");
    EXPECT_EQ(stored("ipsec_key_exchange1_auth_algo_ph2"), "hmac_md5,");
}

// Values that would change more than their field are refused and named, whatever the road.
TEST_F(FormTest, LineBreaksAndAPasswordInTheClearAreRefused) {
    struct {
        const char* query;
        const char* key;
        const char* refused;
    } cases[] = {
        {"sys_location=Room+42%0D%0Apasswd+%3D+mallory&page=39", "sys_location", "sys_location"},
        {"sys_contact=a%0Ab&page=39", "sys_contact", "sys_contact"},
        {"sys_name=tab%09here&page=39", "sys_name", "sys_name"},
        {"sys_name=nul%00x&page=39", "sys_name", nullptr}, // the value ends at the NUL
        {"passwd=mallory&page=39", "passwd", "passwd"},    // plain HTTP and GET
    };
    for (const auto& c : cases) {
        std::string answer = submit(c.query);
        if (c.refused) {
            EXPECT_TRUE(has(answer, INVALID + "\n<P>" + c.refused + "</P>")) << c.query;
        } else {
            EXPECT_FALSE(has(answer, "invalid")) << c.query;
        }
        EXPECT_EQ(stored(c.key).find_first_of("\r\n\t"), std::string::npos) << c.query;
        if (c.refused) {
            EXPECT_EQ(stored(c.key), "<none>") << c.query;
        }
    }
    EXPECT_STREQ(param_block.passwd, "");
}

TEST_F(FormTest, AFormFromAnotherSiteChangesNothing) {
    reset_request();
    snprintf(request.origin, sizeof request.origin, " http://evil.example");
    const std::string query = "sys_name=evil&page=39";
    web_request_set_query(&request, query.data(), query.size());
    std::string shown = answer(configure_submit(request));
    EXPECT_EQ(shown.compare(0, 22, "HTTP/1.1 403 Forbidden"), 0) << shown;
    EXPECT_EQ(request.action, ACTION_NONE);
    EXPECT_EQ(stored("sys_name"), "<none>");
}

} // namespace
