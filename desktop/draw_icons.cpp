// Writes the icon theme's files of both icons into the hicolor layout under
// the directory given: <dir>/<N>x<N>/apps/kova.png and kova-options.png.
#include <QDir>
#include <QString>
#include <cstdio>

#include "desktop/Icons.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_icons <directory>\n");
        return 2;
    }
    for (int size : kova::IconSizes) {
        const QString dir =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(dir) || !kova::drawSaverIcon(size).save(dir + "/kova.png") ||
            !kova::drawOptionsIcon(size).save(dir + "/kova-options.png")) {
            std::fprintf(stderr, "draw_icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
