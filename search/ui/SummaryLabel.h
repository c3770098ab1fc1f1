#pragma once

#include <QLabel>

namespace kadrix {

// A one-line label that shows as much of its text as its width allows, cut
// with an ellipsis, its whole text in the tip: it never widens its window.
class SummaryLabel : public QLabel {
    Q_OBJECT
public:
    explicit SummaryLabel(QWidget* parent);
    // The text, bold when it reports something the user should not miss.
    void setSummary(const QString& text, bool emphasised);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kadrix
