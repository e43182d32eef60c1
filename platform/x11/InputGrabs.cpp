#include "InputGrabs.h"

#include <xcb/xinput.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "QtXcb.h"

namespace platform {
namespace {

// Every key and every button and move of every device held: none may reach
// another client.
constexpr std::uint32_t Grabbed =
    XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE |
    XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
    XCB_INPUT_XI_EVENT_MASK_MOTION;

// XISelectEvents takes each device's mask as a header followed by its words.
void select(xcb_connection_t* c, xcb_window_t window, const std::vector<std::uint32_t>& words) {
    xcb_input_event_mask_t header{XCB_INPUT_DEVICE_ALL, static_cast<uint16_t>(words.size())};
    std::vector<std::uint32_t> masks(1 + words.size());
    std::memcpy(masks.data(), &header, sizeof header);
    std::copy(words.begin(), words.end(), masks.begin() + 1);
    xcb_input_xi_select_events(c, window, 1,
                               reinterpret_cast<xcb_input_event_mask_t*>(masks.data()));
}

}  // namespace

bool InputGrabs::start(xcb_window_t window) {
    stop();
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c_, &xcb_input_id);
    if (input == nullptr || !input->present) return false;
    // Asked as Qt asks on this connection: the server keeps one version a
    // client.
    auto version =
        owned(xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr));
    if (!version || version->major_version < 2) return false;
    if (crashesWithDevicesApart()) return false;
    opcode_ = input->major_opcode;
    window_ = window;
    corePointer_ = askCorePointer();
    started_ = true;
    // Heard of before any device is listed, so that none made in between
    // is missed.
    listenForHierarchy();
    grabAll();
    return true;
}

void InputGrabs::listenForHierarchy() {
    selectedBefore_.clear();
    auto selected = owned(xcb_input_xi_get_selected_events_reply(
        c_, xcb_input_xi_get_selected_events(c_, window_), nullptr));
    if (selected) {
        auto it = xcb_input_xi_get_selected_events_masks_iterator(selected.get());
        for (; it.rem; xcb_input_event_mask_next(&it)) {
            if (it.data->deviceid != XCB_INPUT_DEVICE_ALL) continue;
            const std::uint32_t* words = xcb_input_event_mask_mask(it.data);
            selectedBefore_.assign(words, words + it.data->mask_len);
        }
    }
    // Added to what Qt selected there, never in its place.
    std::vector<std::uint32_t> words = selectedBefore_;
    if (words.empty()) words.push_back(0);
    addedHierarchy_ = (words[0] & XCB_INPUT_XI_EVENT_MASK_HIERARCHY) == 0;
    if (!addedHierarchy_) return;
    words[0] |= XCB_INPUT_XI_EVENT_MASK_HIERARCHY;
    select(c_, window_, words);
}

bool InputGrabs::crashesWithDevicesApart() const {
    // Xephyr, the nested X server, crashes as soon as a client leaves while
    // a slave device is apart from its master, floated or grabbed. Its own
    // slaves name it: a client can make masters (and their XTEST slaves),
    // never a slave of another name.
    auto list = owned(xcb_input_xi_query_device_reply(
        c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!list) return false;
    for (auto it = xcb_input_xi_query_device_infos_iterator(list.get()); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        const std::string_view name(xcb_input_xi_device_info_name(it.data), it.data->name_len);
        const bool slave = it.data->type != XCB_INPUT_DEVICE_TYPE_MASTER_POINTER &&
                           it.data->type != XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD;
        if (slave && (name == "Xephyr virtual keyboard" || name == "Xephyr virtual mouse"))
            return true;
    }
    return false;
}

std::vector<InputGrabs::Device> InputGrabs::devices() const {
    std::vector<Device> found;
    auto list = owned(xcb_input_xi_query_device_reply(
        c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!list) return found;
    const std::uint16_t pointer = corePointer_;
    std::uint16_t keyboard = 0;
    for (auto it = xcb_input_xi_query_device_infos_iterator(list.get()); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        if (it.data->deviceid == pointer) keyboard = it.data->attachment;
    }
    for (auto it = xcb_input_xi_query_device_infos_iterator(list.get()); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        const xcb_input_xi_device_info_t* info = it.data;
        // The core pair is the core grabs'.
        if (!info->enabled || info->deviceid == pointer || info->deviceid == keyboard) continue;
        const bool master = info->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER ||
                            info->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD;
        found.push_back({info->deviceid, !master});
    }
    return found;
}

std::uint16_t InputGrabs::askCorePointer() const {
    auto reply = owned(xcb_input_xi_get_client_pointer_reply(
        c_, xcb_input_xi_get_client_pointer(c_, XCB_WINDOW_NONE), nullptr));
    return reply ? reply->deviceid : 2;
}

bool InputGrabs::grabAll() {
    if (!started_) return true;
    const std::vector<Device> all = devices();
    std::vector<xcb_input_xi_grab_device_cookie_t> asked;
    asked.reserve(all.size());
    std::uint32_t mask = Grabbed;
    for (const Device& device : all) {
        asked.push_back(xcb_input_xi_grab_device(c_, window_, XCB_CURRENT_TIME, XCB_NONE, device.id,
                                                 XCB_INPUT_GRAB_MODE_22_ASYNC,
                                                 XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1, &mask));
    }
    held_.clear();
    refused_.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        auto grab = owned(xcb_input_xi_grab_device_reply(c_, asked[i], &error));
        // An error: the device went in the meantime.
        std::free(error);
        if (!grab) continue;
        if (grab->status == XCB_GRAB_STATUS_SUCCESS) {
            held_.push_back(all[i]);
        } else {
            refused_.push_back(all[i].id);
        }
    }
    xcb_flush(c_);
    return refused_.empty();
}

void InputGrabs::stop() {
    if (!started_) return;
    started_ = false;
    for (const Device& device : held_) {
        xcb_discard_reply(
            c_, xcb_input_xi_ungrab_device_checked(c_, XCB_CURRENT_TIME, device.id).sequence);
    }
    held_.clear();
    refused_.clear();
    if (addedHierarchy_) select(c_, window_, selectedBefore_);
    addedHierarchy_ = false;
    xcb_flush(c_);
}

std::uint16_t InputGrabs::kindOf(const xcb_generic_event_t* event) const {
    if (!started_ || (event->response_type & 0x7f) != XCB_GE_GENERIC) return 0;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    return generic->extension == opcode_ ? generic->event_type : 0;
}

InputGrabs::Held InputGrabs::holds(std::uint16_t device) const {
    const auto it =
        std::find_if(held_.begin(), held_.end(), [&](const Device& d) { return d.id == device; });
    if (it == held_.end()) return Held::No;
    return it->slave ? Held::Slave : Held::Master;
}

}  // namespace platform
