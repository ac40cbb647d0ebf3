// A trace of every request, for a user who has something to put in a bug
// report: with CRV_DEBUG=http each request writes one line when it starts
// (method, address without its query, the proxy it goes through) and one
// when it ends (the answer's status or the failure, bytes each way, the
// time taken, and the start of a body that is no success). The trace wraps
// the Sender the program builds, so every request of every command is
// traced the same way, and nothing changes without the variable.
//
// It never shows a query (which may carry a key or a token), a header, a
// request body, a proxy's credentials, nor an answer that carries a
// credential: the start of an answer is masked for every secret the request
// carried and left out when it names one itself.
#pragma once

#include <functional>
#include <string_view>

#include "net/sender.h"
#include "platform/system.h"

namespace crv::net {

// Whether `system`'s CRV_DEBUG asks for the trace: a comma-separated list
// of words holding "http".
bool RequestTraceWanted(const platform::System& system);

// `send` with each request traced into `write_line`, handed one whole line
// at a time, line end included. `system` gives the proxy variables and the
// clock; it must outlive the sender.
Sender TracedSender(Sender send, const platform::System& system,
                    std::function<void(std::string_view line)> write_line);

}  // namespace crv::net
