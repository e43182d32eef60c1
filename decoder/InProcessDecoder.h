// The toolkit's picture decoder, decoding in the calling process.
#pragma once

#include "toolkit/PictureDecoder.h"

namespace decoder {

class InProcessDecoder : public toolkit::PictureDecoder {
  public:
    std::optional<toolkit::DecodedPicture> decode(
        int fd, const std::vector<platform::FitScreen>& boxes) override;
};

// One for the whole process, to install with toolkit::setPictureDecoder.
InProcessDecoder* inProcessDecoder();

}  // namespace decoder
