/*
 * Turns mail codes into localised texts, puts the shared mail context into its start state and
 * gives the uptime in whole seconds.
 */
#include "services/mail/mail_context.h"

#include "core/texts.h"
#include "core/ticks.h"

MailContext mail_context;

namespace {

// Text ids of the codes 0-27.
constexpr int CODE_TEXTS[] = {422, 415, 413, 409, 408, 417, 432, 407, 405, 406,
                              410, 411, 412, 414, 416, 418, 419, 420, 421, 423,
                              424, 425, 426, 427, 428, 429, 430, 431};
constexpr int UNKNOWN_TEXT = 433;

} // namespace

const char* mail_code_text(int code) {
    int count = int(sizeof CODE_TEXTS / sizeof CODE_TEXTS[0]);
    // The code is the index into the table: code 20 gives text 424, while -1 and 28 fall outside
    // 0-27 and give UNKNOWN_TEXT.
    return text_by_id(code >= 0 && code < count ? CODE_TEXTS[code] : UNKNOWN_TEXT);
}

void mail_ctx_init(MailContext* context) {
    // Resets only the server and the holder; the streams and the replies block are left as they
    // are.
    for (MailConnection* connection : {&context->pop3, &context->smtp}) {
        connection->host = HostAddr();
        connection->user_task = -1;
    }
    context->pop3.smtp = false;
    context->smtp.smtp = true;
    context->pop3_side = MailSide();
    context->smtp_side = MailSide();
    context->list.reset();
    context->clean_mailqueue = false;
    context->params_changed = false;
    context->next_poll = 0;
    context->processed.clear();
}

int64_t mail_uptime_seconds() {
    return int64_t(ticks_now()) / TICKS_PER_SECOND;
}
