/*
 * Paints a label's text by hand, cutting it afresh to the current width at each paint, while
 * text() keeps the full string.
 */
#include "search/ui/SummaryLabel.h"

#include <QPainter>

namespace kadrix {

SummaryLabel::SummaryLabel(QWidget* parent) : QLabel(parent) {
    // Ignored lets a layout make the label narrower than its text, so a long text cannot push the
    // window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void SummaryLabel::setSummary(const QString& text, bool emphasised) {
    QFont f = font();
    f.setBold(emphasised);
    setFont(f);
    setText(text);
}

void SummaryLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), int(alignment()), shown);
}

}  // namespace kadrix
