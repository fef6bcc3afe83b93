#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// The wizard's own pictures, painted from shapes only (no fonts), so that every machine
// paints the same pixels and the committed files can always be made again.
namespace wizard_artwork {

inline constexpr int GradientWidth = 1;
inline constexpr int GradientHeight = 240;
inline constexpr int LogoWidth = 178;
inline constexpr int LogoHeight = 114;

// The sizes the program icon carries: the small and large window icon sizes and larger
// ones for docks and task switchers.
inline constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128};

// The sizes installed into the desktop's icon theme (hicolor), beside the scalable icon:
// the fixed sizes that menus, panels, file managers and software centres ask for.
// dist/CMakeLists.txt installs the files of exactly these sizes.
inline constexpr int DesktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The strip behind the welcome page's logo, laid over its grey background.
QImage PaintGradient();

// The product logo: a strip of film, torn and taped together again. At a scale of 2 it
// is painted with twice the pixels each way, for displays that scale the page by 2.
QImage PaintLogo(int scale = 1);

// The program icon at one size; small sizes leave out detail that would only blur.
QImage PaintIcon(int size);

// The program icon with all its detail as an SVG document of 256 units square, drawn by
// the same painting as PaintIcon. Empty when that painting used something the SVG writer
// cannot write, which `error` then names.
QByteArray PaintScalableIcon(QString& error);

// An icon file holding every image, each as a 32-bit image with its alpha channel.
QByteArray EncodeIcoFile(const QList<QImage>& images);

} // namespace wizard_artwork
