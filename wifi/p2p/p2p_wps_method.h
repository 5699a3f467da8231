// The WPS provisioning method of a Wi-Fi Direct connection, as the commands ask for it and as
// the engine keeps it per peer (0: none chosen yet).
#pragma once

enum class P2pWpsMethod : int { NotReady = 0, Display = 1, Keypad = 2, PushButton = 3, Nfc = 4, P2ps = 5 };
