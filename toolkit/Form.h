// A form: a top-level window with persistent drawing, and the form-level
// events as virtual handlers.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/Picture.h"

namespace platform {
class ServerCanvas;
}

namespace toolkit {

class Form : public QWidget {
    Q_OBJECT
  public:
    // Where a form's pictures go when another process draws them (a
    // Wayland compositor's surfaces): the part of an image (by its cache
    // key) at a place in the form's device pixels, as ServerCanvas shows it.
    class PictureSink {
      public:
        virtual ~PictureSink() = default;
        // True when it shows the part afterwards and holds its own copy.
        virtual bool show(const QImage& image, qint64 key, QRect part, QPoint at) = 0;
        virtual bool holds(qint64 key) const = 0;
        virtual void clear() = 0;
        virtual void setHidden(bool hidden) = 0;
    };

    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // The form's size in twips.
    float FormWidth() const;
    float FormHeight() const;

    // Clears what was painted; the form shows its background (black here).
    void Cls();
    // Paints `picture` stretched to w x h with its top left corner at (x, y),
    // all in twips. What falls outside the form is cut off. A picture
    // decoded at the size those twips take on the screen
    // (platform::toDevice) is painted as it is; others are scaled here.
    // Throws platform::Error(InvalidPicture) for an empty picture.
    void PaintPicture(const Picture& picture, float x, float y, float w, float h);
    // What the form shows, drawn into an image of the form's size (at its
    // device pixel ratio), for tests that read painted pixels back.
    QImage canvas() const;

    // From now on the X server draws what PaintPicture paints, where it
    // can (platform::ServerCanvas): the form's pixels are neither read nor
    // painted here, and the form's controls show above them as native
    // windows. Elsewhere (another platform, another kind of visual) the
    // form paints them itself as before.
    void drawOnServer();
    // From now on `sink` shows what PaintPicture paints, and the form
    // paints nothing of it itself (the sink must outlive the form's use of
    // it); in place of the X server's drawing.
    void drawInto(PictureSink* sink);
    // Hands the server what was painted now, rather than once the event
    // loop runs again.
    void drawOnServerNow();
    // Whether the X server draws the form, and holds its own copy of
    // `picture`'s first image, shown: its pixels are not needed here any
    // more.
    bool serverHolds(const Picture& picture) const;
    // From now on each picture the server draws fades in over the one
    // before for `time` (platform::ServerCanvas::setFade); 0 cuts.
    void setTransition(std::chrono::milliseconds time);
    // While `hidden`, the form shows black in place of what is painted,
    // which it keeps (and the X server its copy) to show again once it is
    // not; what is painted meanwhile shows then.
    void setPicturesHidden(bool hidden);

    // Unloads the form: runs Form_Unload, then hides it. Unloading the last
    // form ends the program.
    void Unload();

    // Load runs while the form is hidden; then it is shown and Activate runs
    // once. Returns when the form is shown (the caller runs the event loop).
    void Start();

    // Shows the form as it is meant to be shown (full screen, a centred
    // dialog, ...). Called by Start.
    virtual void ShowForm() { show(); }

    // The form's event handlers.
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Unload() {}
    virtual void Form_MouseMove() {}
    virtual void Form_Click() {}
    virtual void Form_KeyPress(std::int16_t& /*keyAscii*/) {}

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // One PaintPicture since the last Cls. The pixels are shared with the
    // caller's picture, so keeping them costs nothing while it lives; drawing
    // the list again on every paint event stands in for a form-sized bitmap.
    struct Layer {
        // Null once the server holds its own copy.
        QImage pixels;
        qint64 key;
        QSize size;
        QRectF target;  // in the form's logical pixels
        QRect clip;     // the form as it was when painted: the rest is cut off
        bool exact;     // pixels already at the target's size: drawn unscaled
        QRectF visible() const { return target & QRectF(clip); }
    };
    void drawLayers(class QPainter& painter) const;
    // Hands the server what the layers show, once the event loop runs
    // again: a Cls and the PaintPicture after it change the screen once.
    void scheduleServerDraw();
    void drawLayersOnServer();

    bool picturesHidden_ = false;
    std::unique_ptr<platform::ServerCanvas> server_;
    PictureSink* sink_ = nullptr;
    bool sinkPending_ = false;

    std::vector<Layer> layers_;
    bool pressedOnForm_ = false;
    bool unloading_ = false;
};

// The character code of a key event, or 0 for a key that produces no
// character (Shift, arrows, function keys, ...).
std::int16_t keyAsciiOf(const class QKeyEvent& event);

// Overwrites with zeros the characters `text` holds, in the buffer it shares
// with every copy of it: a key event's text shares one buffer with the
// copies Qt made of it on its way from the X server, so overwriting it
// leaves no copy of a typed key. Text held as a literal (never typed) is
// left alone.
void overwriteText(const class QString& text);

}  // namespace toolkit
