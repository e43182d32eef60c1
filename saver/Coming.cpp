#include "saver/Coming.h"

#include <utility>

#include "toolkit/Step.h"

namespace saver {

void await(Coming& coming, std::function<void()> arrived) {
    if (coming.load->ready()) {
        arrived();
        return;
    }
    // Never after the load is dropped, with the picture it was for.
    coming.load->whenReady([arrived = std::move(arrived)] { toolkit::Dispatch(arrived); });
}

}  // namespace saver
