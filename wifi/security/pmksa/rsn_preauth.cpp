#include "wifi/security/pmksa/rsn_preauth.h"

void rsnpreauth_stop(WpaKeyMachine*) {}

void rsnpreauth_process_candidates(WpaKeyMachine*) {}

void rsnpreauth_clear_candidates(WpaKeyMachine*) {}

int rsnpreauth_status_text(WpaKeyMachine*, char*, size_t, int) {
    return 0;
}
