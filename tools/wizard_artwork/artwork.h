#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// The wizard's own pictures, painted from shapes only (no fonts), so that every machine
// paints the same pixels and the committed files can always be made again.
namespace wizard_artwork {

inline constexpr int kGradientWidth = 1;
inline constexpr int kGradientHeight = 240;
inline constexpr int kLogoWidth = 178;
inline constexpr int kLogoHeight = 114;

// The sizes the program icon carries: the small and large window icon sizes and larger
// ones for docks and task switchers.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128};

// The strip behind the welcome page's logo, laid over its grey background.
QImage PaintGradient();

// The product logo: a strip of film, torn and taped together again.
QImage PaintLogo();

// The program icon at one size; small sizes leave out detail that would only blur.
QImage PaintIcon(int size);

// An icon file holding every image, each as a 32-bit image with its alpha channel.
QByteArray EncodeIcoFile(const QList<QImage>& images);

} // namespace wizard_artwork
