// Test support for the mail senders: a small SMTP server on the loopback interface that
// runs inside the test's main loop (step() from the loop's predicate), records every
// command and every mail, and can be told to hang, refuse a command or answer the AUTH
// LOGIN prompts its own way.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace service_test {

struct ReceivedMail {
    std::string from; // MAIL FROM line
    std::string to;   // RCPT TO line
    std::string data; // what came after DATA, without its end line
    // The value of a header of the data ("" when absent).
    std::string header(const std::string& name) const {
        std::string key = "\r\n" + name + ": ";
        size_t at = ("\r\n" + data).find(key);
        if (at == std::string::npos) return "";
        size_t start = at + key.size() - 2;
        return data.substr(start, data.find("\r\n", start) - start);
    }
};

class SmtpPeer {
public:
    // Listens on 127.0.0.1:port (0: a free port).
    explicit SmtpPeer(int port = 0) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SmtpPeer() {
        for (Session& session : m_sessions)
            if (session.fd >= 0) close(session.fd);
        close(m_listener);
    }
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    int port() const { return m_port; }

    // Accepts, reads and answers what is there; never waits.
    void step() {
        for (int fd; (fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
            Session session;
            session.fd = fd;
            m_sessions.push_back(session);
            ++connections;
        }
        for (Session& session : m_sessions)
            serve(session);
    }

    // While false, connections are accepted but not greeted: the sender hangs.
    bool greet = true;
    // Replies by command verb ("RCPT", "MAIL", "DATA", "EHLO", ...) instead of the usual.
    std::map<std::string, std::string> replies;
    // The prompts of AUTH LOGIN, and whether the login succeeds.
    std::string user_prompt = "334 VXNlcm5hbWU6";
    std::string password_prompt = "334 UGFzc3dvcmQ6";
    bool login_ok = true;

    int connections = 0;
    std::vector<std::string> commands; // every line outside DATA, in order
    std::vector<ReceivedMail> mails;

private:
    enum class Stage { Commands, Data, AuthUser, AuthPassword };
    struct Session {
        int fd = -1;
        bool greeted = false;
        Stage stage = Stage::Commands;
        std::string input;
        ReceivedMail mail;
    };

    void send(Session& session, const std::string& line) {
        std::string text = line + "\r\n";
        if (::send(session.fd, text.data(), text.size(), MSG_NOSIGNAL) < 0) end(session);
    }
    void end(Session& session) {
        close(session.fd);
        session.fd = -1;
    }
    std::string reply(const std::string& verb, const std::string& usual) {
        auto found = replies.find(verb);
        return found == replies.end() ? usual : found->second;
    }

    void serve(Session& session) {
        if (session.fd < 0) return;
        if (!session.greeted) {
            if (!greet) return;
            session.greeted = true;
            send(session, "220 peer.example ESMTP");
        }
        char buffer[4096];
        for (;;) {
            ssize_t count = recv(session.fd, buffer, sizeof buffer, 0);
            if (count > 0) {
                session.input.append(buffer, size_t(count));
                continue;
            }
            if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                end(session);
                return;
            }
            break;
        }
        for (size_t end_of_line; session.fd >= 0 &&
                                 (end_of_line = session.input.find("\r\n")) != std::string::npos;) {
            std::string line = session.input.substr(0, end_of_line);
            session.input.erase(0, end_of_line + 2);
            line_in(session, line);
        }
    }

    void line_in(Session& session, const std::string& line) {
        if (session.stage == Stage::Data) {
            if (line == ".") {
                mails.push_back(session.mail);
                session.stage = Stage::Commands;
                send(session, reply("END", "250 queued"));
            } else {
                // Transparency: the first of a line's leading dots is not data.
                session.mail.data += (line.rfind('.', 0) == 0 ? line.substr(1) : line) + "\r\n";
            }
            return;
        }
        commands.push_back(line);
        if (session.stage == Stage::AuthUser || session.stage == Stage::AuthPassword) {
            bool user = session.stage == Stage::AuthUser;
            session.stage = Stage::Commands;
            if (line == "*") return send(session, "501 authentication cancelled");
            if (user) {
                session.stage = Stage::AuthPassword;
                return send(session, password_prompt);
            }
            return send(session, login_ok ? "235 authenticated" : "535 refused");
        }
        std::string verb = line.substr(0, line.find_first_of(" :"));
        for (char& c : verb)
            c = char(toupper(static_cast<unsigned char>(c)));
        if (verb == "EHLO") return send(session, reply(verb, "250-peer.example\r\n250 AUTH LOGIN"));
        if (verb == "HELO") return send(session, reply(verb, "250 peer.example"));
        if (verb == "AUTH") {
            session.stage = Stage::AuthUser;
            return send(session, user_prompt);
        }
        if (verb == "MAIL") {
            session.mail = ReceivedMail();
            session.mail.from = line;
            return send(session, reply(verb, "250 ok"));
        }
        if (verb == "RCPT") {
            session.mail.to = line;
            return send(session, reply(verb, "250 ok"));
        }
        if (verb == "DATA") {
            std::string answer = reply(verb, "354 go on");
            if (answer.rfind("354", 0) == 0) session.stage = Stage::Data;
            return send(session, answer);
        }
        if (verb == "QUIT") {
            send(session, "221 bye");
            return end(session);
        }
        send(session, "500 what");
    }

    int m_listener = -1;
    int m_port = 0;
    std::vector<Session> m_sessions;
};

} // namespace service_test
