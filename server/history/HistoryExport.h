#pragma once

#include "PlayHistory.h"
#include "TcpServer.h"

#include <string>

// Answers a "his" line on the asking client's own thread, so reading a year of files never
// holds up the player: the header and each line of the range's day files as "hil" lines, then
// "hie" with the number of lines; "hir" with the reason for a range that does not read or a
// file that cannot be read. The lines go out in pieces, each queued only once the client has
// taken nearly all of the one before, so no answer comes near the connection's queue limit and
// a client reading at any usual pace is never cut off for a slow line. Reads only day files
// named by their date in the history folder, never through a link.
void SendHistory(Platform::TcpConnection& connection, const std::string& argument,
                 const PlayHistory& history);
