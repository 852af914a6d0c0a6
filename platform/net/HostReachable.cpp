/*
 * Opens a connection through GIO, blocking the caller, and closes it at once without sending a
 * request; only whether it opened is kept.
 */
#include "HostReachable.h"

#include "StreamReading.h"

#include <gio/gio.h>

#include <algorithm>

namespace Platform {

bool HostReachable(const std::string& uri, std::chrono::milliseconds timeout) {
    if (!IsNetworkUri(uri))
        return false;
    // The character after "http" tells the two schemes apart.
    const bool secure = uri[4] == 's' || uri[4] == 'S';
    GSocketClient* client = g_socket_client_new();
    // GIO takes whole seconds and reads 0 as no limit, so 300 ms becomes 1.
    const auto seconds =
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    g_socket_client_set_timeout(client, static_cast<guint>(seconds));
    GError* error = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect_to_uri(client, uri.c_str(), secure ? 443 : 80, nullptr, &error);
    const bool reached = connection != nullptr;
    if (connection != nullptr) {
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
    g_clear_error(&error);
    g_object_unref(client);
    return reached;
}

} // namespace Platform
