// Until the responder is built it never runs: no port has a name.
#include "services/bonjour/bonjour.h"

const char* bonjour_instance_name(int) {
    return nullptr;
}
