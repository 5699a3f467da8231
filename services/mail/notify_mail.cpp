/*
 * Writes a notification's recipient and subject to standard error.
 */
#include "services/mail/notify_mail.h"

#include <cstdio>

void notify_mail_send(const NotifyMail& mail) {
    fprintf(stderr, "ippn: mail to %s: %s\n", mail.recipient, mail.subject);
}
