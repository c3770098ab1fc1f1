#pragma once

#include <QRadioButton>

namespace kadrix {

// An option button whose caption wraps onto further lines when the button is
// narrower than the caption, as a long caption does in a tall option button;
// text() keeps the caption whole.
class WrappingRadioButton : public QRadioButton {
    Q_OBJECT
public:
    WrappingRadioButton(const QString& text, QWidget* parent);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    // The room the indicator and its gap take before the caption.
    [[nodiscard]] int indicatorRoom() const;
    // The caption's height when wrapped at this width.
    [[nodiscard]] int textHeight(int textWidth) const;
};

}  // namespace kadrix
