// Kova, the picture-show screen saver.
#include <QApplication>
#include <cstdio>
#include <string>

#include "platform/Display.h"
#include "platform/Program.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"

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
    frmSaver form;
    form.Start();
    return QApplication::exec();
}
