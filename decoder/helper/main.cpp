// kova-decoder and kova-decoder-all, the saver's decoding helpers: turn the
// picture files the saver hands them into pixels, in a process of their own
// that can do little else, so that no picture, however made, reaches the
// process that holds the lock. The saver starts them with their socket on
// descriptor 3; see decoder/README.md for what they can still do, and
// Decoders.h for which formats each decodes.
//
//   kova-decoder [--cpu-seconds=N]
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DecoderWire.h"
#include "decoder/helper/Confinement.h"
#include "decoder/helper/Decoders.h"
#include "decoder/helper/Server.h"

namespace {

constexpr int DefaultCpuSeconds = 10;

int cpuSeconds(int argc, char** argv) {
    const char* const option = "--cpu-seconds=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
            const int seconds = std::atoi(argv[i] + std::strlen(option));
            if (seconds > 0) return seconds;
        }
    }
    return DefaultCpuSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int socket = platform::wire::HelperSocket;
    struct stat st {};
    if (fstat(socket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fprintf(stderr, "%s: kova starts this program; it is not run by hand\n",
                     program_invocation_short_name);
        return 2;
    }
    // It ends with the saver, even in the middle of a picture.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    helper::waitForStart();
    helper::endOnSignals();
    // A heap per thread reserves address space by the 64 MiB; the codecs'
    // threads would spend the limit on reservations.
    mallopt(M_ARENA_MAX, 2);
    helper::prepareDecoders(argv[0]);
    helper::limitResources();
    const bool filtered = helper::shutOff(socket);
    if (!helper::greet(socket, filtered)) return 1;
    return helper::serve(socket, cpuSeconds(argc, argv));
}
