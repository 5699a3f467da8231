// Requests on a network interface by name: its flags and its IPv4 address.
#pragma once

#include <cstdint>
#include <sys/socket.h>

// SIOCGIFFLAGS / SIOCSIFFLAGS on the interface through descriptor fd (any socket).
// 0, or -1 after a message on standard error.
int if_get_flags(int fd, const char* interface, int* flags);
int if_set_flags(int fd, const char* interface, int flags);

// SIOCGIFADDR into a 16-byte socket address. 0, or -1 after a message on standard error.
int if_get_addr(int fd, const char* interface, sockaddr* address);

// Fills a 16-byte socket address with an IPv4 address (network order), as the interface
// and route requests take one.
void put_address(sockaddr* target, uint32_t address);
