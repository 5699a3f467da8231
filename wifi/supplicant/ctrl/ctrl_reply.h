// The reply of one control request: a buffer, pre-filled with "OK\n", and the length to
// send. A command that only acts leaves it; one that reports writes its text from the start
// and sets the length; one that fails sets a negative length ("FAIL\n" goes out).
#pragma once

#include <cstddef>

constexpr size_t CTRL_IFACE_REPLY_SIZE = 4096;
constexpr size_t CTRL_GLOBAL_REPLY_SIZE = 2048;

struct CtrlReply {
    char* text;
    size_t size;
    int length;
};

// The reply becomes the fixed text.
void ctrl_reply_set(CtrlReply* reply, const char* text);

// A failure: "FAIL\n" goes out.
inline void ctrl_reply_fail(CtrlReply* reply) {
    reply->length = -1;
}

// Appends the formatted text at *used when it fits whole (with room for a terminator):
// true, *used advanced; false and nothing written otherwise.
bool ctrl_reply_append(CtrlReply* reply, size_t* used, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The reply becomes the heap text (without a terminator), or "FAIL\n" when it does not fit;
// the text is wiped and freed either way.
void ctrl_reply_take_text(CtrlReply* reply, char* text);

// A new reply buffer of the size holding "OK\n", or a reply with no buffer.
CtrlReply ctrl_reply_new(size_t size);

// Hands the buffer over for sending: "FAIL\n" for a negative length, the unused rest of the
// buffer wiped; *length gets the length to send. nullptr (and *length 1) without a buffer.
char* ctrl_reply_finish(CtrlReply* reply, size_t* length);
