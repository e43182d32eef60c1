// Message boxes recorded instead of shown: what a test (or a benchmark)
// reads back of what the programs said. Installed as the toolkit's message
// box service for as long as it lives.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/MsgBox.h"

namespace toolkit {

// Each box is closed at once, as if OK were pressed.
class MessageBoxRecorder : public MessageBoxService {
  public:
    struct Shown {
        std::string prompt;
        int style;
        std::string title;
        bool operator==(const Shown&) const = default;
    };
    MessageBoxRecorder();
    ~MessageBoxRecorder() override;
    void show(const std::string& prompt, int style, const std::string& title) override;

    std::vector<Shown> shown;
    // Runs while a box is "up", before it is closed.
    std::function<void(const Shown&)> whileShown;
};

}  // namespace toolkit
