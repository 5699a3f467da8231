// Wi-Fi Direct plugs into the rooms below it: the supplicant core's Wi-Fi Direct hooks
// (wifi/supplicant/p2p_hooks.h), the access point's group-owner hooks (wifi/ap/ap_p2p_hooks.h)
// and the Wi-Fi Direct command words of the per-interface dispatcher (commands/).
#pragma once

// Registers all three (again changes nothing). The print server's Wi-Fi client calls it before
// it starts the supplicant thread; the unit tests' supplicant runs call it too.
void p2psup_register_hooks();
