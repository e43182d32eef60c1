/*
 * Builds the line of text for a picture and places it as a label on one monitor. showFor decides
 * whether anything is shown and reads the file's time, captionText turns name and date into one
 * string, and showText cuts that to the room there is and positions it.
 */
#include "saver/Caption.h"

#include <sys/stat.h>

#include <QFontMetrics>
#include <QPalette>
#include <algorithm>

namespace saver {
namespace {

// The name as it can be shown: what is not UTF-8, and what would not show
// as a character of its own in one line, as U+FFFD.
QString shownName(const std::string& file) {
    QString name = QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()));
    for (QChar& c : name) {
        // The check runs on single UTF-16 units and replaces one for one, so the length stays the
        // same: a newline or U+202E becomes U+FFFD, while the halves of a surrogate pair have a
        // category of their own and pass.
        const QChar::Category kind = c.category();
        if (kind == QChar::Other_Control || kind == QChar::Other_Format ||
            kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph) {
            c = QChar::ReplacementCharacter;
        }
    }
    return name;
}

std::optional<QDateTime> exifDate(const std::string& taken) {
    if (taken.size() != 19) return std::nullopt;
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(taken.data(), 19),
                                                 QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    // Text of the right length can still be no date: "0000:00:00 00:00:00" has month 0, so the
    // caller falls back to the file's time.
    if (!when.isValid()) return std::nullopt;
    return when;
}

}  // namespace

QString captionText(const std::string& file, int captions, const std::string& taken,
                    const std::optional<QDateTime>& modified) {
    QString text = shownName(file);
    if (captions != 2) return text;
    std::optional<QDateTime> when = exifDate(taken);
    if (!when) when = modified;
    if (when)
        text += QStringLiteral("  \u00b7  ") + when->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return text;
}

Caption::Caption(QWidget* parent) : QLabel(parent) {
    // Names are shown as they are, never as markup or links.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its own window, so it stands above the server's pictures, which lie
    // under the form's native children.
    setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setContentsMargins(6, 3, 6, 3);
    hide();
}

void Caption::showText(const QString& text, QRect monitor, QRect avoid) {
    const QRect inside = monitor.adjusted(Margin, Margin, -Margin, -Margin);
    if (inside.isEmpty()) {
        hide();
        return;
    }
    const QMargins margins = contentsMargins();
    const int room = inside.width() - margins.left() - margins.right();
    const QFontMetrics metrics(font());
    // Room is what the label's own margins leave; on a very narrow monitor it would be negative,
    // hence the floor of 0.
    setText(metrics.elidedText(text, Qt::ElideMiddle, std::max(room, 0)));
    const QSize size = sizeHint().boundedTo(inside.size());
    // QRect's bottom() is the last row inside, hence the + 1: on a 1920x1080 monitor at (0, 0) it
    // is 1067, so a label 20 high starts at 1048.
    QRect place(QPoint(inside.left(), inside.bottom() - size.height() + 1), size);
    if (place.intersects(avoid)) place.moveTop(inside.top());
    setGeometry(place);
    show();
    raise();
}

void Caption::showFor(const toolkit::Picture& picture, const std::string& dir,
                      const std::string& file, int captions, bool blanked, QRect monitor,
                      QRect avoid) {
    if (picture.isNull() || blanked || file.empty()) {
        hide();
        return;
    }
    std::optional<QDateTime> modified;
    struct stat st {};
    // The two are joined as they are, so `dir` has to end in a slash. When stat fails, `modified`
    // stays empty and the name may stand alone.
    if (captions == 2 && stat((dir + file).c_str(), &st) == 0)
        modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    showText(captionText(file, captions, picture.taken(), modified), monitor, avoid);
}

}  // namespace saver
