#pragma once

#include "shell/Settings.h"

#include <QRect>
#include <QRectF>
#include <QSizeF>

class QWidget;
class QScreen;

namespace kadrix {

class Shell;

// Twips are 1/1440 inch: pixels = twips x logical DPI / 1440.
[[nodiscard]] int twipsToPixels(double twips, double dpi);
[[nodiscard]] double pixelsToTwips(double pixels, double dpi);
// The logical DPI of a window's screen (the primary screen's when it has none).
[[nodiscard]] double logicalDpi(const QWidget* window);
// The primary screen's size in twips, as the settings reader needs it.
[[nodiscard]] QSizeF screenSizeTwips();

// A remembered rectangle in twips as the value CaptureWindow stores: each
// coordinate rounded to the nearest integer (a half to the even neighbour)
// and held to the 16 bits of the settings fields.
[[nodiscard]] TwipsRect roundTwips(const QRectF& twips);

// A window's outer rectangle in pixels; for a minimised (or maximised) window
// its normal rectangle, since the minimised position describes no usable place.
[[nodiscard]] QRect outerNormalRect(const QWidget& window);
// Places a window so its outer rectangle is the given one (pixels).
void setOuterRect(QWidget& window, const QRect& outer);

// A fixed-size window: its outer size becomes the given one (pixels), or
// what its layout needs where that is more, and its outer rectangle is
// centred on its screen; applied again once the window manager has framed it.
void centerFixedWindow(QWidget& window, const QSize& outer);

// A rectangle brought wholly onto the available area of the screen that
// holds most of it (the primary screen when none does): cut to that area's
// size where larger, then moved in from its edges. One inside comes back as given.
[[nodiscard]] QRect keepOnScreen(const QRect& outer);

// Applies the remembered rectangle of window n, then the start-minimised rule:
// before start-up is done, run style 1 minimises the main window.
void RestoreWindow(Shell& shell, WindowId n);
// Stores the outer rectangle of window n (its normal one when minimised).
void CaptureWindow(Shell& shell, WindowId n);
// Attaches the contents window to the main window's right edge.
void TileWindows(Shell& shell);
// Centres the main and contents windows side by side on the screen.
void CenterWindows(Shell& shell);

// The arithmetic of CenterWindows in twips: the new main and contents
// rectangles for the given screen size. Widths stay; the contents window
// takes the main window's top and height.
struct CenteredPair {
    QRectF main;
    QRectF contents;
};
[[nodiscard]] CenteredPair centerPair(const QSizeF& screenTwips, const QRectF& mainTwips,
                                      const QRectF& contentsTwips);

}  // namespace kadrix
