// The task "EMail": it polls the device's POP3 mailbox at the configured interval (and at
// once on EV_MAIL), and restarts the device after a poll whose parameter mail stored
// settings.
#pragma once

#include "services/mail/mail_context.h"

#include <cstdint>

// Allocates the list of mails and creates the task "EMail". 1 when the task exists; 0 when
// the list cannot be allocated (POP3 error MAIL_MEMORY_FAULT) or the task not created.
int mail_task_start(MailContext* context);

// The start-up hook of the network start-up: mail_task_start with the one context.
void mail_start();

// Body of the task "EMail" (argument: the context): the first poll after 2000 ticks, then
// every nf_pop3_poll minutes.
void mail_task(intptr_t context, intptr_t unused);
