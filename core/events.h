// Event bits: one 32-bit mask per task. Tasks wait for them with task_wait; other tasks,
// timers, the connection manager and the port status poll post them.
#pragma once

#include <cstdint>

// Kernel bits.
constexpr uint32_t EV_TIMEOUT = 0x1;       // the timeout of task_wait expired
constexpr uint32_t EV_QUEUE = 0x2;         // a data block was queued to the task
constexpr uint32_t EV_MESSAGE = 0x800000;  // a message or a posted value arrived
constexpr uint32_t EV_CANCEL = 0x2000000;  // cancel; also ends msg_receive and sem_acquire

// Bits of the subsystems that post them.
constexpr uint32_t EV_PORT_DATA = 0x4;           // port data, a 1284.4 credit, a ThinPrint block
constexpr uint32_t EV_FRAME_SENT = 0x8;          // the task's raw frame was sent
constexpr uint32_t EV_SOCKET = 0x100;            // socket ready, posted by the connection manager
constexpr uint32_t EV_SOCKET_WAIT = 0x700;       // what every blocking socket call waits for
constexpr uint32_t EV_TBCP_END = 0x1000;         // end of job reported by a TBCP printer
constexpr uint32_t EV_TYPEB = 0x10000;           // EPSON Type-B channel events
constexpr uint32_t EV_SOCKET_WRITABLE = 0x200000;
constexpr uint32_t EV_STOP = 0x400000;           // stop (the button task, the port daemon)
constexpr uint32_t EV_DHCP_COMMITTED = 0x1000000;
constexpr uint32_t EV_SOCKET_READABLE = 0x4000000; // also port or channel data for its owner
constexpr uint32_t EV_ARP_ANSWER = 0x10000000;
constexpr uint32_t EV_MAIL = 0x20000000;         // wakes the mail and accounting tasks
constexpr uint32_t EV_LINK = 0x40000000;         // link change (broadcast)
