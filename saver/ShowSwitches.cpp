/*
 * Walks the arguments once from left to right and overwrites the matching fields of the settings
 * passed in, so a repeated switch ends with its last value and unknown arguments are passed over.
 */
#include "saver/ShowSwitches.h"

namespace saver {
namespace {

// Whether `arg` is `name` ("--shuffle") or the same with one dash.
bool is(const std::string& arg, const char* name) {
    return arg == name || arg == std::string(name).substr(1);
}

}  // namespace

void applyShowSwitches(const std::vector<std::string>& args, ShowSettings& show) {
    using namespace showSettings;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // False for the last argument: a closing "--fade" has no number after it and changes
        // nothing.
        const bool valued = i + 1 < args.size();
        if (is(arg, "--shuffle")) {
            show.shuffled = true;
        } else if (is(arg, "--subfolders")) {
            show.subfolders = true;
        } else if (is(arg, "--each-monitor")) {
            show.eachMonitor = true;
        } else if (is(arg, "--fade") && valued) {
            // The increment consumes the number, so the loop does not look at it as a switch.
            show.transitionMs = parse(Transition, args[++i]);
        } else if (is(arg, "--captions") && valued) {
            show.captions = static_cast<int>(parse(Captions, args[++i]));
        } else if (is(arg, "--blank-after") && valued) {
            show.blankAfterSeconds = parse(BlankAfter, args[++i]);
        }
    }
}

}  // namespace saver
