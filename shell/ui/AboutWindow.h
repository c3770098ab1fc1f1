#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace kadrix {

class Shell;

// The About window fAbout: the product title, the build text, a short
// description and a picture that follows the shared animation frame. Fixed,
// centred when created, no close box: "&Close" is its only way out, and
// closing it shows the main window.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow(Shell& shell, QWidget* parent);

    // The four lines of the description, with the empty line between them.
    static const QString& description();
    // The window's outer size in twips, frame included.
    static QSize outerTwips() { return {5280, 4200}; }

    // One tick of Timer1: Image2 shows frame FrameCounter, whatever the
    // AnimatedIcon setting says.
    void tick();

    [[nodiscard]] QLabel& image2() { return *m_image2; }
    [[nodiscard]] QLabel& text5() { return *m_text5; }
    [[nodiscard]] QLabel& build() { return *m_build; }
    [[nodiscard]] QLabel& text2() { return *m_text2; }
    [[nodiscard]] QPlainTextEdit& text4() { return *m_text4; }
    [[nodiscard]] QPushButton& command1() { return *m_command1; }
    [[nodiscard]] int shownFrame() const { return m_shownFrame; }
    [[nodiscard]] const QTimer& timer() const { return m_timer; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitDescription();

    Shell& m_shell;
    QLabel* m_image2 = nullptr;
    QLabel* m_text5 = nullptr;
    QLabel* m_build = nullptr;
    QLabel* m_text2 = nullptr;
    QPlainTextEdit* m_text4 = nullptr;
    QPushButton* m_command1 = nullptr;
    QTimer m_timer;
    int m_shownFrame = -1;
};

}  // namespace kadrix
