// Fuzz target: the 16-bit text conversions against each other and their bounds. The first
// input byte picks the sizes; the rest is taken as UTF-8 text and as 16-bit units.
#include "core/ucs2.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t GUARD = 0xBEEF;

bool surrogate(uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// UTF-8 text to units and back: units hold no 0 and stay inside their capacity; where the
// text arrived whole, converting back gives a text that converts to the same units.
void utf8_round_trip(const char* text, size_t capacity) {
    std::vector<uint16_t> units(capacity + 1, GUARD);
    size_t count = utf8_to_ucs2(text, units.data(), capacity);
    if (capacity == 0) {
        if (count != 0 || units[0] != GUARD) abort();
        return;
    }
    if (count >= capacity || units[count] != 0 || units[capacity] != GUARD) abort();
    for (size_t i = 0; i < count; ++i)
        if (units[i] == 0 || surrogate(units[i])) abort();

    size_t size = count * 3 + 1 < 6 ? 6 : count * 3 + 1;
    std::vector<char> back(size + 1, '#');
    size_t written = ucs2_to_utf8(units.data(), back.data(), size);
    if (back[size] != '#') abort();
    if (count > UCS2_TO_UTF8_UNITS) return;
    if (written != strlen(back.data()) + 1) abort();
    std::vector<uint16_t> again(count + 1, GUARD);
    if (utf8_to_ucs2(back.data(), again.data(), count + 1) != count) abort();
    if (memcmp(again.data(), units.data(), count * 2) != 0) abort();
}

// Units to UTF-8 in a buffer of the given size: never past it, terminated, and where nothing
// was cut, the units come back.
void ucs2_bounds(const uint16_t* units, size_t count, size_t size) {
    std::vector<char> buffer(size + 4, '#');
    size_t written = ucs2_to_utf8(units, buffer.data(), size);
    for (size_t i = size; i < buffer.size(); ++i)
        if (buffer[i] != '#') abort();
    if (size < 6) {
        if (written != 0) abort();
        return;
    }
    size_t length = strlen(buffer.data());
    if (written != length + 1 || written > size) abort();
    bool cut = strstr(buffer.data(), "+++") != nullptr;
    if (cut || count > UCS2_TO_UTF8_UNITS) return;
    for (size_t i = 0; i < count; ++i)
        if (surrogate(units[i])) return;
    std::vector<uint16_t> back(count + 2, GUARD);
    if (utf8_to_ucs2(buffer.data(), back.data(), count + 2) != count) abort();
    if (memcmp(back.data(), units, count * 2) != 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t capacity = data[0] % 80;
    size_t buffer_size = data[0];
    ++data;
    --size;

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    utf8_round_trip(text.data(), capacity);

    std::vector<uint16_t> units(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        units[i / 2] = uint16_t(data[i] | data[i + 1] << 8);
    size_t count = 0;
    while (units[count] != 0)
        ++count;
    ucs2_bounds(units.data(), count, buffer_size);
    return 0;
}
