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
#include <array>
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

// The light grey behind every text box, and the window's
// texts in the 8.25 point of the Windows dialog font.
void applyLook(QWidget& window) {
    QPalette grey = window.palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    grey.setColor(QPalette::Base, QColor(192, 192, 192));
    grey.setColor(QPalette::WindowText, Qt::black);
    grey.setColor(QPalette::Text, Qt::black);
    window.setPalette(grey);
    window.setAutoFillBackground(true);
    QFont small = window.font();
    small.setPointSizeF(kTextPoints);
    window.setFont(small);
}

QLabel* titleLabel(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("Kadrix Pro"), parent);
    label->setObjectName(QStringLiteral("Text5"));
    QFont title(QStringLiteral("Arial"));
    title.setStyleHint(QFont::SansSerif);
    title.setPointSize(18);
    title.setBold(true);
    title.setItalic(true);
    label->setFont(title);
    return label;
}

QLabel* sloganLabel(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("Catalog your removeable media with Ease!"), parent);
    label->setObjectName(QStringLiteral("Text2"));
    label->setAlignment(Qt::AlignCenter);
    QFont bold = parent->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QPlainTextEdit* descriptionBox(const QString& text, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QStringLiteral("Text4"));
    box->setAccessibleName(QStringLiteral("Description"));
    box->setPlainText(text);
    box->setReadOnly(true);
    box->setFrameShape(QFrame::NoFrame);
    // Lines too long for the box in the platform's font wrap rather than
    // being cut; fitDescription() first tries a smaller size that keeps them.
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFocusPolicy(Qt::NoFocus);
    box->document()->setDocumentMargin(2);
    box->setMinimumHeight(QFontMetrics(box->font()).lineSpacing() * 6 + 8);
    return box;
}

// The four fixed pictures, one below the other.
QVBoxLayout* pictureColumn(const std::array<QIcon, 4>& icons, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    const char* names[] = {"Image3", "Image5", "Image6", "Image7"};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        QLabel* label = picture(icons[i], parent);
        label->setObjectName(QLatin1String(names[i]));
        column->addWidget(label, 0, Qt::AlignRight);
        column->addStretch(1);
    }
    return column;
}

// Title row, rule, the texts beside the pictures, rule, the button.
void arrange(AboutWindow& window, const std::array<QIcon, 4>& pictures) {
    // Title row: picture, title, build text on the right.
    auto* header = new QHBoxLayout;
    header->addWidget(&window.image2(), 0, Qt::AlignTop);
    header->addWidget(&window.text5(), 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(&window.build(), 0, Qt::AlignBottom);

    // The description on the left, the four pictures down the right edge.
    auto* body = new QGridLayout;
    body->addWidget(&window.text2(), 0, 0);
    body->addWidget(&window.text4(), 1, 0);
    body->addLayout(pictureColumn(pictures, &window), 0, 1, 2, 1);
    body->setColumnStretch(0, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(&window.command1());

    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(px(&window, 105), px(&window, 60), px(&window, 90), px(&window, 60));
    layout->setSpacing(px(&window, 60));
    layout->addLayout(header);
    layout->addWidget(rule(&window));
    layout->addLayout(body);
    layout->addWidget(rule(&window));
    layout->addLayout(footer);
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
    applyLook(*this);

    m_image2 = new QLabel(this);
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image2->setFixedSize(kPictureSize, kPictureSize);
    m_text5 = titleLabel(this);
    m_build = new QLabel(shell.state().BuildText, this);
    m_build->setObjectName(QStringLiteral("Build"));
    m_build->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_text2 = sloganLabel(this);
    m_text4 = descriptionBox(description(), this);
    m_command1 = new QPushButton(QStringLiteral("&Close"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setMinimumSize(px(this, 630), px(this, 660));
    m_command1->setDefault(true);
    connect(m_command1, &QPushButton::clicked, this, &QWidget::close);

    arrange(*this, shell.artwork().aboutPictures());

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
