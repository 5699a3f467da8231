/*
 * Recognises a remote-mode request at the head of the host's bytes and builds the status answer
 * from the printer's present conditions. take() compares the buffer with two fixed prefixes and
 * keeps nothing between calls, so a prefix has to arrive whole in one buffer. Its return value
 * says whether the bytes were a request, not whether there is an answer: a stop or a silenced
 * printer gives true with an empty answer. The silent flag that control() sets is the only state
 * that changes.
 */
#include "board/simprinter/epson_remote.h"

#include <cstring>

namespace simprinter {

namespace {

// The sequence holds zero bytes, so its length comes from sizeof less the closing NUL; strlen
// would stop at the first of them.
const char REMOTE[] = "\x1b(R\x08\x00\x00REMOTE1ST\x02\x00\x00";
constexpr size_t REMOTE_LENGTH = sizeof REMOTE - 1;
const char EJL[] = "\x1b\x01@EJL REQUEST STATUS = ";
constexpr size_t EJL_LENGTH = sizeof EJL - 1;

bool starts(const uint8_t* data, size_t length, const char* prefix, size_t size) {
    return length >= size && memcmp(data, prefix, size) == 0;
}

} // namespace

std::string epson_status_text(const EpsonConditions& c) {
    // ER only while an error stands; IG: two input sources (name index, capacity / 1000);
    // CD: the interface card's number.
    std::string text = "@BDC ST\r\nST:";
    // One error is reported at a time, jam before cover before paper, and an error hides the
    // offline state: paper out while offline gives "00;ER:06;".
    if (c.paper_out || c.cover_open || c.jam)
        text += std::string("00;ER:") + (c.jam ? "04" : c.cover_open ? "02" : "06") + ";";
    else
        text += c.offline ? "05;" : "04;";
    return text + "IG:0205,0E03;CD:01000000000" + "1A2B3C4D;\f";
}

bool EpsonRemote::take(const uint8_t* data, size_t length, const EpsonConditions& conditions,
                       std::string* answer) {
    answer->clear();
    if (starts(data, length, REMOTE, REMOTE_LENGTH)) {
        bool stop = length > REMOTE_LENGTH && data[REMOTE_LENGTH] == 0;
        m_log->line("epson %s %s", stop ? "bdc-stop" : "bdc", m_name.c_str());
        if (stop || m_silent) return true;
        // Drops the nine bytes of "@BDC ST\r\n", since this answer has its own heading; the length
        // counts from "ST:" to the form feed. An idle printer's body is 43 bytes, sent as 2B 00.
        std::string body = epson_status_text(conditions).substr(9);
        *answer = "@BDC ST2\r\n";
        *answer += char(body.size() & 0xFF);
        *answer += char(body.size() >> 8);
        *answer += body;
        return true;
    }
    if (starts(data, length, EJL, EJL_LENGTH)) {
        // Here the stop is the character '0', whereas the sequence above takes a zero byte.
        bool stop = length > EJL_LENGTH && data[EJL_LENGTH] == '0';
        m_log->line("epson %s %s", stop ? "ejl-stop" : "ejl", m_name.c_str());
        if (!stop && !m_silent)
            *answer = std::string("@EJL ST ") + (conditions.paper_out ? "ER=06" : "ST=04") + "\r\n";
        return true;
    }
    return false;
}

std::string EpsonRemote::control(const std::string& verb, const std::string& argument) {
    if (verb != "silent" || (argument != "on" && argument != "off")) return "error epson";
    m_silent = argument == "on";
    m_log->line("epson silent %s %s", m_name.c_str(), argument.c_str());
    return "ok";
}

} // namespace simprinter
