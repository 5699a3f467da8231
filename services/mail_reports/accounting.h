// Accounting mails: the job history after a number of hours or jobs, and each printer's
// page counter after a number of hours or pages, to the recipients whose mails are on. The
// task "Accounting" checks every 1000 ticks (at once on EV_MAIL, which job_end posts when a
// recipient's job count is reached). A mail counts only once the server took it: until
// then its jobs stay unreported and its times and counts unchanged, so the next check
// tries again.
#pragma once

#include <cstdint>

constexpr int ACCOUNTING_STACK = 1024;

// Body of the task "Accounting"; ends at once when no accounting mail is enabled.
void Accounting(intptr_t unused1, intptr_t unused2);

// The job-history mail of recipient 0 or 1: its jobs not yet reported, as a base64
// attachment. 1 when the server took it (the jobs are then marked as reported), else 0.
int accounting_jobs_mail(int recipient);

// The page-counter mail of recipient 0 or 1 for a port. 1 when the server took it or none
// is needed (a QAMP-capable port), else 0.
int accounting_pages_mail(int recipient, int port, int32_t pages);
