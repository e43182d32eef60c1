/*
 * Registers itself on construction and unregisters on destruction; show() records the box before
 * calling the hook, then returns.
 */
#include "MessageBoxRecorder.h"

namespace toolkit {

MessageBoxRecorder::MessageBoxRecorder() { setMessageBoxService(this); }
MessageBoxRecorder::~MessageBoxRecorder() { setMessageBoxService(nullptr); }

void MessageBoxRecorder::show(const std::string& prompt, int style, const std::string& title) {
    shown.push_back({prompt, style, title});
    if (whileShown) whileShown(shown.back());
}

}  // namespace toolkit
