#include "settings/ui/WindowLayout.h"

#include "shell/ui/Shell.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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

// The frame the window manager draws around a window: none before it is shown.
QSize frameExtra(const QWidget& window) {
    const QSize extra = window.frameGeometry().size() - window.geometry().size();
    return {std::max(0, extra.width()), std::max(0, extra.height())};
}

void applyOuterRect(QWidget& window, const QRect& outer) {
    const QSize frame = frameExtra(window);
    // move() places a window's frame; resize() sets its inner size.
    window.move(outer.topLeft());
    window.resize(std::max(1, outer.width() - frame.width()),
                  std::max(1, outer.height() - frame.height()));
}

// A fixed window of the given outer size (or the least its layout needs),
// its outer rectangle centred on its screen.
void applyFixedCentred(QWidget& window, const QSize& outer) {
    QScreen* screen = screenOf(&window);
    const QSize frame = frameExtra(window);
    const QSize inner = (outer - frame).expandedTo(window.minimumSizeHint()).expandedTo({1, 1});
    window.setFixedSize(inner);
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    const QSize full = inner + frame;
    window.move(area.x() + (area.width() - full.width()) / 2,
                area.y() + (area.height() - full.height()) / 2);
}

// A window that is not shown yet has no frame to measure: its placement is
// applied again once the window manager has framed it, so the outer
// rectangle is the one asked for, not one grown by the frame at every start.
// A minimised window waits until it is restored: moving or resizing it
// would bring it back from the minimised state.
class PendingPlacement : public QObject {
public:
    PendingPlacement(QWidget& window, std::function<void(QWidget&)> place)
        : QObject(&window), m_place(std::move(place)) {
        window.installEventFilter(this);
    }
    void setPlacement(std::function<void(QWidget&)> place) { m_place = std::move(place); }
    // The window was placed for good meanwhile: this placement is void,
    // also where its turn is already queued.
    void cancel(QWidget& window) {
        m_cancelled = true;
        window.removeEventFilter(this);
        setParent(nullptr);
        deleteLater();
    }

    // The placement waiting on this window, if any.
    static PendingPlacement* of(QWidget& window) {
        for (QObject* child : window.children()) {
            if (auto* pending = dynamic_cast<PendingPlacement*>(child))
                return pending;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize &&
            type != QEvent::WindowStateChange)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!ready(*window))
            return false;
        window->removeEventFilter(this);
        // Not in the middle of the window's own show or move.
        QMetaObject::invokeMethod(
            this,
            [this, window] {
                if (m_cancelled)
                    return;
                if (!ready(*window)) {
                    window->installEventFilter(this);
                    return;
                }
                m_place(*window);
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    static bool ready(const QWidget& window) {
        return window.isVisible() && !window.isMinimized() &&
               window.frameGeometry() != window.geometry();
    }

    std::function<void(QWidget&)> m_place;
    bool m_cancelled = false;
};

// Places the window now and, where its frame is not known yet (or it is
// minimised), once more when it is.
void placeNowAndWhenFramed(QWidget& window, std::function<void(QWidget&)> place) {
    if (!window.isMinimized())
        place(window);
    PendingPlacement* pending = PendingPlacement::of(window);
    if (window.isVisible() && !window.isMinimized() &&
        window.frameGeometry() != window.geometry()) {
        // Placed for good: an earlier placement still waiting is void.
        if (pending != nullptr)
            pending->cancel(window);
        return;
    }
    if (pending != nullptr)
        pending->setPlacement(std::move(place));
    else
        new PendingPlacement(window, std::move(place));
}

}  // namespace

void setOuterRect(QWidget& window, const QRect& outer) {
    placeNowAndWhenFramed(window, [outer](QWidget& w) { applyOuterRect(w, outer); });
}

void centerFixedWindow(QWidget& window, const QSize& outer) {
    placeNowAndWhenFramed(window, [outer](QWidget& w) { applyFixedCentred(w, outer); });
}

QRect keepOnScreen(const QRect& outer) {
    // The screen that holds most of the rectangle, else the primary one.
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry().intersected(outer);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (best == nullptr)
        best = QGuiApplication::primaryScreen();
    if (best == nullptr)
        return outer;
    // Whole on that screen: cut to its size, moved in from its edges.
    const QRect area = best->availableGeometry();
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

}  // namespace kadrix
