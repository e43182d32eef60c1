// Modal message boxes with an OK button.
#pragma once

#include <memory>
#include <string>

class QMessageBox;

namespace toolkit {

inline constexpr int vbCritical = 16;     // stop icon
inline constexpr int vbExclamation = 48;  // exclamation icon
inline constexpr int vbInformation = 64;  // information icon

// Shows `prompt` and returns when the box is closed. An empty title shows the
// program's title.
void MsgBox(const std::string& prompt, int style = 0, const std::string& title = {});

class MessageBoxService {
  public:
    virtual ~MessageBoxService() = default;
    // `title` is already resolved to the program's title when none was given.
    virtual void show(const std::string& prompt, int style, const std::string& title) = 0;
};

// The box Qt's service shows: `prompt`, the icon of `style`, `title`, and OK.
std::unique_ptr<QMessageBox> makeMessageBox(const std::string& prompt, int style,
                                            const std::string& title);

// Installs the service MsgBox uses (nullptr goes back to Qt's). Not owned.
void setMessageBoxService(MessageBoxService* service);

}  // namespace toolkit
