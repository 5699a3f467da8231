// What the password-protected mail commands do with a mail's content: the password line,
// the parameter lines of "set parameters", the firmware image of "update ps", and the
// answer that tells how the update went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when the line is "password:" followed by the device password (blanks around it do
// not count). The check goes through the password guard with the mail's sender as its
// source (waiting for its turn); the comparison takes the same time whatever the line holds.
bool mail_password_line(const std::string& line, const char* sender);

// Applies one parameter line: name, "=", value (the name ends at the first "=", blank or
// tab; the value is trimmed of blanks and tabs). Lines shorter than 5 characters, without
// "=" or with an empty value are skipped. True when the value was stored.
bool mail_parameter_line(const std::string& line);

// Splits decoded text into lines (LF ends a line, a CR before it is dropped).
class LineSplitter {
public:
    // Calls line for every complete line; false from it stops the splitting for good.
    template <typename Function> void feed(const uint8_t* data, size_t length, Function line) {
        for (size_t i = 0; i < length && !m_stopped; ++i) {
            char c = char(data[i]);
            if (c != '\n') {
                if (m_line.size() < LINE_LIMIT) m_line += c;
                continue;
            }
            if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
            if (!line(m_line)) m_stopped = true;
            m_line.clear();
        }
    }
    // The last line, when it had no line end.
    template <typename Function> void finish(Function line) {
        if (!m_stopped && !m_line.empty()) line(m_line);
        m_line.clear();
        m_stopped = true;
    }

private:
    static constexpr size_t LINE_LIMIT = 1024;
    std::string m_line;
    bool m_stopped = false;
};

// Update results beyond the image stream's own (0 taken, 255 refused).
constexpr int UPDATE_OPEN_FAILED = 100;
constexpr int UPDATE_NO_FIRMWARE = 101;

// The answer to an update mail for the result code.
std::string mail_update_result(int code);
