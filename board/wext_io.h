// The one seam for the wireless-extension ioctls (SIOCSIW*/SIOCGIW*) of the wext back-end.
//
// On the device the request goes to the kernel on the back-end's socket. On the simulated
// board (PRINTSRV_ROOT set) every request fails with EOPNOTSUPP, as on a kernel without
// wireless extensions, so the back-end does not open there. A test installs its own scripted
// back-end in the seam's place.
#pragma once

#include <net/if.h> // first: the kernel header below then leaves the interface records to it

#include <linux/wireless.h>

namespace board {

// A scripted back-end of a test: the request and its record, the answer 0 or a negative errno.
using WextIoHook = int (*)(void* ctx, unsigned long request, iwreq* record);

// Issues one wireless-extension request for the interface named in the record: 0, or the
// negative errno of the failure.
int wext_ioctl(int sock, unsigned long request, iwreq* record);

// Installs a test's back-end (nullptr: the board's own again).
void wext_io_set(WextIoHook hook, void* ctx);

} // namespace board
