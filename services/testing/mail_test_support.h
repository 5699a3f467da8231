// Test support for the mail senders: the services' fixture with the mail context fresh, the
// resolver in place, and the SMTP peer as the server every mail goes to.
#pragma once

#include "core/params.h"
#include "net/dns/host_resolve.h"
#include "services/mail/mail_context.h"
#include "services/testing/service_test_support.h"
#include "services/testing/smtp_test_peer.h"

namespace service_test {

class MailTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        mail_ctx_init(&mail_context);
        ParamsHooks hooks;
        hooks.host_resolve = host_resolve;
        params_hooks_set(hooks);
        param_block.nf_smtp_srv.name = "127.0.0.1";
        param_block.nf_smtp_port = uint16_t(peer.port());
        param_block.nf_smtp_sndr = "printer@lab.example";
    }
    void TearDown() override {
        params_hooks_set({});
        ServiceTest::TearDown();
    }

    SmtpPeer peer;
};

} // namespace service_test
