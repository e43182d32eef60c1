// Kova, the picture-show screen saver.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/InProcessDecoder.h"
#include "desktop/Icons.h"
#include "platform/Display.h"
#include "platform/Program.h"
#include "saver/Embedding.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"
#include "toolkit/MsgBox.h"

namespace {
// Inside XScreenSaver's window nobody could close a message box: the
// messages go to standard error, where XScreenSaver shows them.
class StderrMessages : public toolkit::MessageBoxService {
  public:
    void show(const std::string& prompt, int, const std::string& title) override {
        std::fprintf(stderr, "kova: %s: %s\n", title.c_str(), prompt.c_str());
    }
};
}  // namespace

int main(int argc, char** argv) {
    platform::setCommandLine(argc, argv);
    std::string why;
    if (!platform::displayReachable(why)) {
        std::fprintf(stderr, "kova: %s\n", why.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    toolkit::setAppTitle("Mirovanta screensaver");
    QApplication::setWindowIcon(kova::saverIcon());
    toolkit::setPictureDecoder(decoder::inProcessDecoder());

    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<unsigned long> target;
    try {
        target = saver::embeddingTarget(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova: %s\n", e.what());
        return 2;
    }
    StderrMessages stderrMessages;
    std::unique_ptr<saver::Embedding> embedding;
    if (target) {
        embedding = std::make_unique<saver::Embedding>(nullptr, *target);
        const QSize size = embedding->targetSize();
        if (size.isEmpty()) {
            std::fprintf(stderr, "kova: no window 0x%lx to paint into\n", *target);
            return 1;
        }
        toolkit::setScreenPixels(size);
        toolkit::setMessageBoxService(&stderrMessages);
    }
    frmSaver form;
    if (embedding) {
        embedding = std::make_unique<saver::Embedding>(&form, *target);
        form.setEmbedding(std::move(embedding));
        form.changeTimeOverride = saver::secondsArgument(args);
    }
    form.Start();
    return QApplication::exec();
}
