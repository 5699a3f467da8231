// The automatic firmware update: while dyn_update is on, the network start-up runs the task
// "update" once. It fetches the image that dyn_update_url names, over HTTP (through the
// HTTP proxy of dyn_proxy_url when dyn_proxy is on) or by anonymous FTP, and hands it to the
// firmware image writer; an image the writer takes is flashed and the device stops to boot
// it. Any failure ends the task; the next start tries again.
//
// The anonymous FTP password is the setting dyn_ftp_passwd (in the dynamic update section
// of the parameters, listed with the extended listing); while it is empty the password is
// the device name (sys_name), "@" and ANONYMOUS_MAIL_DOMAIN.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* ANONYMOUS_MAIL_DOMAIN = "printsrv.invalid";

// Body of the task "update" (2,048 stack units); ends with task_exit.
void update(intptr_t, intptr_t);

// The fetch itself, inside a task: 0 when the image writer took the image (the flash writer
// then stops the device), -1 on any failure.
int update_fetch();

// The anonymous FTP password in effect, into buffer (size bytes).
void anonymous_ftp_password(char* buffer, size_t size);
