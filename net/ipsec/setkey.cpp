// IPsec does not exist yet: nothing is run and the dump stays empty.
#include "net/ipsec/setkey.h"

int call_setkey(char* buffer, size_t size, const char*) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}
