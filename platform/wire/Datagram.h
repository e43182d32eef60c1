// One datagram of the decoder's socket read whole, with the room its
// descriptors (SCM_RIGHTS) come in: how both the saver and the helper
// receive. Header only, like the rest of the wire.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace platform::wire {

// Reads one datagram into `data` (`size` bytes) and its control messages
// into `control` (`controlSize` bytes), again where a signal broke in.
// recvmsg's answer; `message` then holds what came (msg_flags, the control
// messages) and no longer points at `data`.
inline ssize_t receiveDatagram(int socket, void* data, std::size_t size, void* control,
                               std::size_t controlSize, int flags, msghdr& message) {
    iovec io{data, size};
    message = msghdr{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = controlSize;
    ssize_t got = 0;
    do {
        got = recvmsg(socket, &message, flags);
    } while (got < 0 && errno == EINTR);
    message.msg_iov = nullptr;
    message.msg_iovlen = 0;
    return got;
}

}  // namespace platform::wire
