/*
 * Answers SNMP reads for a fixed set of printer objects. The requested OID is matched against a
 * table of encoded prefixes, the matching entry selects a case, and that case asks the port and
 * stores the result in the SnmpValue. Several objects derive from one 32-bit status word, which is
 * decoded separately for device status, printer status, error bits and alerts. Some failed port
 * queries end in SNMP_NO_SUCH_NAME, others in a default value. The command-set lookups at the end
 * work on a table of their own.
 */
#include "printer/port/epson_mib.h"

#include "net/snmp/snmp_value.h"
#include "printer/port/epson_status.h"
#include "printer/port/port_snmp.h"
#include "printer/port/ports.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

// Indexed by the result of enpc_status_code, so the order of the rows is fixed: code 2 gives row
// 2, "Close top cover".
const EpsonAlertRow ALERT_ROWS[EPSON_ALERT_ROWS] = {
    {3, 3, 1, "Paused"},
    {3, 4, 1, "Turn off the printer"},
    {3, 3, 3, "Close top cover"},
    {3, 3, 1, "Set the paper release lever to the correct position"},
    {3, 4, 8, "Remove the paper"},
    {3, 4, 1103, "Set the ribbon cartridge"},
    {3, 3, 808, "Supply the paper"},
    {3, 4, 1, "Panel operation"},
    {3, 4, 1, "Set correct paper"},
    {3, 4, 1, "Set correct paper"},
    {3, 4, 1, "Change the ribbon cartridge"},
    {3, 4, 1, "Remove the paper"},
    {3, 4, 4, "Unknown error"},
    {4, 4, 807, "Supply the paper"},
    {4, 4, 807, "Supply the paper"},
    {4, 4, 4, "Unknown warning"},
};

// Language families of the Printer MIB's interpreter table.
enum LangFamily : int32_t {
    LANG_OTHER = 1,
    LANG_UNKNOWN = 2,
    LANG_PCL = 3,
    LANG_HPGL = 4,
    LANG_PJL = 5,
    LANG_PS = 6,
    LANG_ESCAPE_P = 9,
    LANG_EPSON = 10,
    LANG_NEC201PL = 36,
    LANG_PCLXL = 47,
};
// Character sets (IANA MIBenum): unknown, US-ASCII.
constexpr int32_t CHARSET_UNKNOWN = 2;
constexpr int32_t CHARSET_ASCII = 3;
// Two-way interpreters answer their host.
constexpr int32_t TWO_WAY = 3;
constexpr int32_t ONE_WAY = 4;
// The addressability of a language depends on the printer that speaks it.
constexpr int32_t BY_PRINTER = -1;

// A job or command language: ASCII lines, and the printer answers.
constexpr CommandSetRow job_language(const char* name, int32_t family, const char* text) {
    return {name, family, BY_PRINTER, BY_PRINTER, CHARSET_ASCII, CHARSET_ASCII, TWO_WAY, text};
}
// A page or graphics language the printer only takes.
constexpr CommandSetRow page_language(const char* name, int32_t family, const char* text) {
    return {name, family, BY_PRINTER, BY_PRINTER, CHARSET_UNKNOWN, CHARSET_UNKNOWN, ONE_WAY, text};
}

// The command-set table of EPSON's tools, in their order: the first row whose name is a
// prefix of a command-set item names its language.
constexpr CommandSetRow COMMAND_SETS[] = {
    job_language("EJL", LANG_EPSON, "EPSON Job Language"),
    job_language("BDC", LANG_EPSON, "EPSON Bidirectional Control"),
    job_language("PJL", LANG_PJL, "Printer Job Language"),
    page_language("ESCP24", LANG_ESCAPE_P, "ESC/P 24-pin"),
    page_language("ESCPL2", LANG_ESCAPE_P, "ESC/P Level 2"),
    page_language("ESCP2", LANG_ESCAPE_P, "ESC/P2"),
    page_language("ESCP9", LANG_ESCAPE_P, "ESC/P 9-pin"),
    page_language("ESCPAGECOLOR", LANG_EPSON, "ESC/Page-Color"),
    page_language("ESCPAGES", LANG_EPSON, "ESC/Page-S"),
    page_language("ESCPAGE", LANG_EPSON, "ESC/Page"),
    page_language("ESCPSUPER", LANG_ESCAPE_P, "ESC/P Super"),
    page_language("PR201", LANG_NEC201PL, "PC-PR201"),
    page_language("PRPII9", LANG_OTHER, "PRPII9"),
    page_language("PRPXL", LANG_OTHER, "PRPXL"),
    page_language("OKI5530SC", LANG_OTHER, "OKI 5530SC"),
    page_language("POSTSCRIPT", LANG_PS, "PostScript"),
    page_language("PCLXL", LANG_PCLXL, "PCL XL"),
    page_language("PCL", LANG_PCL, "PCL"),
    page_language("HP ENHACED PCL", LANG_PCL, "HP Enhanced PCL"),
    page_language("HPGL2", LANG_HPGL, "HP-GL/2"),
    page_language("EPGL", LANG_HPGL, "EPSON GL/2"),
    page_language("Other", LANG_OTHER, "Other"),
    page_language("Unknown", LANG_UNKNOWN, "Unknown"),
};
// cmdset_row checks its index against COMMAND_SET_ROWS, so the constant and the table must change
// together.
static_assert(std::size(COMMAND_SETS) == COMMAND_SET_ROWS);

// The objects, as BER content prefixes (1.3.6.1.4.1.1248 is 2B 06 01 04 01 89 60).
#define EPSON_MIB 0x2B, 6, 1, 4, 1, 0x89, 0x60
// The first byte packs the arcs 1.3 as 40 * 1 + 3 = 0x2B; each later arc below 128 takes one byte.
// 1248 needs two: 9 * 128 + 96 becomes 89 60.
#define PRINTER_MIB 0x2B, 6, 1, 2, 1, 43
#define HOST_MIB 0x2B, 6, 1, 2, 1, 25

enum Object {
    DEVICE_ID, MODEL, STATUS, PROGRAM, INPUT_TYPE, INPUT_CAPACITY, CHANNEL_STATE, INTERPRETER,
    DEVICE_STATUS, PRINTER_STATUS, ERROR_STATE, DEVICE_TYPE, MARKER_NAME, ALERT,
};

// Only the first `length` bytes of the prefix are compared, so length must equal the number of
// bytes listed. EPSON_MIB brings 7 of them and the other two macros 6 each.
struct Row {
    uint8_t prefix[16];
    uint8_t length;
    Object object;
};

// No prefix here is the start of another, so the order of the rows does not affect the match.
const Row ROWS[] = {
    {{EPSON_MIB, 1, 2, 2, 1, 1, 1, 1, 1}, 15, DEVICE_ID},
    {{EPSON_MIB, 1, 2, 2, 1, 1, 1, 2, 1}, 15, MODEL},
    {{EPSON_MIB, 1, 2, 2, 1, 1, 1, 3, 1}, 15, MODEL},
    {{EPSON_MIB, 1, 2, 2, 1, 1, 1, 4, 1}, 15, STATUS},
    {{EPSON_MIB, 1, 2, 2, 2, 1, 1, 2, 1, 1}, 16, PROGRAM},
    {{PRINTER_MIB, 8, 2, 1, 2, 1}, 11, INPUT_TYPE},
    {{PRINTER_MIB, 8, 2, 1, 9, 1}, 11, INPUT_CAPACITY},
    {{PRINTER_MIB, 10, 2, 1, 3, 1, 1}, 12, CHANNEL_STATE},
    {{PRINTER_MIB, 14, 1, 1, 4, 1, 1}, 12, INTERPRETER},
    {{HOST_MIB, 3, 2, 1, 5, 1}, 11, DEVICE_STATUS},
    {{HOST_MIB, 3, 5, 1, 1, 1}, 11, PRINTER_STATUS},
    {{HOST_MIB, 3, 5, 1, 2, 1}, 11, ERROR_STATE},
    {{HOST_MIB, 3, 2, 1, 4, 1}, 11, DEVICE_TYPE},
    {{PRINTER_MIB, 15, 1, 1, 5, 1, 6}, 12, MARKER_NAME},
    {{PRINTER_MIB, 18, 1, 1}, 9, ALERT},
};

// Longer OIDs match as well; the bytes behind the prefix are left for the cases to check. The
// length test comes first, so memcmp stays within the OID's content.
const Row* row_find(const SnmpOid* oid) {
    for (const Row& row : ROWS)
        if (oid->length >= row.length && memcmp(oid->content, row.prefix, row.length) == 0)
            return &row;
    return nullptr;
}

// The query writes its result through query.out; the return value tells whether number may be
// used.
bool query_number(int port, int code, int32_t* number) {
    PortQuery query;
    query.out = number;
    return port_query(port, code, query) == 0;
}

// The length is the one the query reports when positive, else it is counted up to the terminator,
// at most capacity. The text is emptied first, so a query that writes nothing gives length 0.
bool query_text(int port, int code, char* text, size_t capacity, int* length) {
    PortQuery query;
    text[0] = '\0';
    query.text = text;
    query.capacity = capacity;
    if (port_query(port, code, query) != 0) return false;
    *length = query.value > 0 ? int(query.value) : int(strnlen(text, capacity));
    return true;
}

// Reads the status word the decoders below take apart: lowest byte s0 is the kind, s1 the code, s2
// and s3 the sub-code.
bool summary(int port, uint32_t* status) {
    PortQuery query;
    query.out = status;
    return port_query(port, QUERY_EPSON_SUMMARY, query) == 0;
}

// Gives the Host Resources device status: 2 running, 3 warning, 5 down, and 0 when the word could
// not be read. 0xFFFF0104 gives 2, since both high bytes are FF; 0x00010104 gives 3; 0x00000200
// gives 5, kind 0 with a code other than 1.
int device_status(bool read, uint32_t s) {
    if (!read) return 0;
    int s0 = s & 0xFF, s1 = s >> 8 & 0xFF, s2 = s >> 16 & 0xFF, s3 = s >> 24 & 0xFF;
    if (s0 == 5 || (s0 == 0 && s1 != 1)) return 5;
    return s2 == 0xFF && s3 == 0xFF ? 2 : 3;
}

// Gives the Host Resources printer status: 3 idle, 4 printing, 1 other. Kind 0 counts as printing
// only with code 1, and kinds other than 0, 4 and 5 count as printing too.
int printer_status(bool read, uint32_t s) {
    if (!read) return 1;
    int s0 = s & 0xFF, s1 = s >> 8 & 0xFF;
    if (s0 == 4) return 3;
    if (s0 == 5) return 1;
    if (s0 == 0) return s1 == 1 ? 4 : 1;
    return 4;
}

// Builds the first byte of the detected-error bit string, whose bit 0 is the highest bit: 0x80 low
// paper, 0x40 no paper, 0x08 door open, 0x04 jammed, 0x02 offline. 0x00010600 sets offline, no
// paper and low paper, together 0xC2.
uint8_t error_state(bool read, uint32_t s) {
    if (!read) return 0;
    int s0 = s & 0xFF, s1 = s >> 8 & 0xFF, s2 = s >> 16 & 0xFF, s3 = s >> 24 & 0xFF;
    // Kind 5 reports offline alone, whatever the other bytes hold.
    if (s0 == 5) return 0x02;
    uint8_t bits = 0;
    if (s0 == 0 && s1 != 1) bits |= 0x02;
    if (s1 == 4) bits |= 0x04;
    if (s1 == 2) bits |= 0x08;
    if (s1 == 6) bits |= 0x40;
    if (s3 == 0 && s2 == 1) bits |= 0x80;
    return bits;
}

// Three letters decide, and case matters. Other text, the empty one included, gives 1.
int input_type(const char* text) {
    if (strncmp(text, "Tra", 3) == 0) return 7;
    if (strncmp(text, "She", 3) == 0) return 3;
    if (strncmp(text, "Man", 3) == 0) return 5;
    return 1;
}

int device_type(int port, SnmpValue* value) {
    static const uint8_t HEAD[] = {0x06, 0x0B, EPSON_MIB, 0x01, 0x02, 0x01};
    int32_t level = 0;
    const char* emulation = "";
    // When the level cannot be read, or is not 1, 2 or 3, the model stands without a prefix.
    if (query_number(port, QUERY_EPSON_LEVEL, &level))
        emulation = level == 1 ? "EmulatePrinter" : level == 2 || level == 3 ? "Emulate" : "";
    std::string text = std::string(emulation) + port_model(port);
    // The limit lets the text's length fit in the one byte stored before it, and the text in the
    // 255 bytes reserved for it.
    if (text.size() > 255) text.resize(255);
    uint8_t bytes[sizeof HEAD + 1 + 255];
    memcpy(bytes, HEAD, sizeof HEAD);
    bytes[sizeof HEAD] = uint8_t(text.size());
    memcpy(bytes + sizeof HEAD + 1, text.data(), text.size());
    value->set_bytes(SNMP_OID, bytes, int(sizeof HEAD + 1 + text.size()));
    return SNMP_NO_ERROR;
}

int alert(const SnmpOid* oid, SnmpValue* value, int port) {
    uint32_t s = 0;
    // The 9-byte prefix must be followed by exactly three more bytes: the column and two index
    // bytes. Checking this first ensures that content[9] exists and saves the query for other
    // lengths.
    if (oid->length != 12 || !summary(port, &s)) return SNMP_NO_SUCH_NAME;
    // The whole upper half of the word is the sub-code. 0xFFFFFF04 has code 255 and sub-code
    // 0xFFFF, which gives 16, one past the last row listed above, and so no alert.
    const EpsonAlertRow* row = epson_alert_row(
        enpc_status_code(int(s & 0xFF), int(s >> 8 & 0xFF), int(s >> 16)));
    if (!row) return SNMP_NO_SUCH_NAME; // no alert stands
    int32_t number = 0;
    // content[9], the first byte behind the prefix, is the column. Columns without a case answer
    // the integer 0.
    switch (oid->content[9]) {
    case 2: number = row->severity; break;
    case 3: number = row->training; break;
    case 4: number = 1; break;
    case 5: number = -1; break;
    case 6: number = -2; break;
    case 7: number = row->code; break;
    case 8:
        value->set_bytes(SNMP_OCTETS, row->text, int(strlen(row->text)));
        return SNMP_NO_ERROR;
    default: break;
    }
    value->set_integer(SNMP_INTEGER, number);
    return SNMP_NO_ERROR;
}

} // namespace

// Maps a status to an alert row number. Kind 5 is decided before the code is looked at, and the
// sub-code matters only with code 255.
int enpc_status_code(int kind, int code, int sub_code) {
    if (kind == 5) return 0;
    if (code == 0) return 1;
    if (code >= 2 && code <= 7) return code;
    // Code 8 has no row, so the codes above it move down by one: 9 gives 8 and 12 gives 11. Codes
    // 1 and 8 fall through to 12, "Unknown error".
    if (code >= 9 && code <= 12) return code - 1;
    if (code == 255) {
        if (sub_code == 0) return 13;
        if (sub_code == 1) return 14;
        return sub_code == 0xFFFF ? 16 : 15;
    }
    return 12;
}

// Null for an index outside the table; alert() relies on this to tell that no alert stands.
const EpsonAlertRow* epson_alert_row(int index) {
    return index >= 0 && index < EPSON_ALERT_ROWS ? &ALERT_ROWS[index] : nullptr;
}

// Returns the row number, or -1 when no name fits. Longer names must stay ahead of their own
// beginnings: "PCLXL" finds row 16 only because "PCL" comes after it in row 17. A row inserted
// earlier shifts the numbers behind it.
int cmdset_index(const char* text) {
    int row = 0;
    for (const CommandSetRow& entry : COMMAND_SETS) {
        if (strncmp(text, entry.name, strlen(entry.name)) == 0) return row;
        ++row;
    }
    return -1;
}

const CommandSetRow* cmdset_row(int index) {
    return index >= 0 && index < COMMAND_SET_ROWS ? &COMMAND_SETS[index] : nullptr;
}

int epson_mib_value(SnmpOid* oid, SnmpValue* value, int port) {
    const Row* row = row_find(oid);
    if (!row) return SNMP_NO_SUCH_NAME;
    // The last content byte serves as the input number in the two input cases; it is the whole arc
    // for numbers below 128.
    int last = oid->length > 0 ? oid->content[oid->length - 1] : 0;
    switch (row->object) {
    case DEVICE_ID: {
        std::string id = port_device_id(port);
        value->set_bytes(SNMP_OCTETS, id.data(), int(id.size()));
        return SNMP_NO_ERROR;
    }
    case MODEL: {
        std::string model = port_model(port);
        value->set_bytes(SNMP_OCTETS, model.data(), int(model.size()));
        return SNMP_NO_ERROR;
    }
    // The block lends the query a local buffer with its capacity in size; the length to send is
    // taken from the block afterwards.
    case STATUS: {
        uint8_t buffer[EPSON_CACHE_SIZE];
        DataBlock block;
        block.data = buffer;
        block.size = sizeof buffer;
        PortQuery query;
        query.out = &block;
        if (port_query(port, QUERY_EPSON_STATUS, query) != 0) return SNMP_NO_SUCH_NAME;
        value->set_bytes(SNMP_OCTETS, buffer, block.length);
        return SNMP_NO_ERROR;
    }
    case PROGRAM: {
        char text[64];
        int length = 0;
        if (!query_text(port, QUERY_EPSON_PROGRAM, text, sizeof text, &length))
            return SNMP_NO_SUCH_NAME;
        // The answer is 6 bytes whatever the length of the text: a longer one is cut, and one of 4
        // bytes is followed by two zero bytes.
        uint8_t six[6] = {};
        memcpy(six, text, size_t(length < 6 ? length : 6));
        value->set_bytes(SNMP_OCTETS, six, 6);
        return SNMP_NO_ERROR;
    }
    case INPUT_TYPE: {
        char text[64];
        int length = 0;
        // An OID of 11 bytes is the bare prefix, whose last byte would pass for an input number.
        // The length test comes first, so no query is made for it.
        if (oid->length < 12 ||
            !query_text(port, QUERY_EPSON_INPUTS + last, text, sizeof text, &length))
            return SNMP_NO_SUCH_NAME;
        value->set_integer(SNMP_INTEGER, input_type(text));
        return SNMP_NO_ERROR;
    }
    case INPUT_CAPACITY: {
        int32_t number = 0;
        PortQuery query;
        query.out = &number;
        if (oid->length < 12) return SNMP_NO_SUCH_NAME;
        // Inputs count from 1, so input 1 asks for QUERY_EPSON_INPUT_SIZE itself and input 2 for
        // the code after it.
        int status = port_query(port, QUERY_EPSON_INPUT_SIZE - 1 + last, query);
        if (status != 0) return SNMP_NO_SUCH_NAME;
        value->set_integer(SNMP_INTEGER, number);
        return SNMP_NO_ERROR;
    }
    case CHANNEL_STATE: {
        // The port number is checked before port_active is called. A port out of range, without an
        // active object or with its printer not online answers 6, not an error.
        PeripheralIO* active = port >= 0 && port < PORT_SLOTS ? port_active(port) : nullptr;
        value->set_integer(SNMP_INTEGER, active && active->printer_online() ? 7 : 6);
        return SNMP_NO_ERROR;
    }
    case INTERPRETER: {
        int32_t number = 5;
        // Sets 5 again, so the default holds whatever a failed query left in number.
        if (!query_number(port, QUERY_EPSON_CMDSET_ROW, &number)) number = 5;
        value->set_integer(SNMP_INTEGER, number);
        return SNMP_NO_ERROR;
    }
    case DEVICE_STATUS:
    case PRINTER_STATUS:
    case ERROR_STATE: {
        uint32_t s = 0;
        // A failed read is no SNMP error here: the decoders receive the flag and answer 0 for the
        // device status, 1 for the printer status and no error bits.
        bool read = summary(port, &s);
        if (row->object == ERROR_STATE) {
            uint8_t bits = error_state(read, s);
            value->set_bytes(SNMP_OCTETS, &bits, 1);
        } else {
            value->set_integer(SNMP_INTEGER, row->object == DEVICE_STATUS ? device_status(read, s)
                                                                          : printer_status(read, s));
        }
        return SNMP_NO_ERROR;
    }
    case DEVICE_TYPE:
        return device_type(port, value);
    case MARKER_NAME:
        value->set_bytes(SNMP_OCTETS, "other", 5);
        return SNMP_NO_ERROR;
    case ALERT:
        return alert(oid, value, port);
    }
    // Each case above returns, so only an Object value without a case gets here.
    return SNMP_NO_SUCH_NAME;
}
