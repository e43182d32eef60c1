/*
 * Forces the monitors off or on over Qt's own connection, each call first asking the server afresh
 * whether DPMS is present, capable and enabled. Nothing is remembered between sleep() and wake().
 */
#include "MonitorPower.h"

#include <xcb/dpms.h>

#include "QtXcb.h"

namespace platform {
namespace {

// Qt's connection, where the server has DPMS and it is on.
xcb_connection_t* withDpmsOn() {
    xcb_connection_t* c = qtConnection();
    if (c == nullptr) return nullptr;
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(c, &xcb_dpms_id);
    if (dpms == nullptr || !dpms->present) return nullptr;
    auto capable = owned(xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr));
    auto info = owned(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
    return capable && capable->capable && info && info->state ? c : nullptr;
}

}  // namespace

bool MonitorPower::sleep() {
    xcb_connection_t* c = withDpmsOn();
    if (c == nullptr) return false;
    // Waits for the server's verdict: no error returned means the request was accepted.
    return !owned(xcb_request_check(c, xcb_dpms_force_level_checked(c, XCB_DPMS_DPMS_MODE_OFF)));
}

void MonitorPower::wake() {
    xcb_connection_t* c = withDpmsOn();
    if (c == nullptr) return;
    xcb_dpms_force_level(c, XCB_DPMS_DPMS_MODE_ON);
    // Unchecked, the request would otherwise sit in xcb's buffer until something else flushed it.
    xcb_flush(c);
}

}  // namespace platform
