/*
 * Runs a private Icecast server as a child process and feeds its mounts with generated tones, so
 * that tests can hear live streams without a network. The server's constructor writes a
 * configuration around one chosen port and starts the child; Stop and Start then replace only the
 * child, so port and configuration outlast a restart. Readiness and title changes go through one
 * small HTTP exchange that looks only at the status line. A ToneSource connects on its own time,
 * so WaitForMount belongs between creating one and listening to it.
 */
#include "Icecast.h"

#include "GstInit.h"
#include "LineClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

IcecastServer::IcecastServer(Burst burst) : ListenPort(FreePort()) {
    const std::string logs = Dir / "log";
    std::filesystem::create_directories(logs);
    // Root is refused unless the server changes owner; that user must write its logs.
    const bool root = ::geteuid() == 0;
    if (root) {
        using std::filesystem::perms;
        // The server reads its configuration and reaches its logs as "nobody", so others need read
        // and search rights on the directory above as well.
        std::filesystem::permissions(Dir.Path(), perms::owner_all | perms::group_read |
                                                     perms::group_exec | perms::others_read |
                                                     perms::others_exec);
        std::filesystem::permissions(logs, perms::all);
    }
    std::ofstream config(Dir / "icecast.xml");
    config << "<icecast>\n"
           << "<location>test</location><admin>test@localhost</admin>\n"
           << "<limits><clients>20</clients><sources>4</sources><source-timeout>60"
              "</source-timeout>"
           // Live data only: a new listener hears what is sent from then on, not the last
           // seconds again.
           << (burst == Burst::None ? "<burst-size>0</burst-size>" : "") << "</limits>\n"
           << "<authentication><source-password>" << Password
           << "</source-password><admin-user>admin</admin-user><admin-password>" << Password
           << "</admin-password></authentication>\n"
           << "<hostname>127.0.0.1</hostname>\n"
           << "<listen-socket><port>" << ListenPort
           << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
           << "<fileserve>0</fileserve>\n"
           << "<paths><basedir>" << Dir.Path() << "</basedir><logdir>" << logs
           << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
              "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
           << "<logging><accesslog>-</accesslog><errorlog>-</errorlog><loglevel>2</loglevel></"
              "logging>\n"
           << "<security><chroot>0</chroot>"
           << (root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
           << "</security>\n"
           << "</icecast>\n";
    // The stream lives until the constructor ends, so without this close the server could read a
    // file whose tail is still buffered.
    config.close();
    Start();
}

IcecastServer::~IcecastServer() = default;

void IcecastServer::Stop() {
    Process.reset();
}

void IcecastServer::Start() {
    // The new child is built before the assignment destroys the old one, so a running server needs
    // Stop first to free the port.
    Process = std::make_unique<ChildProgram>(
        std::vector<std::string>{"icecast2", "-c", Dir / "icecast.xml"});
    if (!WaitForPort(ListenPort, std::chrono::seconds(10)))
        throw std::runtime_error("icecast2 does not listen: " + Process->Err() + Process->Out());
}

std::string IcecastServer::Url(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(ListenPort) + mount;
}

namespace {

// The first line of the server's answer to `request` (an HTTP/1.0 request, blank line and all),
// or empty.
std::string AnswerLine(std::uint16_t port, const std::string& request) {
    const int socket = ConnectLoopback(port);
    if (socket < 0)
        return {};
    const timeval wait{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send; SIGPIPE would end
    // the whole test program.
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        char buffer[256];
        // A mount that plays never ends its answer, so reading stops at the first newline. The
        // five seconds limit each recv, not the whole loop.
        while (answer.find('\n') == std::string::npos) {
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(socket);
    return answer.substr(0, answer.find('\n'));
}

} // namespace

void IcecastServer::WaitForMount(const std::string& mount) const {
    const std::string listen = "GET " + mount + " HTTP/1.0\r\n\r\n";
    // The spaces tie the match to the status code: "HTTP/1.0 200 OK" passes, "HTTP/1.0 404 Not
    // Found" does not. Each try is a short-lived listener, and a refused connection gives an empty
    // line, which counts as not yet.
    if (!WaitFor([&] { return AnswerLine(ListenPort, listen).find(" 200 ") != std::string::npos; },
                 std::chrono::seconds(20)))
        throw std::runtime_error("icecast2 has no source on " + mount + ": " +
                                 AnswerLine(ListenPort, listen));
}

void IcecastServer::SetTitle(const std::string& mount, const std::string& title) const {
    // Escaping keeps the title inside its parameter: "A & B" becomes "A%20%26%20B", where a bare
    // ampersand would end the song.
    gchar* song = g_uri_escape_string(title.c_str(), nullptr, FALSE);
    gchar* where = g_uri_escape_string(mount.c_str(), nullptr, FALSE);
    const std::string credentials = std::string("admin:") + Password;
    gchar* basic =
        g_base64_encode(reinterpret_cast<const guchar*>(credentials.data()), credentials.size());
    const std::string request = std::string("GET /admin/metadata?mode=updinfo&mount=") + where +
                                "&song=" + song + " HTTP/1.0\r\nAuthorization: Basic " + basic +
                                "\r\n\r\n";
    g_free(song);
    g_free(where);
    g_free(basic);
    if (const auto answer = AnswerLine(ListenPort, request);
        answer.find(" 200 ") == std::string::npos)
        throw std::runtime_error("icecast2 admin refused the title: " + answer);
}

ToneSource::ToneSource(const IcecastServer& server, const std::string& mount, int hz,
                       Format format) {
    Platform::EnsureGstInitialised();
    const std::string encoder = format == Format::Vorbis
                                    ? "vorbisenc ! oggmux"
                                    : "lamemp3enc target=bitrate bitrate=128 cbr=true";
    // The volume element sits before the encoder, so a muted tone is still encoded and sent, as
    // silence, and the mount keeps its source.
    const std::string description =
        "audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(hz) +
        " ! audio/x-raw,rate=44100,channels=1 ! volume name=gain ! audioconvert ! " + encoder +
        " ! shout2send ip=127.0.0.1 port=" + std::to_string(server.Port()) +
        " password=" + IcecastServer::Password + " mount=" + mount;
    GError* error = nullptr;
    Pipeline = gst_parse_launch(description.c_str(), &error);
    if (Pipeline == nullptr || error != nullptr) {
        const std::string why = error != nullptr ? error->message : "no pipeline";
        g_clear_error(&error);
        throw std::runtime_error("tone source: " + why);
    }
    // The lookup returns a reference of its own, which the destructor releases besides the
    // pipeline's.
    Volume = gst_bin_get_by_name(GST_BIN(Pipeline), "gain");
    Resume();
}

ToneSource::~ToneSource() {
    // GStreamer elements must be back in the NULL state before their last reference goes.
    gst_element_set_state(Pipeline, GST_STATE_NULL);
    gst_object_unref(Volume);
    gst_object_unref(Pipeline);
}

void ToneSource::Mute(bool mute) {
    g_object_set(Volume, "mute", mute ? TRUE : FALSE, nullptr);
}

void ToneSource::Hold() {
    // A live source produces nothing while paused. The configured source-timeout of 60 seconds
    // bounds how long the server keeps such a silent connection.
    gst_element_set_state(Pipeline, GST_STATE_PAUSED);
}

void ToneSource::Resume() {
    gst_element_set_state(Pipeline, GST_STATE_PLAYING);
}

} // namespace TestSupport
