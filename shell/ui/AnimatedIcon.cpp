/*
 * Drives one window's icon from the shared FrameCounter: the constructor sets the plain window
 * icon and starts the timer, whose timeouts call tick().
 */
#include "shell/ui/AnimatedIcon.h"

#include "shell/Busy.h"
#include "shell/ui/Shell.h"

#include <QWidget>

namespace kadrix {

AnimatedIcon::AnimatedIcon(QWidget& window, Shell& shell, int intervalMs, Role role)
    : QObject(&window), m_window(window), m_shell(shell), m_role(role) {
    m_window.setWindowIcon(m_shell.artwork().windowIcon());
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AnimatedIcon::tick);
    m_timer.start();
}

void AnimatedIcon::tick() {
    AppState& state = m_shell.state();
    // The counter advances even while AnimatedIcon is off; the setting holds back only the icon
    // change.
    if (m_role == Role::Advances)
        advanceFrameCounter(state);
    if (state.settings.AnimatedIcon)
        m_window.setWindowIcon(m_shell.artwork().frame(state.FrameCounter));
}

}  // namespace kadrix
