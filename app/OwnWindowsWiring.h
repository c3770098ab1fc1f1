#pragma once

namespace kadrix {

class AboutWindow;
class CatalogWindow;
class OptionsWindow;
class Shell;
class VolumesWindow;

// The windows the main window's own buttons open: "catalog", "options" and
// "about" each create their window when first pressed (owned by the main
// window, destroyed when closed) and bring it to the front when it is open.
void installOwnWindows(Shell& shell, VolumesWindow& main);

// Those windows of this main window; null while they do not exist.
[[nodiscard]] CatalogWindow* catalogWindow(const VolumesWindow& main);
[[nodiscard]] OptionsWindow* optionsWindow(const VolumesWindow& main);
[[nodiscard]] AboutWindow* aboutWindow(const VolumesWindow& main);

}  // namespace kadrix
