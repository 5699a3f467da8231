#include "wifi/supplicant/ctrl/ctrl_reply.h"

#include "wifi/helpers/os_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void ctrl_reply_set(CtrlReply* reply, const char* text) {
    size_t length = strlen(text);
    if (length >= reply->size) {
        reply->length = -1;
        return;
    }
    memcpy(reply->text, text, length);
    reply->length = int(length);
}

bool ctrl_reply_append(CtrlReply* reply, size_t* used, const char* format, ...) {
    if (*used >= reply->size) return false;
    va_list arguments;
    va_start(arguments, format);
    size_t room = reply->size - *used;
    int length = vsnprintf(reply->text + *used, room, format, arguments);
    va_end(arguments);
    if (length < 0 || size_t(length) >= room) {
        os_wipe(reply->text + *used, room);
        return false;
    }
    *used += size_t(length);
    return true;
}

void ctrl_reply_take_text(CtrlReply* reply, char* text) {
    size_t length = strlen(text);
    if (length >= reply->size) {
        reply->length = -1;
    } else {
        memcpy(reply->text, text, length);
        reply->length = int(length);
    }
    os_free_string_wiped(text);
}

CtrlReply ctrl_reply_new(size_t size) {
    CtrlReply reply{static_cast<char*>(calloc(1, size)), size, 0};
    if (reply.text) ctrl_reply_set(&reply, "OK\n");
    return reply;
}

char* ctrl_reply_finish(CtrlReply* reply, size_t* length) {
    if (!reply->text) {
        *length = 1;
        return nullptr;
    }
    if (reply->length < 0) ctrl_reply_set(reply, "FAIL\n");
    size_t used = size_t(reply->length);
    if (used > reply->size) used = reply->size;
    os_wipe(reply->text + used, reply->size - used);
    *length = used;
    return reply->text;
}
