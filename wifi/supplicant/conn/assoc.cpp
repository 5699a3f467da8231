// Association until it lands: nothing connects.
#include "wifi/supplicant/conn/assoc.h"

void supp_associate(SuppIface*, BssEntry*, NetworkBlock*) {}

void supp_deauthenticate(SuppIface*, uint16_t) {}

void supp_auth_timeout_cancel(SuppIface*) {}

void supp_connect_work_done(SuppIface*) {}
