// Where the content of a mail command goes: the parts a command uses (text for print, QAMP
// stream and set parameters; application or image for print attachment and streama;
// application for update), the password line of the protected commands, and the print
// job (with its banner page), the printer's stream channel, the parameter store or the
// firmware image that receive the decoded data.
#pragma once

#include "printer/job/job_road.h"
#include "services/mail/mail_context.h"
#include "services/mail_body/mail_parser.h"
#include "services/mail_body/mail_settings.h"

#include <functional>
#include <memory>

// The QAMP stream channel of a printer port.
constexpr int STREAM_SELECTOR = 140;

class MailContent final : public MailPartHandler {
public:
    // execute runs once, right after the mail's header (the command decides there).
    MailContent(MailContext* context, MailRecord* record,
                std::function<void(MailContent&)> execute);
    // Ends what is still open (close()).
    ~MailContent() override;
    MailContent(const MailContent&) = delete;
    MailContent& operator=(const MailContent&) = delete;

    // For the command: a job on the record's logical printer, named by the subject, its user
    // and host taken from the From address, claimed once. False when no record is free or
    // the printer refused (the record's error flag is set).
    bool open_print_job();
    // Channel 140 of physical port 0; false (error flag) when it does not open.
    bool open_stream_channel();
    // Ends the print job, closes the stream channel, and ends an image still open.
    void close();

    // The update: whether an image part was fed, and the result it got.
    bool firmware_fed() const { return m_firmware_fed; }
    int firmware_result() const { return m_firmware_result; }

    void header_end() override;
    PartUse part_start(int type, int encoding) override;
    void part_data(const uint8_t* data, size_t length) override;
    void part_end(bool decoded) override;

private:
    enum class Sink { None, Print, Stream, Parameters, Password, Firmware };

    void print(const uint8_t* data, size_t length);
    void stream(const uint8_t* data, size_t length);
    void firmware(const uint8_t* data, size_t length);
    bool text_line(const std::string& line);
    void firmware_end();

    MailContext* m_context;
    MailRecord* m_record;
    std::function<void(MailContent&)> m_execute;
    Sink m_sink = Sink::None;
    std::unique_ptr<ServiceJob> m_job;
    bool m_banner = false; // the logical printer's banner setting when the job was taken
    int m_channel = -1;
    LineSplitter m_lines;
    bool m_firmware_open = false;
    bool m_firmware_fed = false;
    int m_firmware_result = UPDATE_NO_FIRMWARE;
};
