// The names of the nl80211 commands as simair's control commands take them (without
// "NL80211_CMD_"), from the kernel's UAPI header.
#pragma once

#include <string>

namespace air {

// The command of a name, or -1 for an unknown name.
int nl80211_command_number(const std::string& name);

} // namespace air
