// A picture on its way to a monitor, and the waiting for it: nothing waits
// for a picture, so input, the prompt and the lock are answered meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/Picture.h"

namespace saver {

// Its load, its file by its name in the show's list, and whether it is the
// one shown there, decoded again for the screens as they are now.
struct Coming {
    std::unique_ptr<toolkit::PictureLoad> load;
    std::string file;
    bool again = false;

    // On its way as a change of the show, not as the picture shown again.
    bool changing() const { return load && !again; }
};

// Runs `arrived` once `coming` has come: at once when it has already, else
// from the event loop; never once its load is dropped.
void await(Coming& coming, std::function<void()> arrived);

}  // namespace saver
