// Writes a TIFF picture of four coloured quadrants: make_tiff FILE.tif. Qt
// reads and writes TIFF through a plugin of its image formats, which a
// system without that plugin does not show.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tiff FILE.tif\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 160, 120, Qt::red);
    painter.fillRect(160, 0, 160, 120, Qt::green);
    painter.fillRect(0, 120, 160, 120, Qt::blue);
    painter.fillRect(160, 120, 160, 120, Qt::yellow);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "TIFF")) {
        std::fprintf(stderr, "make_tiff: cannot write %s as TIFF\n", argv[1]);
        return 1;
    }
    return 0;
}
