// Until the mail client is built there is no state: the section is empty.
#include "services/mail/mail_status.h"

int mail_status_section(char* buffer, size_t size, int) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}
