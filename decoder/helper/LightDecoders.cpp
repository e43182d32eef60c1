#include "decoder/helper/Decoders.h"

namespace helper {

// The light decoders load nothing later: their libraries are linked.
void prepareDecoders(char*) {}

decoder::Picture decodeFile(int fd, const std::vector<decoder::Box>& boxes,
                            decoder::Canvas* canvas) {
    return decoder::decodeLight(fd, boxes, canvas);
}

}  // namespace helper
