#include "saver/ScreenLocks.h"

#include <QScreen>
#include <cstdio>
#include <utility>

#include "WaylandLock.h"
#include "X11Lock.h"
#include "toolkit/App.h"
#include "toolkit/Form.h"

namespace saver {
namespace {

std::unique_ptr<platform::WaylandLock>& waylandLock() {
    static std::unique_ptr<platform::WaylandLock> lock;
    return lock;
}
bool usingWayland = false;
// The compositor's lock while the form shows on it.
platform::WaylandLock* shownOn = nullptr;

// A monitor's own pictures on its output's surface.
class OutputSink final : public toolkit::Form::PictureSink {
  public:
    explicit OutputSink(std::uint32_t output) : output_(output) {}
    bool show(const QImage& image, qint64 key, QRect part, QPoint at) override {
        return shownOn != nullptr && shownOn->showPictureOn(output_, image, key, part, at);
    }
    bool holds(qint64 key) const override {
        return shownOn != nullptr && shownOn->holdsOn(output_, key);
    }
    void clear() override {
        if (shownOn != nullptr) shownOn->clearPictureOn(output_);
    }
    // Hidden with the form's pictures, for every output at once.
    void setHidden(bool) override {}

  private:
    std::uint32_t output_;
};

// The compositor's lock, the form's pictures on its surfaces.
class FormOnCompositor final : public platform::ScreenLock, public toolkit::Form::PictureSink {
  public:
    FormOnCompositor(std::unique_ptr<platform::WaylandLock> lock, toolkit::Form& form,
                     std::function<void()> relayout)
        : lock_(std::move(lock)), form_(form) {
        form_.drawInto(this);
        shownOn = lock_.get();
        // The compositor refused the lock or ended it: nothing looks locked
        // that is not.
        lock_->onEnd = [](const std::string& why) {
            std::fprintf(stderr, "kova: %s\n", why.c_str());
            toolkit::End(1);
        };
        lock_->onPrimaryChanged = [this, relayout = std::move(relayout)] {
            const QSize size = lock_->primarySize();
            if (size.isEmpty() || size == toolkit::screenPixels()) return;
            toolkit::setScreenPixels(size);
            relayout();
        };
    }
    ~FormOnCompositor() override {
        shownOn = nullptr;
        form_.drawInto(nullptr);
    }

    std::optional<platform::LockFailure> engage(std::chrono::milliseconds patience) override {
        return lock_->engage(patience);
    }
    void cover() override { lock_->cover(); }
    void release() override { lock_->release(); }
    bool engaged() const override { return lock_->engaged(); }
    void showOnMonitor(QWidget* window, const QRect& geometry) override {
        lock_->showOnMonitor(window, geometry);
    }
    void holdAbove(QWidget* window, const QRect& geometry) override {
        lock_->holdAbove(window, geometry);
    }
    void letGo(QWidget* window) override { lock_->letGo(window); }
    std::string explain(platform::LockFailure failure) const override {
        return lock_->explain(failure);
    }
    void setPointerVisible(bool visible) override { lock_->setPointerVisible(visible); }

    bool show(const QImage& image, qint64 key, QRect part, QPoint at) override {
        return lock_->showPicture(image, key, part, at);
    }
    bool holds(qint64 key) const override { return lock_->holds(key); }
    void clear() override { lock_->clearPicture(); }
    void setHidden(bool hidden) override { lock_->setHidden(hidden); }

  private:
    std::unique_ptr<platform::WaylandLock> lock_;
    toolkit::Form& form_;
};

}  // namespace

void useWaylandLock(std::unique_ptr<platform::WaylandLock> lock) {
    usingWayland = lock != nullptr;
    waylandLock() = std::move(lock);
}

bool compositorLocks() { return usingWayland; }

std::string screenNameOf(std::uint32_t output) { return "wayland-" + std::to_string(output); }

std::unique_ptr<toolkit::Form::PictureSink> outputSink(const QScreen* monitor) {
    if (shownOn == nullptr || monitor == nullptr) return nullptr;
    for (const auto& output : shownOn->outputList()) {
        if (monitor->name() == QString::fromStdString(screenNameOf(output.name)))
            return std::make_unique<OutputSink>(output.name);
    }
    return nullptr;
}

std::unique_ptr<platform::ScreenLock> makeScreenLock(toolkit::Form& form,
                                                     std::function<void()> relayout) {
    if (waylandLock())
        return std::make_unique<FormOnCompositor>(std::move(waylandLock()), form,
                                                  std::move(relayout));
    return std::make_unique<platform::X11Lock>();
}

}  // namespace saver
