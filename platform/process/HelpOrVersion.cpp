/*
 * Builds the help or version reply as one text, so both share a single write and failure check.
 */
#include "HelpOrVersion.h"

#include <cstdio>
#include <string>

namespace platform {

std::optional<int> answerHelpOrVersion(int argc, char** argv, std::string_view name,
                                       std::string_view usage) {
    if (argc != 2) return std::nullopt;
    const std::string_view asked(argv[1]);
    std::string text;
    if (asked == "--help" || asked == "-h") {
        text = usage;
    } else if (asked == "--version") {
        text = std::string(name) + " " + KOVA_VERSION + "\n";
    } else {
        return std::nullopt;
    }
    // A full disk or a closed pipe must not pass for a printed answer.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Output is buffered, so fwrite can succeed and the error show only at this flush.
    if (std::fflush(stdout) != 0 || !written) {
        // A string_view need not end in a null; the precision bounds the read.
        std::fprintf(stderr, "%.*s: cannot write to standard output\n",
                     static_cast<int>(name.size()), name.data());
        return 1;
    }
    return 0;
}

}  // namespace platform
