// The applications' icons, drawn like the keyboard pictures: a key cap with the Command sign on a coloured
// tile, one colour per application (editor blue, agent green, installer orange).
#pragma once

#include "canvas.h"

#include <filesystem>
#include <string>

namespace kbdgen {

struct AppIconStyle {
    Color top, bottom;  // the tile's gradient
};
AppIconStyle AppIconStyleFor(const std::string& application);  // "editor", "agent", "installer"

// The icon, size pixels square.
Canvas DrawAppIcon(const AppIconStyle& style, int size);

// Writes folder/AppIcon.png (128 pixels, for desktops) and folder/AppIcon.icns (an icon family of PNG images,
// 'icp5' 32 and 'ic07' 128 pixels, for the bundle's CFBundleIconFile).
void WriteAppIcon(const AppIconStyle& style, const std::filesystem::path& folder);

}  // namespace kbdgen
