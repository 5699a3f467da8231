// The mail commands: what a command does right after its mail's header (answers with a
// page, a listing, the job history, a page counter or the help text; a print job or stream
// channel for the content; the clean-mailqueue flag), and the final reply once the mail has
// been read.
#pragma once

#include "services/mail/mail_context.h"
#include "services/mail_body/mail_content.h"

#include <cstddef>

// Size of the block an answer is built in.
constexpr size_t MAIL_ANSWER_SIZE = 32000;

// Parses the subject (context->subject) into the record and executes its command.
void mail_command_execute(MailContext* context, MailRecord* record, MailContent& content);

// The final reply: the password reply for a protected command without its password line,
// else, while the acknowledge flag is set, the update result, the size message or whether
// the mail was processed. complete: the mail was read to its end.
void mail_command_finish(MailContext* context, MailRecord* record, const MailContent& content,
                         bool complete);

// Sends "Re: <subject>" to the mail's From address with the body (a NUL-terminated text),
// as an attachment when a name is given. 1 when the server took it.
int mail_reply(MailContext* context, const char* body, size_t length,
               const char* attachment = nullptr);

// The answer to a subject that names no command.
extern const char MAIL_HELP_TEXT[];
