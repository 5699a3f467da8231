// What the control-interface transport's files share: binding, monitors and event sending.
#pragma once

#include "wifi/supplicant/ctrl/ctrl_iface.h"

// Creates, binds and registers the socket of an interface record from the interface's
// control-interface setting. 0 or -1 (nothing left open).
int ctrl_iface_bind(CtrlSocket* socket);

// The same for the global socket from the global's control path.
int ctrl_global_bind(CtrlSocket* socket);

// Makes the socket anew at its path, with a fresh send buffer: unregisters and closes it and
// binds again (monitors stay; the client counts go with the old buffer). 0, or -1 with the
// socket left closed. Clients connected to the old socket must connect again.
int ctrl_socket_renew(CtrlSocket* socket);

// The directory and group of a control-interface setting: "DIR=<dir>[ GROUP=<group>]", or the
// whole text as the directory with the configured group. Heap texts (group may be nullptr);
// -1 when out of memory.
int ctrl_setting_split(const char* setting, const char* configured_group, char** directory,
                       char** group);

// Adds a monitor for the sender address (of process pid, 0 when not known) at level 3,
// newest first. 0, or -1 when out of memory.
int ctrl_monitor_attach(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length,
                        pid_t pid = 0);

// Removes the first monitor with that address. 0, or -1 when none matches.
int ctrl_monitor_detach(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length);

// Sets the level of the first monitor with that address to atoi(text). 0, or -1.
int ctrl_monitor_level(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length,
                       const char* text);

// Frees every monitor, held-back event and client count of the socket.
void ctrl_socket_clear(CtrlSocket* socket);

// Frees the held-back events of one interface in the socket's queue.
void ctrl_drop_events_of(CtrlSocket* socket, const SuppIface* iface);

// The timeout that sends held-back events (first context: the producing interface).
void ctrl_flush_pending(void* iface, void* unused);
