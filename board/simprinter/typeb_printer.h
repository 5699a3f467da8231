// The simulated EPSON Type-B printer: the printer side of the board's Type-B slot. Each
// device file of the slot driver (DIR/epsb/data, mncmd, opcmd) and of the 1284.4 driver
// (DIR/dot4/epsb/print, control, mib, trap) is a UNIX socket here (board/epsb_sim_wire.h):
// the card's bytes on one connection, its ioctl and fsync requests on another.
//
// Personalities: "plain" answers the identity command with 0xE0; "id" with its info text
// (and gives its device ID and status text through the command channel); "d4" announces
// "D4" and speaks SNMP on the MIB channel (bare Get, GetNext and Set from a store of
// objects), grants the print channel by a trap, and sends panel traps on command.
//
// Logged in events.log: every ioctl and fsync ("typeb ioctl DEVICE REQUEST VALUE"), every
// operation command ("typeb opcmd N"), every Set ("typeb set OID VALUE"), the d4 print
// channel's two leading bytes ("typeb lead HEX"), trap acknowledgements, "typeb gone".
//
// Commands: paper-out|cover|jam|offline on|off | grant withhold N | panel address A.B.C.D |
//   panel mask A.B.C.D | panel gateway A.B.C.D | panel method 1|2 | panel statuspage |
//   gone | cut | status
#pragma once

#include "board/simprinter/epson_remote.h"
#include "board/simprinter/line_printer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace simprinter {

class TypeBPrinter final : public LinePrinter {
public:
    TypeBPrinter(const std::string& directory, const std::string& name,
                 const std::string& personality, const std::string& device_id,
                 const RecordSettings& recording, EventLog* log);
    ~TypeBPrinter() override;

    // Listens on every device socket; false on failure.
    bool open();
    std::string command(const std::string& line) override;
    void watch(const Watch& watch) override;

    struct Connection {
        int fd = -1;
        char kind = 0; // 0 until its first byte: 'D' data, 'R' requests
        std::string input;
    };
    struct Device {
        std::string name;
        std::string path;
        int listener = -1;
        std::vector<std::unique_ptr<Connection>> connections;
        bool refused = false; // "gone": no new connection, the open ones dropped
    };

private:
    Device* device(const std::string& name);
    int data_fd(const std::string& name);
    void send(const std::string& device_name, const std::string& bytes);
    void accept_on(Device* device);
    void receive(Device* device, Connection* connection);
    void data(Device* device, Connection* connection);
    void request(Device* device, Connection* connection);
    void operation(uint8_t command);
    void from_card_mncmd(Connection* connection);
    void mib_request(Connection* connection);
    void send_trap(const std::string& enterprise, int generic, int specific,
                   const std::string& varbinds);
    std::string status_text() const;
    uint8_t error_state() const;
    std::string framed(const std::string& payload, uint8_t status) const;

    std::string m_personality;
    std::string m_device_id;
    std::vector<std::unique_ptr<Device>> m_devices;
    EpsonConditions m_conditions;
    int m_control = 0;
    int m_status = 1;
    int m_packet_stage = 0; // 1 waiting for the card's packet, 2 for its acknowledgement
    std::string m_packet;   // the card's last command-channel packet payload
    bool m_lead_seen = false;
    int m_withhold = 0;
    std::map<std::string, std::pair<uint8_t, std::string>> m_objects; // by OID content
};

} // namespace simprinter
