/*
 * Feeds 64-bit progress to a bar that counts in int: setRange picks the shift and setValue applies
 * the same one, so the range has to be set before its values.
 */
#include "shell/ui/WindowProgress.h"

#include "shell/Busy.h"

#include <algorithm>
#include <limits>

namespace kadrix {

void WindowProgress::setCaption(const QString& caption) {
    if (m_window)
        m_window->setWindowTitle(caption);
}

void WindowProgress::setRange(std::int64_t minimum, std::int64_t maximum) {
    m_shift = 0;
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    // A maximum of 4294967296 needs shift 2: one bit less still gives 2147483648, one above the
    // int limit.
    while (((maximum >> m_shift) > kIntMax || (minimum >> m_shift) < -kIntMax) && m_shift < 62)
        ++m_shift;
    if (m_bar)
        m_bar->setRange(int(minimum >> m_shift), int(maximum >> m_shift));
}

void WindowProgress::setValue(std::int64_t value) {
    if (!m_bar)
        return;
    const std::int64_t scaled = value >> m_shift;
    m_bar->setValue(int(std::clamp<std::int64_t>(scaled, m_bar->minimum(), m_bar->maximum())));
}

void WindowProgress::pumpEvents(int count) {
    PumpEvents(count);
}

}  // namespace kadrix
