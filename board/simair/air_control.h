// The air's control commands, one per datagram:
//   radio NAME MAC FREQ      a new radio; a known name starts again (new address and
//                            frequency, default signals, no listener)
//   freq NAME FREQ           moves a radio to another frequency
//   signal A B DBM           the signal between two radios (both ways)
//   tx NAME HEX              carries a frame from a radio; answers "acked" or "noack"
//   listen NAME              the sender of this command receives "rx FREQ DBM HEX" for
//                            every frame the radio receives
//   gate                     what the data path lets through for the LAN's own traffic
//                            (data_gate.h): "open", "eapol" or "closed"; FAIL without one
// and the scanning face's commands (scan_face.h), the association face's (assoc_face.h) and
// the off-channel face's (offchan_face.h).
// Other answers are "OK" or "FAIL".
#pragma once

#include "board/simair/air.h"
#include "board/simair/assoc_face.h"
#include "board/simair/data_gate.h"
#include "board/simair/offchan_face.h"
#include "board/simair/pcap_writer.h"
#include "board/simair/scan_face.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace air {

class AirControl {
public:
    // A listener is a client address (raw socket address bytes); send delivers a line to it.
    using Address = std::string;
    using Send = std::function<void(const Address& to, const std::string& line)>;

    // The clock gives the milliseconds of a steady clock (tests give their own).
    using Clock = std::function<Millis()>;

    AirControl(Air& air, PcapWriter* pcap, Send send, Clock clock = steady_millis);

    // Runs one command from a client and returns the answer.
    std::string handle(const std::string& command, const Address& sender);

    // When the air next has something to do by itself (a scan moving on, an association
    // face's timeout), and doing what is due.
    std::optional<Millis> next_deadline() const;
    void advance();

    static Millis steady_millis();

    // The off-channel face: its remain-on-channel machinery serves others too.
    OffchanFace& offchan_face() { return m_offchan; }

    // The association face: the kernel's access point ends associations through it.
    AssocFace& assoc_face() { return m_assoc; }

    // The scanning face: the kernel's access point beacons only while no scan has its radio
    // off the channel.
    const ScanFace& scan_face() const { return m_scan; }

    // The data path that follows the associations and keys of the device's radio from now
    // on (none by default).
    void set_gate(DataGate* gate);
    DataGate* gate() { return m_gate; }

private:
    using Words = std::vector<std::string>;
    // One command: its word, its count of words (the command included) and its handler.
    struct Command {
        const char* word;
        size_t words; // with the command word
        std::string (AirControl::*run)(const Words& words, const Address& sender);
        size_t max_words = 0; // more words allowed up to this count (0: exactly `words`)
    };
    static const Command COMMANDS[];

    std::string radio(const Words& words, const Address& sender);
    std::string freq(const Words& words, const Address& sender);
    std::string signal(const Words& words, const Address& sender);
    std::string tx(const Words& words, const Address& sender);
    std::string listen(const Words& words, const Address& sender);
    std::string scan(const Words& words, const Address& sender);
    std::string scan_abort(const Words& words, const Address& sender);
    std::string results(const Words& words, const Address& sender);
    std::string notify(const Words& words, const Address& sender);
    std::string level(const Words& words, const Address& sender);
    std::string watch(const Words& words, const Address& sender);

    std::string auth(const Words& words, const Address& sender);
    std::string assoc(const Words& words, const Address& sender);
    std::string deauth(const Words& words, const Address& sender);
    std::string disassoc(const Words& words, const Address& sender);
    std::string peer(const Words& words, const Address& sender);
    std::string key(const Words& words, const Address& sender);
    std::string keys(const Words& words, const Address& sender);
    std::string off(const Words& words, const Address& sender);
    std::string gate(const Words& words, const Address& sender);

    std::string roc(const Words& words, const Address& sender);
    std::string roc_cancel(const Words& words, const Address& sender);
    std::string offchan(const Words& words, const Address& sender);

    // Carries a frame from a radio: the pcap record and the receivers' lines (the faces may
    // take some), then the frames the faces sent meanwhile. False for an unknown radio or a
    // frame too short to carry.
    bool carry(const std::string& radio, const std::vector<uint8_t>& frame, TxResult* result);
    // Sends a line to the listener of a radio, if it has one.
    void to_listener(const std::string& radio, const std::string& line);

    Air& m_air;
    PcapWriter* m_pcap;
    Send m_send;
    Clock m_clock;
    std::map<std::string, Address> m_listeners; // by radio
    ScanFace m_scan;
    AssocFace m_assoc;
    OffchanFace m_offchan;
    DataGate* m_gate = nullptr;
    // Frames a face sends while a frame is carried, carried after it.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_queued;
    bool m_carrying = false;
};

} // namespace air
