#include "decoder/helper/Server.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "Datagram.h"
#include "DecoderWire.h"
#include "decoder/Light.h"
#include "decoder/TakenDate.h"
#include "decoder/helper/Confinement.h"
#include "decoder/helper/Decoders.h"

namespace helper {
namespace {

namespace wire = platform::wire;

// The descriptors that came with one request, closed however it ends.
class Descriptors {
  public:
    Descriptors() = default;
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;
    ~Descriptors() {
        for (int fd : fds) close(fd);
    }
    std::vector<int> fds;
};

enum class Received { Request, Closed, Failed };

Received receive(int socket, wire::Request& request, Descriptors& descriptors) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * wire::RequestDescriptors)];
    msghdr message{};
    const ssize_t got = wire::receiveDatagram(socket, &request, sizeof request, control,
                                              sizeof control, MSG_CMSG_CLOEXEC, message);
    if (got == 0) return Received::Closed;
    if (got < 0) return Received::Failed;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            descriptors.fds.push_back(fd);
        }
    }
    const bool whole = static_cast<std::size_t>(got) == sizeof request &&
                       (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
    if (!whole || request.magic != wire::RequestMagic || request.count == 0 ||
        request.count > wire::MaxBoxes ||
        descriptors.fds.size() != static_cast<std::size_t>(wire::RequestDescriptors)) {
        request.count = 0;
    }
    return Received::Request;
}

template <class Message>
bool send(int socket, const Message& sent) {
    iovec data{const_cast<Message*>(&sent), sizeof sent};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    ssize_t done = 0;
    do {
        done = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (done < 0 && errno == EINTR);
    return done == static_cast<ssize_t>(sizeof sent);
}

// A window of a slot at a time: the pages are the saver's, and mapped here
// whole they would count as this process's memory too. A quarter of a
// megabyte: a 2-megapixel picture moves it two dozen times, at no cost to
// notice, and the helper's peak stays within a megabyte of its start.
constexpr std::size_t Window = std::size_t{1} << 18;

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// Whether an image of `bytes` fits the slot, within the memfd `pixels`.
bool fits(std::size_t bytes, const wire::Slot& slot, int pixels) {
    struct stat st {};
    return bytes != 0 && bytes <= slot.capacity && slot.offset % pageSize() == 0 &&
           fstat(pixels, &st) == 0 && slot.offset + bytes <= static_cast<std::uint64_t>(st.st_size);
}

// A slot of the memfd, for a decoder to draw an image in as the rows come,
// through a window that moves down the slot.
class SlotRows : public decoder::Rows {
  public:
    SlotRows(const wire::Slot& slot, int pixels) : slot_(slot), pixels_(pixels) {}
    SlotRows(const SlotRows&) = delete;
    SlotRows& operator=(const SlotRows&) = delete;
    ~SlotRows() override { close(); }

    // Whether an image of `size` fits the slot; from then on its rows are
    // these.
    bool open(decoder::Size size) {
        row_ = 4 * static_cast<std::size_t>(size.width);
        bytes_ = row_ * static_cast<std::size_t>(size.height);
        height_ = size.height;
        return fits(bytes_, slot_, pixels_);
    }

    // The saver seals the memfd against writing only once no writable
    // mapping is left.
    void close() {
        if (window_ != nullptr) munmap(window_, length_);
        window_ = nullptr;
    }

    std::uint8_t* rows(int first, int count) override {
        if (first < 0 || count < 1 || first + count > height_) return nullptr;
        const std::size_t from = static_cast<std::size_t>(first) * row_;
        const std::size_t to = static_cast<std::size_t>(first + count) * row_;
        if (window_ == nullptr || from < start_ || to > start_ + length_) {
            close();
            const std::size_t page = pageSize();
            start_ = from / page * page;
            const std::size_t end = (bytes_ + page - 1) / page * page;
            length_ =
                std::min(std::max(Window, (to - start_ + page - 1) / page * page), end - start_);
            void* at = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, pixels_,
                            static_cast<off_t>(slot_.offset + start_));
            if (at == MAP_FAILED) return nullptr;
            window_ = static_cast<std::uint8_t*>(at);
            released_ = 0;
        }
        return window_ + (from - start_);
    }

    // A decoder that wants the whole image at once gets the whole slot
    // mapped; the pages of the rows it has drawn are let go of as it goes,
    // so that only those of the rows under way count as this process's. The
    // pixels stay in the memfd.
    void drawnAbove(int end) override {
        if (window_ == nullptr || end <= 0) return;
        const std::size_t drawn = std::min(static_cast<std::size_t>(end) * row_, start_ + length_);
        if (drawn <= start_) return;
        const std::size_t whole = (drawn - start_) / pageSize() * pageSize();
        if (whole <= released_) return;
        madvise(window_ + released_, whole - released_, MADV_DONTNEED);
        released_ = whole;
    }

  private:
    const wire::Slot& slot_;
    int pixels_;
    std::size_t row_ = 0, bytes_ = 0;
    int height_ = 0;
    std::uint8_t* window_ = nullptr;
    std::size_t start_ = 0, length_ = 0;
    // How much of the window, from its start, has been let go of.
    std::size_t released_ = 0;
};

// The slots of every box asked for, each an image a decoder may draw on as
// the rows come, so that no image is held on the heap.
class SlotCanvas : public decoder::Canvas {
  public:
    SlotCanvas(const wire::Request& request, int pixels) {
        for (std::uint32_t i = 0; i < request.count; ++i)
            slots_.push_back(std::make_unique<SlotRows>(request.boxes[i], pixels));
    }
    std::size_t images() const override { return slots_.size(); }
    void close() {
        for (auto& slot : slots_) slot->close();
    }

  protected:
    decoder::Rows* openRows(std::size_t index, decoder::Size size, decoder::PixelFormat) override {
        if (index >= slots_.size() || !slots_[index]->open(size)) return nullptr;
        return slots_[index].get();
    }

  private:
    std::vector<std::unique_ptr<SlotRows>> slots_;
};

// Copies `image` into its slot of the memfd `pixels`, rows width * 4 bytes
// apart. False when it does not fit there.
bool place(const decoder::Image& image, const wire::Slot& slot, int pixels) {
    const std::size_t row = static_cast<std::size_t>(image.width()) * 4;
    const std::size_t bytes = row * static_cast<std::size_t>(image.height());
    if (!fits(bytes, slot, pixels)) return false;
    for (std::size_t at = 0; at < bytes; at += Window) {
        const std::size_t length = std::min(Window, bytes - at);
        void* to = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, pixels,
                        static_cast<off_t>(slot.offset + at));
        if (to == MAP_FAILED) return false;
        for (std::size_t done = 0; done < length;) {
            const std::size_t y = (at + done) / row, x = (at + done) % row;
            const std::size_t n = std::min(row - x, length - done);
            std::memcpy(static_cast<char*>(to) + done, image.row(static_cast<int>(y)) + x, n);
            done += n;
        }
        munmap(to, length);
    }
    return true;
}

wire::Image described(decoder::Size size, bool alpha) {
    return {
        size.width, size.height,
        static_cast<std::uint32_t>(alpha ? wire::Format::Argb32Premultiplied : wire::Format::Rgb32),
        0};
}

wire::Reply answer(const wire::Request& request, int picture, int pixels) {
    wire::Reply reply;
    reply.id = request.id;
    reply.status = static_cast<std::uint32_t>(wire::Status::NotAPicture);
    if (request.count == 0) return reply;
    std::vector<decoder::Box> boxes;
    for (std::uint32_t i = 0; i < request.count; ++i) {
        const wire::Slot& slot = request.boxes[i];
        const platform::FitScreen screen{slot.width, slot.height, slot.twipsPerPixel, slot.ratio};
        if (!screen.sane()) return reply;
        boxes.emplace_back(screen);
    }
    try {
        // Each box's image may be drawn straight into its slot.
        SlotCanvas canvas(request, pixels);
        const decoder::Picture decoded = decodeFile(picture, boxes, &canvas);
        canvas.close();
        if (canvas.drawn()) {
            for (std::uint32_t i = 0; i < request.count; ++i) {
                reply.images[i] = described(
                    canvas.size(i), canvas.format(i) == decoder::PixelFormat::Argb32Premultiplied);
            }
        } else {
            if (decoded.images.size() != boxes.size()) return reply;
            for (std::uint32_t i = 0; i < request.count; ++i) {
                const decoder::Image& image = decoded.images[i];
                if (image.null() || !place(image, request.boxes[i], pixels)) return reply;
                reply.images[i] = described(image.size(), image.hasAlpha());
            }
        }
        const std::string taken = decoder::takenDate(picture);
        std::memcpy(reply.taken, taken.data(), std::min(taken.size(), sizeof reply.taken - 1));
        reply.fullWidth = decoded.fullSize.width;
        reply.fullHeight = decoded.fullSize.height;
        reply.count = request.count;
        reply.status = static_cast<std::uint32_t>(wire::Status::Picture);
    } catch (const decoder::OtherFormat&) {
        reply.status = static_cast<std::uint32_t>(wire::Status::NotDecodedHere);
    } catch (const std::exception&) {
        // Not a picture, or out of memory within the limits: this file only.
    }
    return reply;
}

}  // namespace

bool greet(int socket, bool filtered) {
    wire::Hello hello;
    hello.filtered = filtered ? 1 : 0;
    return send(socket, hello);
}

int serve(int socket, int cpuSeconds) {
    for (;;) {
        wire::Request request;
        Descriptors descriptors;
        switch (receive(socket, request, descriptors)) {
            case Received::Closed:
                return 0;
            case Received::Failed:
                return 1;
            case Received::Request:
                break;
        }
        limitCpuFrom(cpuSeconds);
        const int picture = request.count ? descriptors.fds[0] : -1;
        const int pixels = request.count ? descriptors.fds[1] : -1;
        const wire::Reply reply = answer(request, picture, pixels);
        // What a large picture took goes back to the system between files.
        malloc_trim(0);
        if (!send(socket, reply)) return 1;
    }
}

}  // namespace helper
