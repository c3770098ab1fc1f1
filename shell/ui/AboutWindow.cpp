#include "shell/ui/AboutWindow.h"

#include "shell/ui/Shell.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kadrix {

namespace {

constexpr int kPictureSize = 32;
// The point size of the window's texts, and the least the description takes
// to keep its lines whole.
constexpr double kTextPoints = 8.25;
constexpr double kLeastPoints = 7.0;

// Twips to pixels at the window's screen; the window layout helpers live
// above this library.
int px(const QWidget* window, double twips) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return int(std::lround(twips * dpi / 1440.0));
}

QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* picture(const QIcon& icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(kPictureSize, kPictureSize);
    label->setPixmap(icon.pixmap(QSize(kPictureSize, kPictureSize)));
    return label;
}

}  // namespace

const QString& AboutWindow::description() {
    static const QString text = QStringLiteral(
        "Kadrix is a 32-bit application to catalog your removable and\r\n"
        "network shares so that you can search through them without\r\n"
        "having to insert each one, or go through piles of paper.\r\n"
        "\r\n"
        "Kadrix Pro works with removable media like floppies, Syquest\r\n"
        "cartridges, Iomega Jazz/ZIP/Bernoulli disks, CD-ROMs, etc.");
    return text;
}

AboutWindow::AboutWindow(Shell& shell, QWidget* parent)
    // Fixed, no minimise or maximise box and no close box; owned by the main
    // window, so no entry of its own in the task bar.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_shell(shell) {
    setObjectName(QStringLiteral("fAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Kadrix Pro"));
    shell.windows().fAbout = this;
    // The light grey of the design behind every text box.
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    grey.setColor(QPalette::Base, QColor(192, 192, 192));
    grey.setColor(QPalette::WindowText, Qt::black);
    grey.setColor(QPalette::Text, Qt::black);
    setPalette(grey);
    setAutoFillBackground(true);
    // The window's texts in the 8.25 point of the Windows dialog font.
    QFont small = font();
    small.setPointSizeF(kTextPoints);
    setFont(small);

    m_image2 = new QLabel(this);
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image2->setFixedSize(kPictureSize, kPictureSize);

    m_text5 = new QLabel(QStringLiteral("Kadrix Pro"), this);
    m_text5->setObjectName(QStringLiteral("Text5"));
    QFont title(QStringLiteral("Arial"));
    title.setStyleHint(QFont::SansSerif);
    title.setPointSize(18);
    title.setBold(true);
    title.setItalic(true);
    m_text5->setFont(title);

    m_build = new QLabel(shell.state().BuildText, this);
    m_build->setObjectName(QStringLiteral("Build"));
    m_build->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_text2 = new QLabel(QStringLiteral("Catalog your removeable media with Ease!"), this);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setBold(true);
    m_text2->setFont(bold);

    m_text4 = new QPlainTextEdit(this);
    m_text4->setObjectName(QStringLiteral("Text4"));
    m_text4->setAccessibleName(QStringLiteral("Description"));
    m_text4->setPlainText(description());
    m_text4->setReadOnly(true);
    m_text4->setFrameShape(QFrame::NoFrame);
    // Lines too long for the box in the platform's font wrap rather than
    // being cut; fitDescription() first tries a smaller size that keeps them.
    m_text4->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text4->setFocusPolicy(Qt::NoFocus);
    m_text4->document()->setDocumentMargin(2);
    m_text4->setMinimumHeight(QFontMetrics(m_text4->font()).lineSpacing() * 6 + 8);

    m_command1 = new QPushButton(QStringLiteral("&Close"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setMinimumSize(px(this, 630), px(this, 660));
    m_command1->setDefault(true);
    connect(m_command1, &QPushButton::clicked, this, &QWidget::close);

    // Title row: picture, title, build text on the right.
    auto* header = new QHBoxLayout;
    header->addWidget(m_image2, 0, Qt::AlignTop);
    header->addWidget(m_text5, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_build, 0, Qt::AlignBottom);

    // The description on the left, the four pictures down the right edge.
    auto* pictures = new QVBoxLayout;
    pictures->setSpacing(0);
    const auto& fixed = shell.artwork().aboutPictures();
    const char* names[] = {"Image3", "Image5", "Image6", "Image7"};
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        QLabel* label = picture(fixed[i], this);
        label->setObjectName(QLatin1String(names[i]));
        pictures->addWidget(label, 0, Qt::AlignRight);
        pictures->addStretch(1);
    }
    auto* body = new QGridLayout;
    body->addWidget(m_text2, 0, 0);
    body->addWidget(m_text4, 1, 0);
    body->addLayout(pictures, 0, 1, 2, 1);
    body->setColumnStretch(0, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(m_command1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(px(this, 105), px(this, 60), px(this, 90), px(this, 60));
    layout->setSpacing(px(this, 60));
    layout->addLayout(header);
    layout->addWidget(rule(this));
    layout->addLayout(body);
    layout->addWidget(rule(this));
    layout->addLayout(footer);

    // The outer size until the window manager's frame is known; whoever
    // shows the window gives it its outer size (centerFixedWindow).
    const QSize outer = outerTwips();
    setFixedSize(
        QSize(px(this, outer.width()), px(this, outer.height())).expandedTo(minimumSizeHint()));

    tick();
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, &AboutWindow::tick);
    m_timer.start();
}

void AboutWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitDescription();
}

void AboutWindow::fitDescription() {
    // The largest size, down to a readable least, at which every line of the
    // description fits the box's width.
    const int room = m_text4->viewport()->width() - 2 * int(m_text4->document()->documentMargin()) -
                     2;  // the cursor's width at a line's end
    const QStringList lines = description().split(QStringLiteral("\r\n"));
    QFont fitted = font();
    for (double points = kTextPoints; points >= kLeastPoints; points -= 0.25) {
        fitted.setPointSizeF(points);
        const QFontMetrics metrics(fitted);
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        if (widest <= room)
            break;
    }
    if (m_text4->font() != fitted)
        m_text4->setFont(fitted);
}

void AboutWindow::tick() {
    // The main window's clock advances the counter; this one only follows.
    const int frame = m_shell.state().FrameCounter;
    if (frame == m_shownFrame)
        return;
    m_shownFrame = frame;
    m_image2->setPixmap(m_shell.artwork().frame(frame).pixmap(QSize(kPictureSize, kPictureSize)));
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (QWidget* main = m_shell.windows().fVolumes) {
        main->show();
        main->raise();
        main->activateWindow();
    }
}

}  // namespace kadrix
