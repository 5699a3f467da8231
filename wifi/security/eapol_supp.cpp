#include "wifi/security/eapol_supp.h"

void eapolsupp_on_monitor_attach(EapolSuppMachine*) {}
