// The EPSON ENPC responder, the task "Enpc": it answers ENPC, the configuration and status
// protocol of EPSON's network tools, on UDP port 3289 while an EPSON printer is attached.
// It works at frame level: the IPv4 receive hook hands it every datagram for the port, also
// while the device has no address, and it sends whole Ethernet, IPv4 and UDP frames back.
//
// Set requests ('S' and 'I') are refused while a device password is set, except during an
// unlock window that a password request opens for at most 64 seconds, for the requester
// (IPv4 and MAC address) that opened it.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameBuffer;

constexpr int ENPC_HEADER = 14;
constexpr int ENPC_DATA_MAX = 513;  // the largest reply data (family 2 code 0x0013)
constexpr int ENPC_REQUEST_DATA_MAX = 512;
constexpr int ENPC_REPLY_MAX = ENPC_HEADER + ENPC_DATA_MAX;
constexpr int32_t ENPC_UNLOCK_MAX_SECONDS = 64;
constexpr uint32_t ENPC_PACKET_TYPE = 0x800000;
constexpr uint16_t ENPC_PACKET_KEY = 0x6000;
constexpr int ENPC_STACK = 1024;

// Who sent a request.
struct EnpcPeer {
    uint32_t address; // IPv4, network order
    uint8_t mac[6];
};

// What follows a reply.
enum class EnpcAction { None, Restart, FactoryReset };

// Answers one datagram: the reply (header and data, at most ENPC_REPLY_MAX bytes) into
// reply, its length as the result, 0 when the request gets no reply. *action is what must
// follow once the reply has gone. Reads only inside [request, request + length).
int enpc_request_handle(const uint8_t* request, int length, const EnpcPeer& peer,
                        uint8_t* reply, EnpcAction* action);

// Closes the unlock window (start-up and tests).
void enpc_lock_reset();

// The receiver of the IPv4 hook for port 3289: queues the frame to the task that declared
// the ENPC packet key. 0 when queued (the task releases the buffer), 1 when no such task
// exists, its queue is full, or the frame is a password request of a sender that must wait
// for its next turn (the password guard holds it back here, before it takes a place in the
// queue).
int enpc_packet_deliver(FrameBuffer* buffer, const uint8_t* payload, int length);

// True for the request that offers the password (a set command of family 0, code 0x0100).
bool enpc_password_request(const uint8_t* payload, int length);

// Body of the task "Enpc" (argument: its UDP socket from the service table).
void enpc_task(intptr_t socket, intptr_t unused);
