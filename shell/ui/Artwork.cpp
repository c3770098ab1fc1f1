#include "shell/ui/Artwork.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstddef>
#include <initializer_list>

// Resources of a static library are registered by hand, once, before the
// first picture is drawn. Q_INIT_RESOURCE must be used outside a namespace.
static void initKadrixResources() {
    Q_INIT_RESOURCE(kadrix);
}

namespace kadrix {

namespace {

// Renders an SVG at each size into one icon; the renderer is used directly so
// no image plugin is needed at run time.
QIcon renderIcon(const QString& resource, std::initializer_list<int> sizes) {
    QSvgRenderer renderer(resource);
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

Artwork::Artwork() {
    static const bool registered = (initKadrixResources(), true);
    (void)registered;
    for (int n = 0; n < int(m_frames.size()); ++n) {
        m_frames[n] = renderIcon(QStringLiteral(":/icons/frame%1.svg").arg(n, 2, 10, QChar('0')),
                                 {16, 32, 48});
    }
    for (const QString& key : volumePictureKeys())
        m_volumePictures[key] = renderIcon(QStringLiteral(":/icons/%1.svg").arg(key), {16, 32});
    // The image list, and the pictures of commands added beside it.
    QStringList toolbarKeys = toolbarPictureKeys();
    toolbarKeys << QStringLiteral("update");
    for (const QString& key : toolbarKeys) {
        m_toolbarPictures[key] =
            renderIcon(QStringLiteral(":/icons/toolbar/%1.svg").arg(key), {16, 24, 32});
    }
    for (const QString& key : treePictureKeys())
        m_treePictures[key] = renderIcon(QStringLiteral(":/icons/%1.svg").arg(key), {16, 32});
    for (const QString& key : contentsToolbarPictureKeys()) {
        m_contentsToolbarPictures[key] =
            renderIcon(QStringLiteral(":/icons/contents/%1.svg").arg(key), {16, 24, 32});
    }
    const char* about[] = {"floppies", "cartridge", "disc", "catalogue"};
    for (std::size_t i = 0; i < m_aboutPictures.size(); ++i) {
        m_aboutPictures[i] =
            renderIcon(QStringLiteral(":/icons/about/%1.svg").arg(QLatin1String(about[i])), {32});
    }
}

const QIcon& Artwork::frame(int n) const {
    if (n < 0 || n >= int(m_frames.size()))
        n = 0;
    return m_frames[n];
}

QIcon Artwork::volumePicture(const QString& key) const {
    const auto it = m_volumePictures.find(key);
    return it == m_volumePictures.end() ? QIcon() : it->second;
}

QIcon Artwork::toolbarPicture(const QString& key) const {
    const auto it = m_toolbarPictures.find(key);
    return it == m_toolbarPictures.end() ? QIcon() : it->second;
}

const QStringList& Artwork::volumePictureKeys() {
    // The order of the volume list's image list.
    static const QStringList keys{"closed", "CD",      "open",    "removable", "floppy",
                                  "fixed",  "network", "ramdisk", "logo"};
    return keys;
}

const QStringList& Artwork::toolbarPictureKeys() {
    // The order of the main toolbar's image list.
    static const QStringList keys{"catalog", "open",  "delete",  "rename", "search",
                                  "help",    "about", "options", "new"};
    return keys;
}

QIcon Artwork::treePicture(const QString& key) const {
    const auto it = m_treePictures.find(key);
    return it == m_treePictures.end() ? QIcon() : it->second;
}

QIcon Artwork::contentsToolbarPicture(const QString& key) const {
    const auto it = m_contentsToolbarPictures.find(key);
    return it == m_contentsToolbarPictures.end() ? QIcon() : it->second;
}

const QStringList& Artwork::treePictureKeys() {
    // The folders are the volume list's; the file, the folder with
    // sub-folders and the archive opened are the tree's own.
    static const QStringList keys{"closed", "open", "leaf", "parent", "archive"};
    return keys;
}

const QStringList& Artwork::contentsToolbarPictureKeys() {
    // The order of the contents toolbar's image list.
    static const QStringList keys{"delete",
                                  "collapse",
                                  "description",
                                  "search",
                                  "sort_name_az",
                                  "sort_name_za",
                                  "sort_extension_az",
                                  "sort_extension_za",
                                  "sort_size_az",
                                  "sort_size_za",
                                  "tile",
                                  "center",
                                  "export"};
    return keys;
}

}  // namespace kadrix
