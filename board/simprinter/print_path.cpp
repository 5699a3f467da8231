/*
 * Wires the print stream to the recorder and the answers back to the host. Bytes pass through pjl
 * when the device ID names PJL, else straight to the recorder, and a closing 1284.4 print channel
 * ends the open job.
 */
#include "board/simprinter/print_path.h"

#include "board/simprinter/device_id_facts.h"

namespace simprinter {

// The callbacks use pjl and m_to_host, which are constructed after dot4, so none may run during
// construction.
PrintPath::PrintPath(EventLog* log, const std::string& name, Recorder& printed,
                     std::function<void(const std::string& bytes)> to_host)
    : recorder(printed), agent(log, name),
      dot4(log, name,
           {[this](const std::string& bytes) { m_to_host(bytes); },
            [this](const uint8_t* bytes, size_t length) { print(bytes, length); },
            [this] {
                // Bytes the responder still holds back reach the recorder here; after end_job they
                // would open a new job.
                pjl.end_of_stream();
                recorder.end_job("close");
            }}),
      pjl(
          log, name, [this](const uint8_t* bytes, size_t length) { recorder.data(bytes, length); },
          [this](const std::string& text) { reply(text); }),
      m_to_host(std::move(to_host)) {
    dot4.set_agent(&agent, false);
}

void PrintPath::device_id_changed(const std::string& device_id) {
    DeviceIdFacts facts = device_id_facts(device_id);
    speaks_pjl = facts.pjl;
    dot4.set_services(std::move(facts.services));
    agent.set_device_id(device_id);
    dot4.set_agent(&agent, facts.hp);
}

void PrintPath::print(const uint8_t* data, size_t length) {
    if (speaks_pjl)
        pjl.data(data, length);
    else
        recorder.data(data, length);
}

void PrintPath::reply(const std::string& text) {
    if (dot4.linked())
        dot4.print_reply(text);
    else
        m_to_host(text);
}

} // namespace simprinter
