// A RETR answer as a byte stream: the dot-stuffing reader and the mail reader with every
// part used, as text (line ends kept or not, escapes or not) or as an attachment.
#include "services/mail_body/mail_body.h"
#include "services/mail_body/mail_parser.h"

#include <cstddef>
#include <cstdint>

namespace {

class TakeAll final : public MailPartHandler {
public:
    explicit TakeAll(uint8_t mode) : m_mode(mode) {}
    void header_end() override {}
    PartUse part_start(int, int) override {
        open = true;
        return PartUse{true, (m_mode & 1) != 0, (m_mode & 2) != 0};
    }
    void part_data(const uint8_t* data, size_t length) override {
        if (!open || (length > 0 && !data)) __builtin_trap();
        total += length;
    }
    void part_end(bool) override {
        if (!open) __builtin_trap();
        open = false;
    }
    bool open = false;
    size_t total = 0;

private:
    uint8_t m_mode;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t mode = data[0];
    size_t piece = size_t(data[1] % 64) + 1;
    data += 2;
    size -= 2;
    MailContext context;
    TakeAll handler(mode);
    MailParser parser(&context, &handler);
    DotStuffReader reader;
    auto to_parser = [&parser](const uint8_t* bytes, size_t length) { parser.feed(bytes, length); };
    for (size_t at = 0; at < size && !reader.ended(); at += piece) {
        size_t length = size - at < piece ? size - at : piece;
        reader.feed(data + at, length, to_parser);
    }
    parser.finish();
    if (handler.open) __builtin_trap();
    return 0;
}
