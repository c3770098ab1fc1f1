#include "settings/ui/WindowLayout.h"

#include "shell/ui/Shell.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kadrix {

namespace {

std::int16_t toField(double twips) {
    // nearbyint rounds a half to the even neighbour in the default mode.
    const double rounded = std::nearbyint(twips);
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max();
    return std::int16_t(std::clamp(rounded, lo, hi));
}

QRect toPixels(const TwipsRect& r, double dpi) {
    return QRect(twipsToPixels(r.left, dpi), twipsToPixels(r.top, dpi), twipsToPixels(r.width, dpi),
                 twipsToPixels(r.height, dpi));
}

QRectF toTwips(const QRect& r, double dpi) {
    return QRectF(pixelsToTwips(r.x(), dpi), pixelsToTwips(r.y(), dpi),
                  pixelsToTwips(r.width(), dpi), pixelsToTwips(r.height(), dpi));
}

QScreen* screenOf(const QWidget* window) {
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QSizeF screenTwipsOf(const QWidget* window) {
    QScreen* screen = screenOf(window);
    if (screen == nullptr)
        return {};
    const double dpi = screen->logicalDotsPerInch();
    return {pixelsToTwips(screen->geometry().width(), dpi),
            pixelsToTwips(screen->geometry().height(), dpi)};
}

}  // namespace

int twipsToPixels(double twips, double dpi) {
    return int(std::lround(twips * dpi / 1440.0));
}

double pixelsToTwips(double pixels, double dpi) {
    return dpi > 0 ? pixels * 1440.0 / dpi : 0.0;
}

double logicalDpi(const QWidget* window) {
    QScreen* screen = screenOf(window);
    return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

QSizeF screenSizeTwips() {
    return screenTwipsOf(nullptr);
}

TwipsRect roundTwips(const QRectF& twips) {
    return TwipsRect{toField(twips.x()), toField(twips.y()), toField(twips.width()),
                     toField(twips.height())};
}

QRect outerNormalRect(const QWidget& window) {
    const QRect client = window.geometry();
    const QRect frame = window.frameGeometry();
    // The frame's margins as the window system reports them now; a minimised
    // window may report none, which only makes the rectangle a frame smaller.
    int left = client.x() - frame.x();
    int top = client.y() - frame.y();
    int right = frame.right() - client.right();
    int bottom = frame.bottom() - client.bottom();
    if (left < 0 || top < 0 || right < 0 || bottom < 0)
        left = top = right = bottom = 0;
    const bool abnormal = window.isMinimized() || window.isMaximized() || window.isFullScreen();
    const QRect normal = abnormal ? window.normalGeometry() : client;
    if (normal.isEmpty())
        return frame;
    return normal.adjusted(-left, -top, right, bottom);
}

namespace {

void applyOuterRect(QWidget& window, const QRect& outer) {
    const QSize extra = window.frameGeometry().size() - window.geometry().size();
    const QSize frame(std::max(0, extra.width()), std::max(0, extra.height()));
    // move() places a window's frame; resize() sets its inner size.
    window.move(outer.topLeft());
    window.resize(std::max(1, outer.width() - frame.width()),
                  std::max(1, outer.height() - frame.height()));
}

// A window that is not shown yet has no frame to measure: its rectangle is
// applied again once the window manager has framed it, so the outer
// rectangle is the one asked for, not one grown by the frame at every start.
class PendingOuterRect : public QObject {
public:
    PendingOuterRect(QWidget& window, const QRect& outer) : QObject(&window), m_outer(outer) {
        window.installEventFilter(this);
    }
    void setOuter(const QRect& outer) { m_outer = outer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isVisible() || window->frameGeometry() == window->geometry())
            return false;
        window->removeEventFilter(this);
        // Not in the middle of the window's own show or move.
        QMetaObject::invokeMethod(
            this,
            [this, window] {
                applyOuterRect(*window, m_outer);
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QRect m_outer;
};

}  // namespace

void setOuterRect(QWidget& window, const QRect& outer) {
    applyOuterRect(window, outer);
    if (window.isVisible() && window.frameGeometry() != window.geometry())
        return;
    for (QObject* child : window.children()) {
        if (auto* pending = dynamic_cast<PendingOuterRect*>(child)) {
            pending->setOuter(outer);
            return;
        }
    }
    new PendingOuterRect(window, outer);
}

QRect keepOnScreen(const QRect& outer) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (screen->geometry().intersects(outer))
            return outer;
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return outer;
    const QRect area = primary->availableGeometry();
    const int width = std::min(outer.width(), area.width());
    const int height = std::min(outer.height(), area.height());
    const int left = std::clamp(outer.x(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(outer.y(), area.top(), area.top() + area.height() - height);
    return QRect(left, top, width, height);
}

void RestoreWindow(Shell& shell, WindowId n) {
    AppState& state = shell.state();
    if (QWidget* window = shell.window(n)) {
        const TwipsRect& remembered = state.settings.window(n);
        setOuterRect(*window, keepOnScreen(toPixels(remembered, logicalDpi(window))));
    }
    // The rule holds whichever window is restored; in practice it minimises the
    // main window during its first load.
    if (!state.StartupDone && state.settings.Startup == 1) {
        if (QWidget* main = shell.windows().fVolumes)
            main->setWindowState(main->windowState() | Qt::WindowMinimized);
    }
}

void CaptureWindow(Shell& shell, WindowId n) {
    QWidget* window = shell.window(n);
    if (window == nullptr)
        return;
    shell.state().settings.window(n) =
        roundTwips(toTwips(outerNormalRect(*window), logicalDpi(window)));
}

void TileWindows(Shell& shell) {
    QWidget* main = shell.windows().fVolumes;
    if (main == nullptr)
        return;
    const QRectF m = toTwips(outerNormalRect(*main), logicalDpi(main));
    const TwipsRect attached = roundTwips(QRectF(m.x() + m.width(), m.y(), 0, m.height()));
    TwipsRect& contents = shell.state().settings.window(WindowId::Contents);
    contents.left = attached.left;
    contents.top = attached.top;
    contents.height = attached.height;
    CaptureWindow(shell, WindowId::Main);
    RestoreWindow(shell, WindowId::Contents);
}

CenteredPair centerPair(const QSizeF& screenTwips, const QRectF& mainTwips,
                        const QRectF& contentsTwips) {
    CenteredPair pair;
    const double left = (screenTwips.width() - mainTwips.width() - contentsTwips.width()) / 2.0;
    const double top = (screenTwips.height() - mainTwips.height()) / 2.0;
    pair.main = QRectF(left, top, mainTwips.width(), mainTwips.height());
    pair.contents =
        QRectF(left + mainTwips.width(), top, contentsTwips.width(), mainTwips.height());
    return pair;
}

void CenterWindows(Shell& shell) {
    QWidget* main = shell.windows().fVolumes;
    QWidget* contents = shell.windows().fContents;
    if (main == nullptr)
        return;
    const double dpi = logicalDpi(main);
    const QRectF mainTwips = toTwips(outerNormalRect(*main), dpi);
    const QRectF contentsTwips =
        contents != nullptr ? toTwips(outerNormalRect(*contents), dpi) : QRectF();
    const CenteredPair pair = centerPair(screenTwipsOf(main), mainTwips, contentsTwips);
    setOuterRect(*main, toPixels(roundTwips(pair.main), dpi));
    if (contents != nullptr)
        setOuterRect(*contents, toPixels(roundTwips(pair.contents), dpi));
    CaptureWindow(shell, WindowId::Main);
    CaptureWindow(shell, WindowId::Contents);
}

void centerWindow(QWidget& window) {
    QScreen* screen = screenOf(&window);
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    const QRect outer = outerNormalRect(window);
    window.move(area.x() + (area.width() - outer.width()) / 2,
                area.y() + (area.height() - outer.height()) / 2);
}

}  // namespace kadrix
