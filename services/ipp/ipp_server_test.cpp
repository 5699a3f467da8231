/*
 * Sends HTTP requests, mostly POSTs of hand-built IPP messages, to the IPP server and checks the
 * HTTP head, the decoded attributes, the job records and the bytes that reached the printer port.
 * Tests of one round trip go through exchange or request and look at the finished answer. Tests
 * that must act in the middle of a Print-Job start ipp_connection_task on a Client and step it
 * with settle and run. The sender list, the device password, the client's address and the port
 * states are shared with the server, so a test sets them before the request they should affect and
 * puts them back before it relies on the usual ones again.
 */
#include "services/ipp/ipp_server.h"

#include "printer/job/print_job.h"
#include "services/ipp/ipp_keywords.h"
#include "services/testing/ipp_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ipp_test::Answer;
using ipp_test::Message;
using ipp_test::parse_answer;
using service_test::jobs_in_use;
using service_test::pattern;

class IppServer : public ipp_test::IppTest {
protected:
    // A Print-Job as ipptool sends it: user, format, and a copies job attribute.
    static Message print_job(const std::string& user = "root") {
        Message message(OP_PRINT_JOB);
        // The copies attribute is what turns the answer of a printed job into IPP_OK_IGNORED
        // instead of IPP_OK, even with the value 1. Tests that print this message expect that
        // status.
        message.operation_group()
            .text(TAG_NAME, "requesting-user-name", user)
            .text(TAG_MIME_TYPE, "document-format", "application/octet-stream")
            .group(TAG_JOB)
            .integer(TAG_INTEGER, "copies", 1)
            .end();
        // The end tag is already written, so a caller can append the document's bytes directly to
        // message.bytes.
        return message;
    }

    // Returned without its end tag: callers add further attributes and then call end(), or leave
    // it out on purpose to send a message that stops short. The request id 7 is the one
    // expect_operation_group looks for by default.
    static Message printer_attributes(uint16_t version = 0x0101,
                                      const std::string& uri = "ipp://192.0.2.10/ipp/lp1") {
        Message message(OP_GET_PRINTER_ATTRIBUTES, 7, version);
        message.operation_group("printer-uri", uri);
        return message;
    }

    // A job record as another protocol leaves it.
    PrintJob* job_record(int32_t state, const char* user = "alice", int32_t kind = JOB_KIND_LPR) {
        PrintJob* job = job_init(job_take_free(), 0);
        // The id is set by hand, so the counter has to move past it. Otherwise the next job would
        // get the same number and a lookup by job-id could find the wrong record.
        job->id = job_next_id();
        job_next_id_set(job->id + 1);
        job->state = state;
        job->kind = kind;
        job_set_user(job, user);
        // A fixed creation time, which the Get-Jobs test reads back as time-at-creation.
        job->created = 5;
        return job;
    }
};

// The message of an answer carries the request's id, its charset and language first.
void expect_operation_group(const Answer& answer, uint32_t request_id = 7) {
    // A failed ASSERT returns from this helper only, and the calling test goes on. It is needed
    // here because the lines below index groups[0] and its first two attributes.
    ASSERT_TRUE(answer.parsed) << answer.head;
    EXPECT_EQ(answer.request_id, request_id);
    ASSERT_FALSE(answer.groups.empty());
    EXPECT_EQ(answer.groups[0].tag, TAG_OPERATION);
    ASSERT_GE(answer.groups[0].attributes.size(), 2u);
    EXPECT_EQ(answer.groups[0].attributes[0].name, "attributes-charset");
    EXPECT_EQ(answer.groups[0].attributes[1].text(), "en-us");
}

TEST_F(IppServer, OtherMethodsGetTheHomePagePointerAndOtherPathsNotFound) {
    Answer page = exchange("GET /ipp/lp3 HTTP/1.1\r\nHost: x\r\n\r\n");
    // The head is compared whole. The pointer page has no Content-Length, because ipp_answer_send
    // writes one only for an IPP body or a password challenge; the closing connection marks the
    // end of the page.
    EXPECT_EQ(page.head, "HTTP/1.1 200 OK\r\nPragma: no-cache\r\nConnection: close\r\n"
                         "Content-Type: text/html\r\n");
    EXPECT_EQ(page.body, "<HTML><HEAD><META HTTP-EQUIV=\"REFRESH\" CONTENT=\"0; "
                         "URL=http://192.0.2.10/\"></HEAD><BODY><P>For more printserver info "
                         "please open the <A HREF=\"http://192.0.2.10/\">192.0.2.10</A> home "
                         "page</BODY></HTML>");
    // A printer number past the eight, a name without a number, a job suffix without a number, and
    // a foreign path. The IPP message itself is well formed, so only the path can cause the 404.
    for (const char* path : {"/ipp/lp9", "/ipp/x", "/ipp/lp1/jobx", "/printer/lp1"}) {
        SCOPED_TRACE(path);
        Answer answer =
            exchange(ipp_test::http_post(printer_attributes().end().bytes, false, 1, path));
        EXPECT_EQ(answer.head, "HTTP/1.1 404 Not Found\r\nPragma: no-cache\r\nConnection: "
                               "close\r\n");
        EXPECT_EQ(answer.body, "");
    }
    // A client that leaves before its request line hears "404 Not Found" too.
    EXPECT_EQ(parse_answer(exchange_raw("", 1, Shut::Yes)).head,
              "HTTP/1.1 404 Not Found\r\nPragma: no-cache\r\nConnection: "
              "close\r\n");
}

TEST_F(IppServer, BrokenAndRefusedRequestsGetTheirStatusAndPrintNothing) {
    // 60,000 still fits the 16-bit length field of an IPP value but is above 32,767, so a length
    // read as a signed number would turn negative.
    const std::string big(60000, 'n');
    // The rows with a broken length lie about it in different places. In "text with a language
    // past its value" the value is 7 bytes long (2 + 2 + 2 + 1), but its inner length claims 50.
    // In "value past the end" the length says 900 and 5 bytes follow. The fidelity row shows that
    // a copies value which is otherwise just ignored refuses the job once ipp-attribute-fidelity
    // is true. The last row is the only one that is accepted: an oversized name is no error.
    struct Case {
        const char* what;
        std::string body;
        uint16_t status;
    } cases[] = {
        {"version 2.0", Message(OP_GET_PRINTER_ATTRIBUTES, 7, 0x0200).operation_group().end().bytes,
         IPP_VERSION_NOT_SUPPORTED},
        {"Create-Job", Message(0x0005).operation_group().end().bytes, IPP_OPERATION_NOT_SUPPORTED},
        {"charset",
         Message(OP_GET_PRINTER_ATTRIBUTES)
             .group(TAG_OPERATION)
             .text(TAG_CHARSET, "attributes-charset", "koi8-r")
             .end()
             .bytes,
         IPP_CHARSET_NOT_SUPPORTED},
        {"language first",
         Message(OP_GET_PRINTER_ATTRIBUTES)
             .group(TAG_OPERATION)
             .text(TAG_LANGUAGE, "attributes-natural-language", "en")
             .text(TAG_CHARSET, "attributes-charset", "utf-8")
             .end()
             .bytes,
         IPP_BAD_REQUEST},
        {"job path as printer", printer_attributes(0x0101, "ipp://h/ipp/lp4/job7").end().bytes,
         IPP_BAD_REQUEST},
        {"no target",
         Message(OP_GET_PRINTER_ATTRIBUTES).operation_group("job-name", "x").end().bytes,
         IPP_BAD_REQUEST},
        {"requested-attributes in Validate-Job",
         Message(OP_VALIDATE_JOB)
             .operation_group()
             .text(TAG_KEYWORD, "requested-attributes", "all")
             .end()
             .bytes,
         IPP_BAD_REQUEST},
        {"job without id", Message(OP_GET_JOB_ATTRIBUTES).operation_group().end().bytes,
         IPP_BAD_REQUEST},
        {"unknown job",
         Message(OP_GET_JOB_ATTRIBUTES)
             .operation_group()
             .integer(TAG_INTEGER, "job-id", 999)
             .end()
             .bytes,
         IPP_NOT_FOUND},
        {"format",
         printer_attributes().text(TAG_MIME_TYPE, "document-format", "application/pdf").end().bytes,
         IPP_FORMAT_NOT_SUPPORTED},
        {"compression",
         Message(OP_PRINT_JOB)
                 .operation_group()
                 .text(TAG_KEYWORD, "compression", "gzip")
                 .end()
                 .bytes +
             "data",
         IPP_COMPRESSION_NOT_SUPPORTED},
        {"fidelity",
         Message(OP_PRINT_JOB)
                 .operation_group()
                 .boolean("ipp-attribute-fidelity", true)
                 .group(TAG_JOB)
                 .integer(TAG_INTEGER, "copies", 2)
                 .end()
                 .bytes +
             "data",
         IPP_ATTRIBUTES_NOT_SUPPORTED},
        {"3-byte integer", printer_attributes().attribute(TAG_INTEGER, "limit", "abc").end().bytes,
         IPP_BAD_REQUEST},
        {"range of 4 bytes",
         printer_attributes().attribute(TAG_RANGE, "page-ranges", "abcd").end().bytes,
         IPP_BAD_REQUEST},
        {"text with a language past its value",
         printer_attributes()
             .attribute(TAG_NAME_LANGUAGE, "requesting-user-name",
                        ipp_test::u16(2) + "en" + ipp_test::u16(50) + "x")
             .end()
             .bytes,
         IPP_BAD_REQUEST},
        {"value past the end",
         printer_attributes().bytes + char(TAG_NAME) + ipp_test::u16(4) + "name" +
             ipp_test::u16(900) + "short",
         IPP_BAD_REQUEST},
        {"no end tag", printer_attributes().bytes, IPP_BAD_REQUEST},
        {"unknown group without end", printer_attributes().group(0x09).bytes, IPP_BAD_REQUEST},
        {"extension tag", printer_attributes().attribute(0x7F, "x", "y").end().bytes,
         IPP_BAD_REQUEST},
        {"out-of-band where a delimiter is due", printer_attributes().group(0x13).end().bytes,
         IPP_BAD_REQUEST},
        {"header only", ipp_test::u16(0x0101) + ipp_test::u16(OP_GET_JOBS), IPP_BAD_REQUEST},
        {"a 60,000-byte value", printer_attributes().text(TAG_NAME, "job-name", big).end().bytes,
         IPP_OK_IGNORED},
    };
    for (const Case& test : cases) {
        // The body is sent with both HTTP framings, since the parser must come to the same status
        // whether the length is known beforehand or arrives chunk by chunk.
        for (bool chunked : {false, true}) {
            SCOPED_TRACE(std::string(test.what) + (chunked ? " chunked" : " plain"));
            Answer answer = exchange(ipp_test::http_post(test.body, chunked, 3), 3);
            // A refusal by IPP still travels with HTTP status 200; the reason is only in the IPP
            // status of the body. The 17 characters are the status line with its line end.
            EXPECT_EQ(answer.head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
            EXPECT_EQ(answer.status, test.status);
            if (test.status != IPP_VERSION_NOT_SUPPORTED) {
                // The request id takes bytes 4 to 7 of the message. The "header only" body has
                // just 4 bytes, so its id was never read and the answer carries 0.
                expect_operation_group(answer, test.body.size() < 8 ? 0 : 7);
            } else {
                EXPECT_TRUE(answer.parsed);
            }
        }
    }
    // Checked once after the whole table. The compression and fidelity rows carry document data,
    // which must neither reach the printer nor leave a job record in use.
    EXPECT_EQ(port().received, "");
    EXPECT_TRUE(jobs_in_use().empty());
}

TEST_F(IppServer, PrintJobPrintsTheDocumentAndDescribesTheJob) {
    const std::string document = pattern(150000);
    const std::string long_name(200, 'j');
    // Follows the job ids: the plain round is expected to print job 1 and the chunked round job 2.
    int number = 0;
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "plain");
        // The port keeps collecting over both rounds, so it is emptied for the comparison with a
        // single document.
        port().received.clear();
        Message message(OP_PRINT_JOB);
        message.operation_group()
            .text(TAG_NAME, "requesting-user-name", "alice")
            .text(TAG_NAME, "job-name", long_name)
            .text(TAG_NAME, "document-name", std::string(60000, 'd'))
            .text(TAG_MIME_TYPE, "document-format", "application/octet-stream")
            .group(TAG_JOB)
            .integer(TAG_INTEGER, "copies", 2)
            .end();
        Answer answer = exchange(ipp_test::http_post(message.bytes + document, chunked, 5), 5);
        ++number;
        // Equality over the full 150,000 bytes shows that no IPP attribute and no chunk framing
        // got into the print data, and that nothing was lost between reads.
        EXPECT_EQ(port().received, document);
        EXPECT_EQ(answer.status, IPP_OK_IGNORED);
        expect_operation_group(answer);
        const ipp_test::Group* unsupported = answer.first(TAG_UNSUPPORTED_GROUP);
        ASSERT_NE(unsupported, nullptr);
        // Only copies is reported. The 200-character job name and the 60,000-character document
        // name are too long to be kept whole, yet they do not count as unsupported.
        ASSERT_EQ(unsupported->attributes.size(), 1u);
        EXPECT_EQ(unsupported->attributes[0].name, "copies");
        EXPECT_EQ(unsupported->attributes[0].tag, TAG_UNSUPPORTED);

        const ipp_test::Group* job = answer.first(TAG_JOB);
        ASSERT_NE(job, nullptr);
        std::vector<std::string> names;
        for (const ipp_test::Attribute& attribute : job->attributes)
            names.push_back(attribute.name);
        // The order is compared too, so a new or moved attribute in the job group of a Print-Job
        // answer has to be changed here as well.
        EXPECT_EQ(names,
                  (std::vector<std::string>{"job-uri", "job-id", "job-state", "job-state-reasons",
                                            "job-media-sheets-completed"}));
        EXPECT_EQ(job->find("job-uri")->text(),
                  "ipp://192.0.2.10/ipp/lp1/job" + std::to_string(number));
        EXPECT_EQ(job->find("job-id")->number(), number);
        // print_job sends the answer before it calls print.end(), so the answer describes a job
        // that is still going out. The record read further down was looked up after the exchange
        // and is already completed. Swapping those two calls would change this value.
        EXPECT_EQ(job->find("job-state-reasons")->text(), "job-outgoing");
        EXPECT_EQ(job->find("job-media-sheets-completed")->number(), -2);

        PrintJob* record = job_find(number);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->state, JOB_COMPLETED);
        EXPECT_EQ(record->kind, JOB_KIND_IPP);
        EXPECT_EQ(record->ipp_version, 0x0101);
        EXPECT_STREQ(record->user, "alice");
        // Of the 200 characters sent, the record keeps the first 127.
        EXPECT_EQ(std::string(record->name), long_name.substr(0, 127));
        EXPECT_STREQ(record->host, "127.0.0.1");
        // Counts the document alone, without the IPP attributes that came before it in the same
        // HTTP body.
        EXPECT_EQ(record->bytes, document.size());
    }
}

TEST_F(IppServer, PrintJobWaitsForTheBusyPrinterWhileItsClientStays) {
    port_states[0].owner_task = TASK_MAX - 1; // another job holds the printer
    const std::string document = pattern(20000);
    {
        // The client leaves while it waits: its job is given back and nothing prints.
        service_test::Client client;
        client.serve(ipp_connection_task, 0, "ippd");
        client.send(ipp_test::http_post(print_job().bytes + document));
        // The expected result is that nothing happens, so there is no condition to wait for. The
        // server just gets time to read the request and to start retrying its claim.
        settle(300);
        EXPECT_FALSE(client.task_ended());
        // client_waits notices the closed connection between two tries and stops the claim,
        // although unread document data may still be waiting in the socket.
        client.close_now();
        EXPECT_TRUE(run([&] { return client.task_ended(); }));
    }
    EXPECT_TRUE(jobs_in_use().empty());

    service_test::Client waiting;
    waiting.serve(ipp_connection_task, 0, "ippd");
    waiting.send(ipp_test::http_post(print_job().bytes + document));
    settle(300);
    EXPECT_EQ(port().received, "");
    // Gives the printer free. The next try of the waiting claim succeeds, and only then is the
    // document read.
    port_states[0].owner_task = -1;
    // The condition also does the client's part: it feeds the request and takes in the answer
    // while the tasks run. Without that the document could stall halfway and the task would never
    // end.
    EXPECT_TRUE(run([&] {
        waiting.feed();
        waiting.receive();
        return waiting.task_ended() && waiting.closed();
    }));
    EXPECT_EQ(port().received, document);
    EXPECT_EQ(ipp_test::parse_answer(waiting.received).status, IPP_OK_IGNORED);
}

TEST_F(IppServer, AnswersFollowTheVersionAndTheRequestedAttributes) {
    // The model, the printer-info text and the last two document formats below all come from this
    // device id: CMD:PCL,PCLXL adds two formats behind the two that are listed first.
    device_id("MFG:Hewlett-Packard;MDL:LaserJet 4;CMD:PCL,PCLXL;DES:x;");
    // IPP/1.0 clients are given http URIs with the port 631, IPP/1.1 clients ipp URIs without a
    // port. The version of the request decides, not the scheme of the URI it names.
    Answer old = request(printer_attributes(0x0100).end());
    EXPECT_EQ(old.version, 0x0100);
    EXPECT_EQ(old.find(TAG_PRINTER, "printer-uri-supported")->text(),
              "http://192.0.2.10:631/ipp/lp1");
    EXPECT_EQ(old.find(TAG_PRINTER, "ipp-versions-supported"), nullptr);
    EXPECT_EQ(old.find(TAG_PRINTER, "printer-info"), nullptr); // only when named

    Answer current = request(printer_attributes(0x0101, "ipp://192.0.2.10/ipp/lp4").end());
    EXPECT_EQ(current.find(TAG_PRINTER, "printer-uri-supported")->text(),
              "ipp://192.0.2.10/ipp/lp4");
    EXPECT_EQ(current.find(TAG_PRINTER, "ipp-versions-supported")->values,
              (std::vector<std::string>{"1.0", "1.1"}));
    EXPECT_EQ(current.find(TAG_PRINTER, "printer-make-and-model")->text(), "LaserJet 4");
    EXPECT_EQ(current.find(TAG_PRINTER, "document-format-supported")->values,
              (std::vector<std::string>{"text/plain", "application/octet-stream",
                                        "application/vnd.hp-PCL", "application/vnd.hp-PCLXL"}));
    EXPECT_EQ(current.find(TAG_PRINTER, "printer-is-accepting-jobs")->number(), 1);
    EXPECT_EQ(current.find(TAG_PRINTER, "printer-message-from-operator"), nullptr);

    // The path /printers/x names none of the eight printers, and the answer describes lp1 instead
    // of refusing. The attribute with the empty name is a second value of requested-attributes, so
    // exactly two attributes come back.
    Answer anywhere =
        request(printer_attributes(0x0101, "ipp://192.0.2.10/printers/x")
                    .text(TAG_KEYWORD, "requested-attributes", "printer-uri-supported")
                    .text(TAG_KEYWORD, "", "printer-info")
                    .end());
    ASSERT_NE(anywhere.first(TAG_PRINTER), nullptr);
    EXPECT_EQ(anywhere.first(TAG_PRINTER)->attributes.size(), 2u);
    EXPECT_EQ(anywhere.find(TAG_PRINTER, "printer-uri-supported")->text(),
              "ipp://192.0.2.10/ipp/lp1");
    EXPECT_EQ(anywhere.find(TAG_PRINTER, "printer-info")->text(),
              "MFG:Hewlett-Packard;MDL:LaserJet 4;CMD:PCL,PCLXL;DES:x;");

    Answer nothing = request(
        printer_attributes().text(TAG_KEYWORD, "requested-attributes", "color-supported").end());
    EXPECT_EQ(nothing.status, IPP_OK);
    // When none of the requested attributes can be given, the printer group is left out
    // altogether, not sent empty, and the status stays IPP_OK.
    EXPECT_EQ(nothing.first(TAG_PRINTER), nullptr);

    // Being outside the sender list does not stop a client from reading the printer's attributes.
    // It is told there that its jobs are not accepted, while a Print-Job is refused outright.
    refuse_this_client();
    Answer refused = request(printer_attributes().end());
    EXPECT_EQ(refused.find(TAG_PRINTER, "printer-is-accepting-jobs")->number(), 0);
    EXPECT_EQ(refused.find(TAG_PRINTER, "printer-message-from-operator")->text(),
              "The ipp client is not part of the ip-sender table and therefor not permitted to "
              "print jobs !");
    Answer print = request(print_job());
    EXPECT_EQ(print.status, IPP_FORBIDDEN);
    EXPECT_NE(print.find(TAG_OPERATION, "status-message"), nullptr);
}

TEST_F(IppServer, GetJobsWalksTheNewestRecordsWithinTheLimit) {
    // The ids rise in the order of creation, done1, done2, pending, and Get-Jobs lists them from
    // the newest down.
    PrintJob* done1 = job_record(JOB_COMPLETED, "alice");
    PrintJob* done2 = job_record(JOB_CANCELED, "bob");
    PrintJob* pending = job_record(JOB_PENDING, "alice", JOB_KIND_IPP);
    strcpy(pending->printer_uri, "ipp://192.0.2.10/ipp/lp1");

    auto ids = [](const Answer& answer) {
        std::vector<int32_t> found;
        for (const ipp_test::Group* group : answer.all(TAG_JOB))
            found.push_back(group->find("job-id")->number());
        return found;
    };
    // A null which, a limit of 0 and a false mine leave their attribute out of the message, so the
    // server's defaults apply.
    auto get_jobs = [&](const char* which, int32_t limit, bool mine = false) {
        Message message(OP_GET_JOBS);
        message.operation_group().text(TAG_NAME, "requesting-user-name", "alice");
        if (which) message.text(TAG_KEYWORD, "which-jobs", which);
        if (limit) message.integer(TAG_INTEGER, "limit", limit);
        if (mine) message.boolean("my-jobs", true);
        return request(message.end());
    };
    // The newest record is unfinished: of the two newest only one is completed.
    EXPECT_EQ(ids(get_jobs("completed", 2)), (std::vector<int32_t>{done2->id}));
    // Without a limit the walk goes on past the unfinished job and reaches both finished ones, a
    // canceled job counting as completed.
    EXPECT_EQ(ids(get_jobs("completed", 0)), (std::vector<int32_t>{done2->id, done1->id}));
    EXPECT_EQ(ids(get_jobs("completed", 0, true)), (std::vector<int32_t>{done1->id}));
    Answer open = get_jobs(nullptr, 0);
    // Without which-jobs only unfinished jobs are listed.
    EXPECT_EQ(ids(open), (std::vector<int32_t>{pending->id}));
    const ipp_test::Group* job = open.first(TAG_JOB);
    // The job has not started, so the attribute is present with the out-of-band tag no-value
    // instead of a made-up time.
    EXPECT_EQ(job->find("time-at-processing")->tag, TAG_NO_VALUE);
    EXPECT_EQ(job->find("time-at-creation")->number(), 5);
    EXPECT_EQ(job->find("job-uri")->text(),
              "ipp://192.0.2.10/ipp/lp1/job" + std::to_string(pending->id));

    // A job of another protocol names its printer object: the record has no URI of its own.
    Message attributes(OP_GET_JOB_ATTRIBUTES, 7, 0x0100);
    attributes.operation_group().integer(TAG_INTEGER, "job-id", done1->id).end();
    Answer lpr = request(attributes);
    EXPECT_EQ(lpr.find(TAG_JOB, "job-uri")->text(),
              "http://192.0.2.10:631/ipp/lp1/job" + std::to_string(done1->id));
    EXPECT_EQ(lpr.find(TAG_JOB, "job-printer-uri")->text(), "http://192.0.2.10:631/ipp/lp1");
    EXPECT_EQ(lpr.find(TAG_JOB, "time-at-creation"), nullptr); // IPP/1.0 has no times
}

// Who may cancel which job: its user at its own address; anyone at the address of a job
// without a user name; with the device password anyone; never a client outside the sender
// list.
TEST_F(IppServer, CancelJobTakesOnlyWhatTheClientOwns) {
    constexpr const char* RIGHT = "YWRtaW46czNjcmV0"; // admin:s3cret
    constexpr const char* WRONG = "YWUkaM59x0YpbvG0"; // admin:secret
    constexpr uint16_t CHALLENGED = 0xFFFF;          // HTTP 401, no IPP answer
    // The rows fall into two sets. Where no device password is configured, a client that does not
    // own the job gets IPP_FORBIDDEN. In the rows labelled with a password it gets the HTTP
    // challenge instead, and the right credentials let it cancel from any of the addresses tried.
    // An owner at its own address is let through in both sets.
    struct Case {
        const char* what;
        const char* owner;  // the job's user
        const char* origin; // the job's address
        const char* passwd;
        const char* from;
        const char* user;
        const char* credentials;
        uint16_t status;
    } cases[] = {
        {"its user at its address", "alice", "127.0.0.1", "", "127.0.0.1", "alice", "", IPP_OK},
        {"another user at its address", "alice", "127.0.0.1", "", "127.0.0.1", "bob", "",
         IPP_FORBIDDEN},
        {"its user at another address", "alice", "127.0.0.1", "", "127.0.0.2", "alice", "",
         IPP_FORBIDDEN},
        {"a raw job at its address", "anonymous", "127.0.0.1", "", "127.0.0.1", "mallory", "",
         IPP_OK},
        {"a raw job from another address", "anonymous", "127.0.0.1", "", "127.0.0.2",
         "anonymous", "", IPP_FORBIDDEN},
        {"a job without an address (mail)", "alice", "", "", "127.0.0.1", "alice", "",
         IPP_FORBIDDEN},
        {"with a password: a stranger is asked for it", "alice", "127.0.0.1", "s3cret",
         "127.0.0.2", "bob", "", CHALLENGED},
        {"a wrong password", "alice", "127.0.0.1", "s3cret", "127.0.0.2", "bob", WRONG,
         CHALLENGED},
        {"the password from another address", "alice", "127.0.0.1", "s3cret", "127.0.0.2",
         "bob", RIGHT, IPP_OK},
        {"the password for a mail's job", "alice", "", "s3cret", "127.0.0.3", "anonymous",
         RIGHT, IPP_OK},
        {"with a password the owner needs none", "alice", "127.0.0.1", "s3cret", "127.0.0.1",
         "alice", "", IPP_OK},
    };
    for (const Case& c : cases) {
        PrintJob* job = job_record(JOB_PROCESSING, c.owner);
        job_set_origin(job, c.origin);
        param_block.passwd = c.passwd;
        client_address = c.from;
        credentials = c.credentials;
        Message message(OP_CANCEL_JOB);
        message
            .operation_group("job-uri", "ipp://192.0.2.10/ipp/lp1/job" + std::to_string(job->id))
            .text(TAG_NAME, "requesting-user-name", c.user)
            .end();
        Answer answer = request(message);
        if (c.status == CHALLENGED) {
            // A challenge has no IPP body, so there is no IPP status to compare. Searching
            // backwards from position 0 tests whether the head starts with this line.
            EXPECT_EQ(answer.head.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << c.what;
            EXPECT_NE(answer.head.find("\r\nWWW-Authenticate: Basic realm=\""), std::string::npos)
                << c.what;
        } else {
            EXPECT_EQ(answer.status, c.status) << c.what;
        }
        // The answer alone is not enough: a refused request must also leave the job processing.
        EXPECT_EQ(job->state, c.status == IPP_OK ? JOB_CANCELED : JOB_PROCESSING) << c.what;
        // Retires the job by hand, so that a refused row leaves no running job behind for the next
        // one.
        job->state = JOB_COMPLETED;
    }
    param_block.passwd = "";
    credentials.clear();
    client_address = "127.0.0.1";

    PrintJob* job = job_record(JOB_PROCESSING, "alice");
    job_set_origin(job, "127.0.0.1");
    PrintJob* done = job_record(JOB_COMPLETED, "alice");
    auto cancel = [&](const PrintJob* target) {
        Message message(OP_CANCEL_JOB);
        message
            .operation_group("job-uri", "ipp://192.0.2.10/ipp/lp1/job" + std::to_string(target->id))
            .text(TAG_NAME, "requesting-user-name", "alice")
            .end();
        return request(message);
    };
    // Owning the job does not help once it is finished: the status says that the operation is not
    // possible, not that it is forbidden.
    EXPECT_EQ(cancel(done).status, IPP_NOT_POSSIBLE);
    // The client still owns the job, but cancel_job looks at the sender list before it asks about
    // ownership.
    refuse_this_client();
    Answer refused = cancel(job);
    EXPECT_EQ(refused.status, IPP_FORBIDDEN);
    EXPECT_EQ(job->state, JOB_PROCESSING);
    param_block.ip[0].sender = "*";
    // The changed sender entry takes effect only when the list is parsed again. After that the
    // same request succeeds.
    ipno_parse();
    EXPECT_EQ(cancel(job).status, IPP_OK);
    EXPECT_EQ(job->state, JOB_CANCELED);
}

TEST_F(IppServer, CancelJobEndsAPrintJobThatWaitsForItsDocument) {
    service_test::Client printing;
    printing.serve(ipp_connection_task, 0, "ippd");
    const std::string document = pattern(50000);
    // The POST is built for the full document first and cut afterwards, so the server goes on
    // expecting the missing 20,000 bytes.
    std::string whole = ipp_test::http_post(print_job("carol").bytes + document);
    printing.send(whole.substr(0, whole.size() - 20000)); // the rest never comes
    // Printed bytes prove that the task is past its claim and inside the document loop, which is
    // where the cancel has to find it. The job list must not be empty for the index below.
    ASSERT_TRUE(run([&] { return !jobs_in_use().empty() && port().received.size() > 0; }));
    PrintJob* job = jobs_in_use()[0];

    Message message(OP_CANCEL_JOB);
    message.operation_group()
        .integer(TAG_INTEGER, "job-id", job->id)
        .text(TAG_NAME, "requesting-user-name", "carol")
        .end();
    EXPECT_EQ(request(message).status, IPP_OK);
    // The client neither sends more nor closes its side, so it is the cancel that wakes the read
    // and ends the task.
    EXPECT_TRUE(run([&] {
        printing.receive();
        return printing.task_ended() && printing.closed();
    }));
    Answer answer = ipp_test::parse_answer(printing.received);
    // The canceled Print-Job still gets a regular answer: leaving the document loop leads to
    // ipp_answer_send, which reports the job's state at that moment.
    EXPECT_EQ(answer.status, IPP_OK_IGNORED);
    EXPECT_EQ(answer.find(TAG_JOB, "job-state")->number(), JOB_CANCELED);
    EXPECT_EQ(job->state, JOB_CANCELED);
    EXPECT_LT(port().received.size(), document.size());
}

TEST_F(IppServer, CancelJobEndsAPrintJobWhoseWakeUpWasTakenElsewhere) {
    service_test::Client printing;
    printing.serve(ipp_connection_task, 0, "ippd");
    const std::string document = pattern(50000);
    std::string whole = ipp_test::http_post(print_job("carol").bytes + document);
    printing.send(whole.substr(0, whole.size() - 20000));
    ASSERT_TRUE(run([&] { return !jobs_in_use().empty() && port().received.size() > 0; }));
    PrintJob* job = jobs_in_use()[0];
    // With the port not ready the loop in print_job stops reading and waits in pump_wait. The rest
    // of the document is sent next, so missing data cannot be what ends the job.
    port().not_ready = true; // the printer holds the job
    printing.send(whole.substr(whole.size() - 20000));
    // The condition never holds, so this only lets the tasks run up to the given limit and the
    // printing task settle in its wait.
    run([] { return false; }, 50);

    // The cancel's event is taken by another wait of the task (a read that returned data
    // with it): the job's own state still ends the document's loop.
    job_cancel(job);
    Task* task = task_entry(job->owner_task);
    ASSERT_NE(task, nullptr);
    // With the event gone cancel_pending() finds nothing, and the check of job->state at the top
    // of the loop is the only way out left. The wait for the port is limited to PORT_STALL_TICKS,
    // so that check comes round again even if nothing else wakes the task.
    task->pending &= ~EV_CANCEL;
    EXPECT_TRUE(run([&] {
        printing.receive();
        return printing.task_ended() && printing.closed();
    }));
    EXPECT_EQ(ipp_test::parse_answer(printing.received).status, IPP_OK_IGNORED);
    EXPECT_LT(port().received.size(), document.size());
    port().not_ready = false;
}

TEST_F(IppServer, LongListsAndNamesAreReadWholeAndCut) {
    Message many = printer_attributes();
    many.text(TAG_KEYWORD, "requested-attributes", "printer-name");
    // printer-state is the 152nd requested value: printer-name is the first and n counts from 0.
    // The list has 201 values altogether.
    for (int n = 0; n < 200; ++n)
        many.text(TAG_KEYWORD, "", n == 150 ? "printer-state" : "color-supported");
    for (int n = 0; n < 300; ++n)
        many.text(TAG_KEYWORD, "x-unknown-" + std::to_string(n), "v");
    many.text(TAG_NAME, std::string(300, 'a'), "long name");
    Answer answer = request(many.end(), true, 9);
    EXPECT_EQ(answer.status, IPP_OK_IGNORED);
    // The first 48 requested attributes count; the later printer-state is not among them.
    EXPECT_NE(answer.find(TAG_PRINTER, "printer-name"), nullptr);
    EXPECT_EQ(answer.find(TAG_PRINTER, "printer-state"), nullptr);
    const ipp_test::Group* unsupported = answer.first(TAG_UNSUPPORTED_GROUP);
    ASSERT_NE(unsupported, nullptr);
    // The 300 unknown names alone come to 3,790 characters (10 of 11, 90 of 12, 200 of 13), far
    // more than the area holds. The lower bound of 20 allows about 25 bytes an entry, so it
    // survives small changes in how entries are stored.
    EXPECT_GT(unsupported->attributes.size(), 20u);
    EXPECT_LT(unsupported->attributes.size(), 300u); // the 512-byte area is full
    // Entries are kept in the order of arrival, so what does not fit is lost from the end.
    EXPECT_EQ(unsupported->attributes[0].name, "x-unknown-0");
}

TEST_F(IppServer, RandomBytesAreAnsweredAndTheNextClientIsServed) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // The length grows with the seed, from 337 to 1,040 bytes. The bytes depend on the seed
        // and the position only, so a failing seed can be run again.
        std::string noise = pattern(300 + seed * 37);
        for (size_t n = 0; n < noise.size(); ++n)
            noise[n] = char(noise[n] * seed + n);
        // Odd seeds send the noise as the HTTP request itself, even seeds as the body of a proper
        // POST, so both the HTTP and the IPP parser get their share.
        std::string answer = exchange_raw(seed % 2 ? noise : ipp_test::http_post(noise), seed);
        EXPECT_EQ(answer.substr(0, 9), "HTTP/1.1 ");
    }
    // A regular request after the noise shows that none of it left the server stuck, and the empty
    // port that none of it was printed.
    EXPECT_EQ(request(printer_attributes().end()).status, IPP_OK);
    EXPECT_EQ(port().received, "");
}

} // namespace
