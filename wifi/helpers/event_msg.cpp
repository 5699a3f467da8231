/*
 * Formats each event once into a heap block and passes it to the single installed sink, or for
 * access-point log lines to a separate observer. The variadic entry points all reach format_text,
 * which measures, allocates and prints, and the block is released through os_free_wiped as soon as
 * the receiver returns. Sink and observer are process-wide pointers that may be null. The level
 * travels with the text and is not compared with debug_level here, so filtering is left to the
 * receiver.
 */
#include "wifi/helpers/event_msg.h"

#include "wifi/helpers/os_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

int debug_level = MSG_EXCESSIVE;
int debug_timestamp = 0;
int debug_show_keys = 0;

namespace {

EventSink event_sink = nullptr;
ApLogObserver ap_log_observer = nullptr;

constexpr const char* LEVEL_NAMES[] = {"EXCESSIVE", "MSGDUMP", "DEBUG", "INFO", "WARNING", "ERROR"};

// The formatted text in a new heap block of *size bytes, or nullptr.
char* format_text(const char* format, va_list arguments, size_t* size) {
    // The measuring pass consumes the list it is given, so it runs on a copy and leaves the
    // caller's list fresh for the printing pass.
    va_list measure;
    va_copy(measure, arguments);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // On a formatting error *size is not written, which is why callers start it at 0.
    if (length < 0) return nullptr;
    *size = size_t(length) + 1;
    auto* text = static_cast<char*>(malloc(*size));
    if (text) vsnprintf(text, *size, format, arguments);
    return text;
}

// Formats the event into a wiped heap text and hands it to the sink (when one exists).
void emit(SuppIface* iface, int level, EventKind kind, const char* format, va_list arguments) {
    size_t size = 0;
    char* text = format_text(format, arguments, &size);
    if (!text) return;
    // The length passed on leaves out the terminator, while the wipe below covers it. The block
    // dies after this call, so a sink must copy text it wants to keep.
    if (event_sink) event_sink(iface, level, kind, text, size - 1);
    os_free_wiped(text, size);
}

} // namespace

void event_msg_set_sink(EventSink sink) {
    event_sink = sink;
}

// A variadic function cannot forward its "..." directly, so each generated form opens its own
// va_list and shares emit. With only_with_sink true it returns before any formatting work.
#define EVENT_FORMS(name, kind, only_with_sink)                                                    \
    void name(SuppIface* iface, int level, const char* format, ...) {                              \
        if ((only_with_sink) && !event_sink) return;                                               \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        emit(iface, level, kind, format, arguments);                                               \
        va_end(arguments);                                                                         \
    }

EVENT_FORMS(event_msg, EventKind::Interface, false)
EVENT_FORMS(event_msg_ctrl, EventKind::Interface, true)
EVENT_FORMS(event_msg_global, EventKind::Global, false)
EVENT_FORMS(event_msg_global_ctrl, EventKind::Global, true)
EVENT_FORMS(event_msg_local, EventKind::Local, false)

#undef EVENT_FORMS

void ap_event_log(ApBss* bss, const unsigned char* station, unsigned int module, int level,
                  const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    size_t size = 0;
    char* text = format_text(format, arguments, &size);
    va_end(arguments);
    if (ap_log_observer && text) ap_log_observer(bss, station, module, level, text);
    os_free_wiped(text, size);
}

void ap_event_log_set_observer(ApLogObserver observer) {
    ap_log_observer = observer;
}

const char* log_level_name(int level) {
    // The bounds check must come first, as the level indexes LEVEL_NAMES directly.
    if (level < MSG_EXCESSIVE || level > MSG_ERROR) return "?";
    return LEVEL_NAMES[level];
}

int log_level_parse(const char* text) {
    for (int level = MSG_EXCESSIVE; level <= MSG_ERROR; ++level)
        if (strcasecmp(text, LEVEL_NAMES[level]) == 0) return level;
    return -1;
}
