// The responder does not exist yet: the section stays empty.
#include "services/bonjour/bonjour_status.h"

int bonjour_status_section(char* buffer, size_t size, int) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}
