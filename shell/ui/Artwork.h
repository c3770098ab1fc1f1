#pragma once

#include <QIcon>
#include <QString>

#include <array>
#include <map>

namespace kadrix {

// The program's pictures, drawn once from the SVG files compiled into the
// program: the seventeen animation frames (frame 0 is the window icon), the
// volume list's pictures and the main toolbar's pictures, each by its key.
class Artwork {
public:
    Artwork();

    // Frame n of the animation, 0 to 16 (other numbers give frame 0).
    [[nodiscard]] const QIcon& frame(int n) const;
    [[nodiscard]] const QIcon& windowIcon() const { return m_frames[0]; }
    // Volume list pictures: "logo", "CD", "open", "closed", "removable",
    // "floppy", "fixed", "network", "ramdisk". An unknown key gives a null icon.
    [[nodiscard]] QIcon volumePicture(const QString& key) const;
    // Main toolbar pictures: "catalog", "open", "delete", "rename", "search",
    // "help", "about", "options", "new".
    [[nodiscard]] QIcon toolbarPicture(const QString& key) const;

    static const QStringList& volumePictureKeys();
    static const QStringList& toolbarPictureKeys();

    // Contents tree pictures: "closed", "open", "leaf", "parent". Contents
    // toolbar pictures by the button's key ("delete", "collapse", ...,
    // "export"). An unknown key gives a null icon.
    [[nodiscard]] QIcon treePicture(const QString& key) const;
    [[nodiscard]] QIcon contentsToolbarPicture(const QString& key) const;
    static const QStringList& treePictureKeys();
    static const QStringList& contentsToolbarPictureKeys();
    // The About window's four fixed pictures, top to bottom.
    [[nodiscard]] const std::array<QIcon, 4>& aboutPictures() const { return m_aboutPictures; }

private:
    std::array<QIcon, 17> m_frames;
    std::map<QString, QIcon> m_volumePictures;
    std::map<QString, QIcon> m_toolbarPictures;
    std::map<QString, QIcon> m_treePictures;
    std::map<QString, QIcon> m_contentsToolbarPictures;
    std::array<QIcon, 4> m_aboutPictures;
};

}  // namespace kadrix
