#include "saver/FirstPicture.h"

#include <exception>
#include <optional>

#include "platform/FirstScreen.h"
#include "platform/Program.h"
#include "storage/basRegistry.h"
#include "toolkit/DirListBox.h"
#include "toolkit/FileListBox.h"
#include "toolkit/Picture.h"

namespace saver {

void readFirstPictureAhead() {
    const std::string mode = platform::commandLine().substr(0, 2);
    if (mode == "/p" || mode == "/c" || mode == "/a") return;
    try {
        const std::optional<platform::FitScreen> screen = platform::primaryScreenBeforeQt();
        if (!screen) return;
        const std::string text = basRegistry::QueryValue(platform::HKEY_CURRENT_USER,
                                                         basRegistry::KovaKey, "PicturePath");
        if (text.empty()) return;
        // As Load and StartShow name it: the directory in normal form, and
        // its files as the file list holds them.
        const std::string dir = toolkit::normalDirectory(text);
        const std::vector<std::string>& names = toolkit::listFilesAhead(dir);
        if (names.empty()) return;
        toolkit::ReadAhead((dir.back() == '/' ? dir : dir + '/') + names.front(), {*screen});
    } catch (const std::exception&) {
        // Load says what is wrong, if anything is.
    }
}

}  // namespace saver
