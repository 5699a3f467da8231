// What the Wi-Fi Direct command parsers' files share.
#pragma once

#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"

// The channel options of a group: "freq2=" (not negative), " max_oper_chwidth=" (a width the
// group can use), " ht40" and " vht", with the configured defaults; a second centre frequency
// makes the width 80+80 MHz. 0, or -1.
int ctrl_p2p_channel_options(const char* text, const P2pCommandSettings& settings, int* freq2,
                             bool* ht40, bool* vht, int* chwidth);

// The stored persistent group with the id, through the settings' look-up; nullptr when there is
// none or no look-up.
NetworkBlock* ctrl_p2p_stored_group(const P2pCommandSettings& settings, int id,
                                    StoredGroupNeed need);
