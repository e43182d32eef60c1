// A decoding helper that breaks the rules of the socket, as one taken over
// by a hostile picture might: the saver must take none of its answers, and
// must not be hurt by any. What it does is what its name says after
// "rogue-" (a link to it named rogue-MODE):
//
//   keeps-mapping    answers with its writable mapping of the pixels kept
//   too-large        says its image is larger than the box it was asked for
//   bad-format       names a pixel format there is none of
//   wrong-id         answers a request that was never made
//   short            answers with half a reply
//   with-descriptor  sends a descriptor along with its answer
//   shrinks          tries to shrink the memfd, then answers as it should
//   fair             answers as it should: a grey image in every box
//   not-mine         answers that it does not decode this format, as the
//                    light helper does for what the other one decodes
//   never-greets     never says it is ready, and answers nothing
//
// Started under another name (as the saver starts kova-decoder), it takes
// its mode from the name of the link it was started through, when that
// link's target is named rogue-MODE.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/DecoderWire.h"
#include "platform/PictureFit.h"

namespace wire = platform::wire;

namespace {

void reply(int socket, const wire::Reply& answer, std::size_t size, int fd) {
    iovec data{const_cast<wire::Reply*>(&answer), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    sendmsg(socket, &message, MSG_NOSIGNAL);
}

}  // namespace

int main(int, char** argv) {
    std::string name = argv[0];
    if (name.find("rogue-") == std::string::npos) {
        char target[4096] = {};
        if (readlink(argv[0], target, sizeof target - 1) > 0) name = target;
    }
    const auto at = name.rfind("rogue-");
    if (at == std::string::npos) return 2;
    const std::string mode = name.substr(at + 6);
    if (mode == "never-greets") {
        // Until it is killed, as a helper stuck in its start would be.
        for (;;) pause();
    }
    const wire::Hello hello;
    iovec said{const_cast<wire::Hello*>(&hello), sizeof hello};
    msghdr greeting{};
    greeting.msg_iov = &said;
    greeting.msg_iovlen = 1;
    sendmsg(wire::HelperSocket, &greeting, MSG_NOSIGNAL);
    for (;;) {
        wire::Request request;
        iovec data{&request, sizeof request};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(wire::HelperSocket, &message, 0) <= 0) return 0;
        int fds[2] = {-1, -1};
        std::memcpy(fds, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fds);
        const int pixels = fds[1];
        if (mode == "shrinks") ftruncate(pixels, 0);

        wire::Reply answer;
        answer.id = mode == "wrong-id" ? request.id + 1 : request.id;
        if (mode == "not-mine") {
            answer.status = static_cast<std::uint32_t>(wire::Status::NotDecodedHere);
            reply(wire::HelperSocket, answer, sizeof answer, -1);
            close(fds[0]);
            close(fds[1]);
            continue;
        }
        answer.status = static_cast<std::uint32_t>(wire::Status::Picture);
        answer.fullWidth = 4000;
        answer.fullHeight = 3000;
        answer.count = request.count;
        void* kept = nullptr;
        for (std::uint32_t i = 0; i < request.count; ++i) {
            const wire::Slot& box = request.boxes[i];
            // The size the saver shows it at, as a fair helper decodes it.
            const platform::DeviceRect fitted =
                platform::fitPicture(answer.fullWidth, answer.fullHeight,
                                     {box.width, box.height, box.twipsPerPixel, box.ratio});
            const int w = fitted.width, h = fitted.height;
            answer.images[i] = {mode == "too-large" ? w + 1 : w, h, mode == "bad-format" ? 7u : 1u,
                                0};
            const std::size_t bytes = std::size_t{4} * w * h;
            void* to = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pixels,
                            static_cast<off_t>(box.offset));
            if (to == MAP_FAILED) return 1;
            std::memset(to, 0x80, bytes);
            if (mode == "keeps-mapping") {
                kept = to;
            } else {
                munmap(to, bytes);
            }
        }
        reply(wire::HelperSocket, answer, mode == "short" ? sizeof answer / 2 : sizeof answer,
              mode == "with-descriptor" ? fds[0] : -1);
        (void)kept;
        close(fds[0]);
        close(fds[1]);
    }
}
