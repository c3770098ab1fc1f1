#pragma once

#include <QTest>
#include <QWidget>

namespace kadrix::test {

// Whether the window manager has framed the window: it does so a moment after
// mapping it, and under a full parallel test run that moment can take seconds.
[[nodiscard]] inline bool waitForFrame(const QWidget& window) {
    return QTest::qWaitFor([&] { return window.frameGeometry() != window.geometry(); }, 15000);
}

}  // namespace kadrix::test
