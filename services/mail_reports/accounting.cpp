/*
 * Mails job histories and page counts once enough hours, jobs or pages have gone by. The task
 * notes at its start which mails are enabled, then loops: it waits, reads the thresholds afresh
 * from the parameter block, and calls the two mail functions for what is due. Those return 1 or 0,
 * and the task moves its time and count baselines only on 1, so a failed mail is due again at the
 * next check. The baselines are locals of the task and start anew with it.
 */
#include "services/mail_reports/accounting.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/texts.h"
#include "core/ticks.h"
#include "printer/job/job_history.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "services/mail/mail_context.h"
#include "services/mail/mail_pagecounter.h"
#include "services/smtp/smtp_send.h"
#include "snmp/bridge/printer_tables.h"
#include "snmp/mib/printer_values.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int32_t CHECK_TICKS = 1000;
constexpr Tick TICKS_PER_HOUR = 360000;
constexpr size_t HISTORY_SIZE = 32000;
constexpr size_t PAGES_SIZE = 2048;
constexpr int RECIPIENTS = 2;

namespace text_id {
constexpr int JOB_HISTORY = 285;
constexpr int PAGE_COUNTER = 289;
} // namespace text_id

struct Recipient {
    const char* address;
    bool on;
    bool history;
    uint16_t history_hours;
    uint16_t history_jobs;
};

// Reads the parameters anew at each call; r 0 selects the first set, other values the second.
// address points into the parameter block, so the mail functions copy it before they send. An
// empty address turns everything off, and so does history with neither hours nor jobs set, as
// nothing could make it due.
Recipient recipient_settings(int r) {
    const ParamBlock& block = param_block;
    Recipient settings;
    settings.address = r == 0 ? block.nf_mail_addr1 : block.nf_mail_addr2;
    settings.on = (r == 0 ? block.nf_mail_pr1 : block.nf_mail_pr2) && *settings.address;
    settings.history = settings.on && (r == 0 ? block.nf_mAccHist1 : block.nf_mAccHist2);
    settings.history_hours = r == 0 ? block.nf_mAccHistTime1 : block.nf_mAccHistTime2;
    settings.history_jobs = r == 0 ? block.nf_mAccHistCnt1 : block.nf_mAccHistCnt2;
    if (settings.history_hours == 0 && settings.history_jobs == 0) settings.history = false;
    return settings;
}

struct PageSettings {
    bool on;
    uint16_t hours;
    uint16_t pages;
    uint16_t index;
};

PageSettings page_settings(int r, int port) {
    const NotifyParams& group = param_block.nf[port];
    PageSettings settings;
    settings.on = r == 0 ? group.mAccPCnt1 : group.mAccPCnt2;
    settings.hours = r == 0 ? group.mAccPCntTime1 : group.mAccPCntTime2;
    settings.pages = r == 0 ? group.mAccPCntCnt1 : group.mAccPCntCnt2;
    settings.index = r == 0 ? group.mAccPCntIdx1 : group.mAccPCntIdx2;
    if (settings.hours == 0 && settings.pages == 0) settings.on = false;
    return settings;
}

bool qamp_port(int port) {
    PeripheralIO* printer = port_active(port);
    return printer && printer->qamp_capable();
}

// A QAMP port is read through the recipient's counter index, other ports through the printer's
// page count. Use pages only when the result is true.
bool read_pages(int r, int port, int32_t* pages) {
    if (qamp_port(port)) return qamp_counter_read(port, page_settings(r, port).index, pages);
    return printer_page_count(port, pages);
}

// 0 hours means no time limit. The limit must be exceeded: with 2 hours, 720000 ticks are not
// enough and 720001 are.
bool hours_passed(Tick since, uint16_t hours) {
    return hours != 0 && ticks_now() - since > Tick(hours) * TICKS_PER_HOUR;
}

struct PortAccount {
    bool enabled = false;
    Tick last_mail = 0;
    // Starts at 0, not at the printer's present count, so a printer already past the page
    // threshold gets its first mail at the first check that can read it.
    int32_t reported = 0;
};

struct Account {
    bool history = false;
    Tick last_history = 0;
    PortAccount ports[PORT_SLOTS];
};

} // namespace

int accounting_jobs_mail(int recipient) {
    std::unique_ptr<char[]> body(new (std::nothrow) char[HISTORY_SIZE]);
    if (!body) return 0;
    int32_t last_id = 0;
    JobHistoryRows listed;
    int length = job_history_unmarked(body.get(), HISTORY_SIZE, &last_id, recipient, &listed);
    char subject[256];
    snprintf(subject, sizeof subject, "%s:%s jobs:%d Rcpt:%d lastId:%d",
             text_by_id(text_id::JOB_HISTORY), product.default_name, listed.count, recipient,
             int(last_id));
    char attachment[2 * MAIL_TEXT_SIZE];
    snprintf(attachment, sizeof attachment, "jobhistory_%s_%d_jobs_%d_lastId_%d.txt",
             product.default_name, recipient, listed.count, int(last_id));
    std::string address = recipient_settings(recipient).address;
    if (!smtp_send(&mail_context, address.c_str(), subject, body.get(), size_t(length),
                   attachment))
        return 0;
    // Marks the rows collected for this text, and only after the send succeeded; marked earlier,
    // they would be missing from the next try after a failure.
    job_history_mark(recipient, listed);
    return 1;
}

int accounting_pages_mail(int recipient, int port, int32_t pages) {
    // Reports success without a mail, so that the task moves its baselines and the port is not due
    // again at every check.
    if (qamp_port(port)) return 1;
    std::unique_ptr<char[]> body(new (std::nothrow) char[PAGES_SIZE]);
    if (!body) return 0;
    int length = mail_pagecounter_text(body.get(), PAGES_SIZE, port);
    char subject[512];
    snprintf(subject, sizeof subject, "%s %s@%s pages:%d", text_by_id(text_id::PAGE_COUNTER),
             port_model(port).c_str(), param_block.sys_name, int(pages));
    std::string address = recipient_settings(recipient).address;
    return smtp_send(&mail_context, address.c_str(), subject, body.get(), size_t(length));
}

void Accounting(intptr_t, intptr_t) {
    Account accounts[RECIPIENTS];
    bool any = false;
    Tick start = ticks_now();
    for (int r = 0; r < RECIPIENTS; ++r) {
        Recipient settings = recipient_settings(r);
        accounts[r].history = settings.history;
        accounts[r].last_history = start;
        for (int port = 0; port < port_count(); ++port) {
            PortAccount& account = accounts[r].ports[port];
            // A mail switched on later stays unseen until the task is started again.
            account.enabled = settings.on && page_settings(r, port).on;
            account.last_mail = start;
            any = any || account.enabled;
        }
        any = any || settings.history;
    }
    if (!any) task_exit();

    for (;;) {
        task_wait(EV_MAIL, CHECK_TICKS);
        for (int r = 0; r < RECIPIENTS; ++r) {
            Account& account = accounts[r];
            Recipient settings = recipient_settings(r);
            // The send is the last operand, so it runs only when the hours or the job count make
            // the mail due.
            if (account.history &&
                (hours_passed(account.last_history, settings.history_hours) ||
                 (settings.history_jobs != 0 &&
                  job_accounting_pending[r] >= int32_t(settings.history_jobs))) &&
                accounting_jobs_mail(r))
                account.last_history = ticks_now();
            for (int port = 0; port < port_count(); ++port) {
                PortAccount& pages = account.ports[port];
                // A port with PRT_NO_SELECT set keeps its baselines, so a mail that came due
                // meanwhile goes at the first check after the bit clears.
                if (!pages.enabled || (port_status_word(port) & PRT_NO_SELECT)) continue;
                int32_t count = 0;
                if (!read_pages(r, port, &count)) continue;
                PageSettings wanted = page_settings(r, port);
                bool due = hours_passed(pages.last_mail, wanted.hours) ||
                           (wanted.pages != 0 && count - pages.reported >= int32_t(wanted.pages));
                if (due && accounting_pages_mail(r, port, count)) {
                    pages.last_mail = ticks_now();
                    // count was read before the send, so pages printed during it count towards the
                    // next mail. Both baselines move, whichever limit was reached.
                    pages.reported = count;
                }
            }
        }
    }
}
