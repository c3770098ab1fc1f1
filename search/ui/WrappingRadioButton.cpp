/*
 * Lets a radio button's caption wrap over several lines and reports the height this takes. The
 * size hints and heightForWidth measure with the same text flags and indicator room that
 * paintEvent draws with, so a change to one side must be made to the other.
 */
#include "search/ui/WrappingRadioButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace kadrix {

namespace {

constexpr int kTextFlags =
    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

}  // namespace

WrappingRadioButton::WrappingRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts ask heightForWidth only when this flag is set; the height would not follow the
    // wrapping without it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingRadioButton::indicatorRoom() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this) +
           style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this);
}

int WrappingRadioButton::textHeight(int textWidth) const {
    // The height of 10000 just leaves room to wrap; the width stays at least 1 because a button
    // narrower than its indicator room passes a negative one.
    const QRect bounds =
        fontMetrics().boundingRect(QRect(0, 0, std::max(1, textWidth), 10000), kTextFlags, text());
    return bounds.height();
}

QSize WrappingRadioButton::sizeHint() const {
    // On one line when there is room for it.
    const QSize line = QRadioButton::sizeHint();
    return {line.width(), std::max(line.height(), heightForWidth(line.width()))};
}

QSize WrappingRadioButton::minimumSizeHint() const {
    // Narrow enough for the caption to take two lines.
    const int textWidth =
        (fontMetrics().horizontalAdvance(text()) + 1) / 2 + fontMetrics().averageCharWidth() * 4;
    // A 200 pixel caption with 6 pixel average characters gets 100 + 24 = 124, the four extra
    // characters being slack for uneven line breaks.
    const int width = indicatorRoom() + textWidth;
    return {width, heightForWidth(width)};
}

int WrappingRadioButton::heightForWidth(int width) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this);
    return std::max(indicator, textHeight(width - indicatorRoom())) + 2;
}

void WrappingRadioButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style draws the indicator (and the focus frame); the caption is drawn wrapped.
    option.text.clear();
    painter.drawControl(QStyle::CE_RadioButton, option);
    const QRect textRect(indicatorRoom(), 0, width() - indicatorRoom(), height());
    painter.drawItemText(textRect, kTextFlags, option.palette, isEnabled(), caption,
                         QPalette::WindowText);
}

bool WrappingRadioButton::hitButton(const QPoint& pos) const {
    // The whole rectangle takes clicks, so every wrapped line does too, whatever area the style
    // would give.
    return rect().contains(pos);
}

}  // namespace kadrix
