// The decoding helper's side of its socket: requests in, pictures decoded
// into the memfd that comes with each, answers out (platform/wire/DecoderWire.h).
#pragma once

namespace helper {

// Tells the saver the helper is ready, and whether its filter holds. False
// when the socket fails.
bool greet(int socket, bool filtered);

// Answers requests on `socket` one after another until the saver closes its
// end (0) or the socket fails (1). Each picture may take `cpuSeconds` of CPU
// time; a decode that takes more ends the process.
int serve(int socket, int cpuSeconds);

}  // namespace helper
