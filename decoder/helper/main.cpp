// kova-decoder, the saver's decoding helper: turns the picture files the
// saver hands it into pixels, in a process of its own that can do little
// else, so that no picture, however made, reaches the process that holds
// the lock. The saver starts it with its socket on descriptor 3; see
// decoder/README.md for what it can still do.
//
//   kova-decoder [--cpu-seconds=N]
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "decoder/Decoder.h"
#include "decoder/helper/Confinement.h"
#include "decoder/helper/Server.h"
#include "platform/DecoderWire.h"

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
        std::fprintf(stderr, "kova-decoder: kova starts this program; it is not run by hand\n");
        return 2;
    }
    // It ends with the saver, even in the middle of a picture.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A heap per thread reserves address space by the 64 MiB; the codecs'
    // threads would spend the limit on reservations.
    mallopt(M_ARENA_MAX, 2);
    // Fonts for SVG text, without a display: the offscreen platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    try {
        decoder::prepare();
    } catch (const std::exception& e) {
        // That decoder's files are no pictures; the others still are.
        std::fprintf(stderr, "kova-decoder: %s\n", e.what());
    }
    helper::limitResources();
    const bool filtered = helper::shutOff(socket);
    if (!helper::greet(socket, filtered)) return 1;
    return helper::serve(socket, cpuSeconds(argc, argv));
}
