// The 802.1X authenticator's files share these: the six machines' steps and the frames the
// machines send.
#pragma once

#include "wifi/ap/eapol_auth/eapol_auth.h"

void eapolauth_auth_pae_step(EapolAuthSession* sm);
void eapolauth_be_auth_step(EapolAuthSession* sm);
void eapolauth_reauth_timer_step(EapolAuthSession* sm);
void eapolauth_key_tx_step(EapolAuthSession* sm);
void eapolauth_key_rx_step(EapolAuthSession* sm);
void eapolauth_ctrl_dir_step(EapolAuthSession* sm);

// Sends the EAP server's request (eapReqData), unless the station is to start with
// EAPOL-Start first.
void eapolauth_tx_req(EapolAuthSession* sm);
// Sends a 4-byte EAP-Success (success true) or EAP-Failure with the next identifier.
void eapolauth_tx_canned(EapolAuthSession* sm, bool success);

// The name of an EAP type as the server's registry knows it.
const char* eapolauth_type_name(uint8_t type);
