#pragma once

#include <QObject>
#include <QTimer>

namespace kadrix {

class Shell;

// A window's animation clock (Timer1). The main window's clock advances the
// shared FrameCounter; every clock then shows the current frame as its
// window's icon while the AnimatedIcon setting is on. The window starts with
// frame 0, its own icon.
class AnimatedIcon : public QObject {
    Q_OBJECT
public:
    enum class Role { Advances, Follows };

    AnimatedIcon(QWidget& window, Shell& shell, int intervalMs, Role role);

    // One tick, as the timer runs it.
    void tick();
    [[nodiscard]] const QTimer& timer() const { return m_timer; }

private:
    QWidget& m_window;
    Shell& m_shell;
    Role m_role;
    QTimer m_timer;
};

}  // namespace kadrix
