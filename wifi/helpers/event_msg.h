// Event messages: every event the supplicant reports is formatted here and handed, with a
// level and a kind, to one process-wide sink (the control interface's event delivery). There
// is no log file: an event no monitor takes is lost.
#pragma once

#include <cstddef>

struct SuppIface;
struct ApBss;

// Levels of events and of the process-wide debug level.
enum MsgLevel : int {
    MSG_EXCESSIVE = 0,
    MSG_MSGDUMP = 1,
    MSG_DEBUG = 2,
    MSG_INFO = 3,
    MSG_WARNING = 4,
    MSG_ERROR = 5,
};

// Who sees an event.
enum class EventKind : int {
    Interface = 0, // the interface's monitors, and the global ones with "IFNAME=<name> "
    Global = 1,    // the interface's monitors, and the global ones without a prefix
    Local = 2,     // only the interface's own monitors
};

using EventSink = void (*)(SuppIface* iface, int level, EventKind kind, const char* text,
                           size_t length);

// The debug level (0..5), set by the global start, read and changed by LOG_LEVEL, consulted
// by the security and access-point code; with it the timestamp and show-keys flags.
extern int debug_level;
extern int debug_timestamp;
extern int debug_show_keys;

// Replaces the sink (nullptr: events are formatted and dropped).
void event_msg_set_sink(EventSink sink);

// An interface event. The _ctrl forms format only while a sink is installed.
void event_msg(SuppIface* iface, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void event_msg_ctrl(SuppIface* iface, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A global event.
void event_msg_global(SuppIface* iface, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void event_msg_global_ctrl(SuppIface* iface, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A local event.
void event_msg_local(SuppIface* iface, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// An access-point log line: formatted and discarded, as no receiver exists in this system
// (an observer, while one is set, sees it first).
void ap_event_log(ApBss* bss, const unsigned char* station, unsigned int module, int level,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));

// Tests observe the access point's log lines (nullptr: none); the text is valid during the
// call only.
using ApLogObserver = void (*)(ApBss* bss, const unsigned char* station, unsigned int module,
                               int level, const char* text);
void ap_event_log_set_observer(ApLogObserver observer);

// "EXCESSIVE", "MSGDUMP", "DEBUG", "INFO", "WARNING", "ERROR" for 0..5, "?" otherwise.
const char* log_level_name(int level);

// The level whose name equals the text without regard to case, else -1.
int log_level_parse(const char* text);
