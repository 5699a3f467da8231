/*
 * Runs the mailbox polling in a task of its own, which polls and sleeps in turn until a poll has
 * changed parameters. The list of mails is allocated before the task is created, because the poll
 * fills it but does not allocate it.
 */
#include "services/pop3/mail_task.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "services/pop3/pop3_poll.h"

#include <new>

namespace {

constexpr int MAIL_TASK_STACK = 1024;
constexpr int32_t FIRST_POLL_TICKS = 2000;
// 6000 ticks a minute are 100 a second, so the first poll comes 20 seconds after the task starts.
constexpr int32_t TICKS_PER_MINUTE = 6000;

} // namespace

int mail_task_start(MailContext* context) {
    context->list.reset(new (std::nothrow) MailList);
    if (!context->list) {
        context->pop3_side.error = MAIL_MEMORY_FAULT;
        return 0;
    }
    int id = task_create(mail_task, MAIL_TASK_STACK, reinterpret_cast<intptr_t>(context), 0,
                         "EMail");
    return id >= 0 ? 1 : 0;
}

void mail_start() {
    mail_task_start(&mail_context);
}

void mail_task(intptr_t argument, intptr_t) {
    auto* context = reinterpret_cast<MailContext*>(argument);
    context->next_poll = mail_uptime_seconds() + FIRST_POLL_TICKS / TICKS_PER_SECOND;
    task_wait(0, FIRST_POLL_TICKS);
    for (;;) {
        pop3_poll(context);
        if (context->params_changed) {
            context->list.reset();
            context->pop3_side.state = MAIL_CLOSED;
            context->smtp_side.state = MAIL_CLOSED;
            shutdown_request(SHUTDOWN_RESTART);
            task_exit();
        }
        // An interval of zero or less counts as one minute, which keeps the loop from polling
        // without a pause.
        int minutes = param_block.nf_pop3_poll > 0 ? param_block.nf_pop3_poll : 1;
        context->next_poll = mail_uptime_seconds() + int64_t(minutes) * 60;
        task_wait(EV_MAIL, minutes * TICKS_PER_MINUTE);
    }
}
