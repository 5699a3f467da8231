// Fuzz target: the resolver's reading of any datagram as the answer to its query.
#include "net/dns/dns_message.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t query[DNS_QUERY_MAX];
    int query_length = dns_query_build("printer.example", 0x1234, query, sizeof query);
    // Give matching headers and questions a chance: the input may borrow them.
    std::vector<uint8_t> answer(data, data + size);
    if (!answer.empty() && (answer[0] & 1) && answer.size() >= size_t(query_length)) {
        memcpy(answer.data(), query, size_t(query_length));
        answer[2] |= 0x80;
    }
    uint32_t address = 0;
    uint32_t ttl = 0;
    dns_answer_read(answer.data(), int(answer.size()), query, query_length, "printer.example",
                    &address, &ttl);
    if (ttl > DNS_TTL_MAX) __builtin_trap();
    const uint8_t* cursor = answer.data();
    char name[DNS_NAME_MAX];
    char* out = name;
    if (!answer.empty())
        dns_name_expand(&cursor, answer.data(), answer.data() + answer.size(), &out,
                        name + sizeof name);
    return 0;
}
