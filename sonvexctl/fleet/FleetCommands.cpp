/*
 * Hands a parsed fleet request to the function for its kind and passes back that function's exit
 * status; errors go to standard error, apart from the results.
 */
#include "FleetCommands.h"

#include "Json.h"

#include <iostream>

int RunFleet(const Options& options, const FleetRequest& request, std::ostream& out) {
    switch (request.Type) {
    case FleetRequest::Kind::Status:
        return FleetStatus(options, request, out);
    case FleetRequest::Kind::Watch:
        return FleetWatch(options, request, out);
    case FleetRequest::Kind::History:
        return FleetHistory(options, request, out);
    case FleetRequest::Kind::Command:
        break;
    }
    // Only Command leaves the switch, so every path ends in a return.
    return FleetSend(options, request, out);
}

void Complain(bool json, const std::string& message, int status) {
    if (json)
        std::cerr << JsonObject().String("error", message).Number("status", status).Text() << '\n';
    else
        std::cerr << "sonvexctl: " << message << '\n';
}
