// The subject parser and the readers of the POP3 server's replies (greeting with its APOP
// timestamp, STAT, LIST, UIDL) on arbitrary text.
#include "services/pop3/mail_subject.h"
#include "services/pop3/pop3_replies.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* line = text.c_str();
    SubjectCommand command = mail_subject_parse(line);
    if (command.printer < 0 || command.printer > 7) __builtin_trap();
    std::string timestamp;
    if (pop3_apop_timestamp(line, &timestamp) && (timestamp.front() != '<' || timestamp.back() != '>'))
        __builtin_trap();
    int a = 0;
    int b = 0;
    pop3_stat_parse(line, &a, &b);
    pop3_list_line(line, &a, &b);
    char uid[72];
    pop3_uidl_line(line, &a, uid, sizeof uid);
    return 0;
}
