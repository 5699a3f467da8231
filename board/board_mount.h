// The seam for mounting file systems (the USB device file system on /dev).
//
// On the device these are mount(2) and umount(2). On the simulated board (PRINTSRV_ROOT
// set) nothing is ever mounted or unmounted: both succeed and do nothing, so a daemon under
// test never touches the machine's own /dev.
#pragma once

namespace board {

// Mounts a file system of the type from source on target, no flags, no data. 0, or -1 with
// errno set.
int mount_filesystem(const char* source, const char* target, const char* type);

// Unmounts target. 0, or -1 with errno set.
int unmount_filesystem(const char* target);

} // namespace board
