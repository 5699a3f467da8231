/*
 * Cuts the maker and command fields out of a device ID, looks for known words in the maker in
 * either case, and from the first family that matches picks one fixed table of services.
 */
#include "board/simprinter/device_id_facts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace simprinter {

namespace {

bool contains_nocase(const std::string& text, const std::string& word) {
    auto found =
        std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
            // toupper is undefined for a negative char, hence the casts.
            return toupper(static_cast<unsigned char>(a)) == toupper(static_cast<unsigned char>(b));
        });
    return found != text.end();
}

// A field of the device ID ("MFG", "CMD"), up to its ";".
std::string id_field(const std::string& id, const char* key) {
    size_t at = id.find(std::string(key) + ":");
    if (at == std::string::npos) return "";
    at += strlen(key) + 1;
    // Without a closing ";" find gives npos, and the huge count makes substr take all the rest.
    return id.substr(at, id.find(';', at) - at);
}

} // namespace

DeviceIdFacts device_id_facts(const std::string& id) {
    DeviceIdFacts facts;
    std::string maker = id_field(id, "MFG");
    facts.pjl = id_field(id, "CMD").find("PJL") != std::string::npos;
    facts.hp = contains_nocase(maker, "hp") || contains_nocase(maker, "Hewlett-Packard");
    facts.epson = contains_nocase(maker, "EPSON");
    bool label = false;
    for (const char* name : {"BRAVILL", "Halvost", "QEV", "DORNAVEK", "Ulvetta", "prui", "Sorbelt"})
        label = label || contains_nocase(maker, name);
    // The order decides for a maker that matches twice. In each table the print service must come
    // first, because Dot4Peripheral takes the front entry as its print socket.
    if (facts.hp)
        facts.services = {{"PRINT", 2}, {"HP-MESSAGE", 3}, {"HP-SCAN", 4}, {"ECHO", 6}};
    else if (facts.epson)
        facts.services = {{"EPSON-DATA", 64}, {"EPSON-MIB", 65}, {"EPSON-CTRL", 66}, {"ECHO", 6}};
    else if (label)
        facts.services = {{"QAMP-PRINT", 2},    {"QAMP-SNMP-H2P", 3}, {"QAMP-HTTP", 5},
                          {"QAMP-SNMP-P2H", 8}, {"QAMP-TRAP-P2H", 9}, {"ECHO", 6}};
    else
        facts.services = {{"PRINT", 2}, {"SNMP", 3}, {"ECHO", 6}};
    size_t key = id.find("1284.4DL:");
    if (facts.hp && key != std::string::npos) {
        unsigned first = 0x4D, second = 0x4E;
        // Values that are missing or not hexadecimal keep the defaults. Only seven bits are kept,
        // so "CD,4E" gives 0x4D and 0x4E.
        sscanf(id.c_str() + key + 9, "%x,%x", &first, &second);
        facts.link_values[0] = uint8_t(first & 0x7F);
        facts.link_values[1] = uint8_t(second & 0x7F);
    }
    return facts;
}

} // namespace simprinter
