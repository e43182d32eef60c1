// Options, the program that configures the Kova screen saver.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "Display.h"
#include "UserDirs.h"
#include "desktop/Icons.h"
#include "options/CommandLine.h"
#include "options/MoreOptions.h"
#include "options/frmMain.h"
#include "toolkit/App.h"

int main(int argc, char** argv) {
    if (const auto status = options::answerHelpOrVersion(argc, argv)) return *status;
    // The saver reads the settings and the password under the same name.
    platform::setProductName("kova");
    // Qt aborts when it cannot open its display; say why in one line instead.
    std::string why;
    if (!platform::displayReachable(why)) {
        std::fprintf(stderr, "options: %s\n", why.c_str());
        return 1;
    }
    // --more opens the window of the show's further settings instead.
    const bool more = argc == 2 && std::strcmp(argv[1], "--more") == 0;
    QApplication app(argc, argv);
    // Unloading the window ends the program, message boxes closing included.
    QApplication::setQuitOnLastWindowClosed(false);
    toolkit::setAppTitle("Options");
    QApplication::setWindowIcon(kova::optionsIcon());
    if (more) {
        MoreOptions window;
        window.show();
        QObject::connect(&window, &QDialog::finished, &app, &QApplication::quit);
        return QApplication::exec();
    }
    frmMain form;
    form.Start();
    return QApplication::exec();
}
