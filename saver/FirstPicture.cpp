#include "saver/FirstPicture.h"

#include <exception>
#include <string>
#include <vector>

#include "RunningProgram.h"
#include "saver/ShowOrder.h"
#include "storage/ShowSettings.h"
#include "storage/basRegistry.h"
#include "toolkit/DirListBox.h"
#include "toolkit/FileListBox.h"
#include "toolkit/Picture.h"

namespace saver {

void readFirstPictureAhead(const platform::FitScreen& screen) {
    const std::string mode = platform::commandLine().substr(0, 2);
    if (mode == "/p" || mode == "/c" || mode == "/a") return;
    try {
        const std::string text = basRegistry::QueryValue(platform::HKEY_CURRENT_USER,
                                                         basRegistry::KovaKey, "PicturePath");
        if (text.empty()) return;
        // As Load and StartShow name it: the directory in normal form, and
        // its files as the file list holds them, with the folders below
        // where the show takes them; the first of them in the show's order.
        const ShowSettings show = ShowSettings::stored();
        const std::string dir = toolkit::normalDirectory(text);
        const std::vector<std::string>& names = toolkit::listFilesAhead(dir, show.subfolders);
        if (names.empty()) return;
        const auto count = static_cast<std::int32_t>(names.size());
        const std::int32_t first = show.shuffled ? ShowOrder::drawAhead(count) : 0;
        toolkit::ReadAhead(
            (dir.back() == '/' ? dir : dir + '/') + names[static_cast<std::size_t>(first)],
            {screen});
    } catch (const std::exception&) {
        // Load says what is wrong, if anything is.
    }
}

}  // namespace saver
