/*
 * Holds the wizard's committed pictures against what the painting code in wizard_artwork produces
 * now, and checks the ICO encoder and the SVG paint device behind them. Pictures come from the
 * embedded resources by name or from the source tree by path, are painted afresh, and are compared
 * pixel by pixel with a small tolerance. SVG output first goes through RenderSvgSubset, which
 * turns it back into pixels. PNG and ICO pictures are judged by their largest channel difference,
 * SVG drawings by the number of pixels that lie too far apart.
 */
#include "tests/wizard/html/svg_reader.h"
#include "text/html_template.h"
#include "tools/wizard_artwork/artwork.h"
#include "tools/wizard_artwork/svg_device.h"
#include "wizard/wizard_resources.h"

#include <QBuffer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A null image stands both for a missing resource and for bytes that Qt cannot decode, so callers
// assert on isNull() before they look at pixels.
QImage EmbeddedImage(std::wstring_view type, std::wstring_view name) {
    // Called on every lookup, so that no test depends on another one having run first.
    InitWizardResources();
    const std::optional<std::vector<unsigned char>> bytes = ReadNamedResource(type, name);
    if (!bytes)
        return {};
    return QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
}

// The greatest of the four distances, not their sum: two channels that are each off by 1 still
// give 1. Alpha counts like a colour.
int ChannelDifference(QRgb p, QRgb q) {
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                     std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
}

// Largest difference of one colour channel between two images of one size. The tool's
// output is compared, not its bytes: encoders may pack the same pixels differently.
int LargestChannelDifference(const QImage& first, const QImage& second) {
    // One common unpremultiplied format, so that images decoded into different pixel layouts are
    // compared by colour.
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    // The bounds come from the first image alone, so both sizes have to agree before this is
    // called.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, ChannelDifference(a.pixel(x, y), b.pixel(x, y)));
    }
    return largest;
}

// Pixels whose largest channel difference passes `tolerance`, premultiplied: the colour of
// an edge pixel that is all but transparent counts for as little as it shows.
int PixelsApart(const QImage& first, const QImage& second, int tolerance) {
    // Premultiplying scales a colour by its alpha. At alpha 5, pure red and pure blue become (5,
    // 0, 0) and (0, 0, 5), which differ by 5 and pass a tolerance of 8; unpremultiplied they would
    // differ by 255.
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Raw scan lines can be read as QRgb because both images were just converted to a
            // 32-bit format; the values stay premultiplied.
            const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            // A difference equal to the tolerance still passes: with 8, the first one counted is
            // 9.
            if (ChannelDifference(rowA[x], rowB[x]) > tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// CM_SOURCE_DIR has to be a string literal, since it is joined to the slash at compile time;
// relative therefore starts without a slash.
QString SourceFile(const char* relative) {
    return QStringLiteral(CM_SOURCE_DIR "/") + QLatin1String(relative);
}

// A file that cannot be opened reads as empty, so the failure shows in the caller's comparison.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// paint is a plain function pointer, which is why the logo's scale is bound in lambdas without
// captures.
struct PictureCase {
    const wchar_t* name;
    int width;
    int height;
    QImage (*paint)();
};

TEST(WizardArtwork, TheEmbeddedPicturesAreWhatTheToolPaints) {
    const PictureCase cases[] = {
        {L"GRADIENT.PNG", 1, 240, wizard_artwork::PaintGradient},
        {L"LOGO.PNG", 178, 114, [] { return wizard_artwork::PaintLogo(1); }},
        {L"LOGO@2X.PNG", 356, 228, [] { return wizard_artwork::PaintLogo(2); }},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.name).toStdString());
        const QImage embedded = EmbeddedImage(HtmlResourceType, c.name);
        ASSERT_FALSE(embedded.isNull());
        EXPECT_EQ(embedded.size(), QSize(c.width, c.height));
        EXPECT_TRUE(embedded.hasAlphaChannel());
        const QImage painted = c.paint();
        // Asserted rather than expected, because the comparison below walks both images with one
        // set of bounds.
        ASSERT_EQ(painted.size(), embedded.size());
        EXPECT_LE(LargestChannelDifference(painted, embedded), 2)
            << "run tools/wizard_artwork to paint the resources again";
    }
}

TEST(WizardArtwork, TheGradientFadesIntoThePage) {
    const QImage gradient = EmbeddedImage(HtmlResourceType, L"GRADIENT.PNG");
    ASSERT_FALSE(gradient.isNull());
    // The strip is one pixel wide and 240 high, so rows 0 and 239 are its first and last: opaque
    // at the top, fully transparent at the bottom.
    EXPECT_EQ(qAlpha(gradient.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(gradient.pixel(0, 239)), 0);
}

TEST(WizardArtwork, TheLogoHasATransparentBackground) {
    const QImage logo = EmbeddedImage(HtmlResourceType, L"LOGO.PNG");
    ASSERT_FALSE(logo.isNull());
    // In a picture of 178 by 114 pixels, (0, 0) and (177, 113) are opposite corners and (89, 57)
    // is the middle, which the drawing has to cover.
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(logo.pixel(177, 113)), 0);
    EXPECT_EQ(qAlpha(logo.pixel(89, 57)), 255);
}

// The order matters as well as the set: image i of the icon has to have the size IconSizes[i], so
// reordering that array without painting the icon again fails here.
TEST(WizardArtwork, TheIconCarriesEverySizeTheToolPaints) {
    InitWizardResources();
    // The resource path has no suffix, so the reader has to tell the format from the content.
    QImageReader reader(QStringLiteral(":/ICON/128"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    const int count = static_cast<int>(std::size(wizard_artwork::IconSizes));
    ASSERT_EQ(reader.imageCount(), count);
    for (int i = 0; i < count; ++i) {
        const int size = wizard_artwork::IconSizes[i];
        SCOPED_TRACE(size);
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_LE(LargestChannelDifference(wizard_artwork::PaintIcon(size), image), 2);
    }
}

TEST(WizardArtwork, TheIconGivesALargeAndASmallWindowIcon) {
    InitWizardResources();
    const QIcon icon(QStringLiteral(":/ICON/128"));
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    // QIcon does not scale a picture up, so an icon that held only 16 pixels would give a smaller
    // pixmap here.
    EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

TEST(WizardArtwork, IconFilesReadBackAsWritten) {
    // Width and height differ so that swapping them shows, and the single blue corner pixel makes
    // a mirrored or upside-down image differ. The half-transparent fill tests that alpha survives.
    QImage red(3, 2, QImage::Format_ARGB32);
    red.fill(qRgba(200, 10, 20, 128));
    red.setPixel(0, 0, qRgba(0, 0, 255, 255));
    const QByteArray file = wizard_artwork::EncodeIcoFile({red});
    QBuffer buffer;
    buffer.setData(file);
    QImageReader reader(&buffer, "ico");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), red.size());
    // The reader hands the pixels over premultiplied, which may round a half-transparent
    // channel by one.
    EXPECT_LE(LargestChannelDifference(red, back), 1);
}

// The desktop's icon theme gets the tool's pictures, one file per size.
TEST(WizardArtwork, TheDesktopIconsAreWhatTheToolPaints) {
    for (const int size : wizard_artwork::DesktopIconSizes) {
        SCOPED_TRACE(size);
        // arg() replaces both markers at once: a size of 48 would name 48x48.png.
        const QString path = SourceFile("resources/icons/") + QStringLiteral("%1x%1.png").arg(size);
        const QImage committed(path);
        ASSERT_FALSE(committed.isNull()) << path.toStdString();
        EXPECT_EQ(committed.size(), QSize(size, size));
        EXPECT_TRUE(committed.hasAlphaChannel());
        EXPECT_EQ(qAlpha(committed.pixel(0, 0)), 0) << "the corners stay transparent";
        EXPECT_LE(LargestChannelDifference(wizard_artwork::PaintIcon(size), committed), 2)
            << "run tools/wizard_artwork to paint the resources again";
    }
}

// The scalable icon is the same drawing: painted from its paths, it shows what the 256
// pixel icon shows. A few edge pixels come out a little apart, since the two take
// different ways to them (a stroke painted against its outline filled, coordinates
// rounded to thousandths).
TEST(WizardArtwork, TheScalableIconDrawsTheIconsPicture) {
    QString error;
    const QByteArray fresh = wizard_artwork::PaintScalableIcon(error);
    ASSERT_FALSE(fresh.isEmpty()) << error.toStdString();
    const QByteArray committed = ReadAll(SourceFile("resources/icons/scalable.svg"));
    // The bytes must match exactly, so the writer has to give the same text on every run.
    // Comparing inside EXPECT_TRUE keeps a failure from printing both documents.
    EXPECT_TRUE(committed == fresh) << "run tools/wizard_artwork to paint the resources again";

    // Draws the committed file, not the fresh one, so the picture is checked even when the byte
    // comparison above has failed.
    const QImage drawn = RenderSvgSubset(committed, error);
    ASSERT_FALSE(drawn.isNull()) << error.toStdString();
    ASSERT_EQ(drawn.size(), QSize(256, 256));
    const QImage painted = wizard_artwork::PaintIcon(256);
    EXPECT_EQ(PixelsApart(drawn, painted, 8), 0);
}

// What the writer makes of the painter calls the artwork might use: transforms that
// change after a clip was set, gradients under rotation, strokes, polygons, opacity.
TEST(SvgDevice, WritesWhatThePainterPaints) {
    // One set of calls for both devices, so the raster image and the document can differ only in
    // how each device handles them.
    const auto draw = [](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.save();
        painter.scale(2, 2);
        QPainterPath round;
        round.addEllipse(QPointF(30, 30), 26, 22);
        // Set while the scale is 2, the clip is an ellipse around (60, 60) with radii 52 and 44 in
        // device pixels. It has to stay there when the transform is reset and replaced below.
        painter.setClipPath(round);
        painter.resetTransform();
        painter.translate(60, 60);
        painter.rotate(30);
        // The gradient runs from -50 to 50 while the rectangle reaches from -60 to 60, so its ends
        // show the padded colours. Pixel (40, 60), checked below, turns back to x of about -17, a
        // third of the way along, where red still prevails.
        QLinearGradient shade(-50, 0, 50, 0);
        shade.setColorAt(0, QColor(200, 20, 40));
        shade.setColorAt(1, QColor(20, 40, 220, 128));
        painter.fillRect(QRectF(-60, -40, 120, 80), shade);
        // Drops both the clip and the rotation, so the frame and the triangle are drawn in plain
        // page coordinates.
        painter.restore();
        painter.setPen(QPen(QColor(10, 120, 30), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(250, 200, 0, 100));
        painter.drawRoundedRect(QRectF(70, 70, 40, 30), 6, 6);
        // Comes on top of the alpha the brush already has: 100 under an opacity of 0.5 paints as
        // about 50.
        painter.setOpacity(0.5);
        const QPointF triangle[] = {{10, 110}, {50, 80}, {40, 115}};
        painter.drawPolygon(triangle, 3);
    };
    QImage painted(120, 120, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        draw(painter);
    }
    // The block below destroys the painter, and so ends painting on the device, before Error() and
    // Document() are asked.
    wizard_artwork::SvgDevice device(120, 120);
    {
        QPainter painter(&device);
        draw(painter);
    }
    ASSERT_TRUE(device.Error().isEmpty()) << device.Error().toStdString();
    QString error;
    const QImage drawn = RenderSvgSubset(device.Document(), error);
    ASSERT_FALSE(drawn.isNull()) << error.toStdString();
    const QImage expected = painted.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(PixelsApart(drawn, expected, 8), 0);
    // The drawing reached the page: the gradient's red end, clipped, and the frame's green.
    EXPECT_GT(qRed(drawn.pixel(40, 60)), 100);
    EXPECT_EQ(qAlpha(drawn.pixel(2, 2)), 0) << "outside the clip";
    // The frame's left edge runs along x = 70 and its pen is 6 wide, so this pixel lies in the
    // stroke, whose green is 120 against a red of 10.
    EXPECT_GT(qGreen(drawn.pixel(70, 85)), qRed(drawn.pixel(70, 85)));
}

// A call the writer cannot put into the document is named, not left out unnoticed.
TEST(SvgDevice, NamesWhatItCannotWrite) {
    // what serves twice: as the label of the trace and as the words that Error() has to contain.
    const struct {
        const char* what;
        void (*paint)(QPainter&);
    } cases[] = {
        {"an image",
         [](QPainter& painter) {
             QImage image(4, 4, QImage::Format_ARGB32);
             image.fill(Qt::red);
             painter.drawImage(QPointF(1, 1), image);
         }},
        {"brush style",
         [](QPainter& painter) { painter.fillRect(QRectF(0, 0, 8, 8), Qt::Dense4Pattern); }},
        {"composition mode",
         [](QPainter& painter) {
             painter.setCompositionMode(QPainter::CompositionMode_Multiply);
             painter.fillRect(QRectF(0, 0, 8, 8), Qt::red);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wizard_artwork::SvgDevice device(16, 16);
        QPainter painter(&device);
        // A plain fill first shows that the device reports nothing for a call it can write, so the
        // error found later comes from the case itself.
        painter.fillRect(QRectF(0, 0, 4, 4), Qt::blue);
        EXPECT_TRUE(device.Error().isEmpty());
        c.paint(painter);
        // The painter is still in scope here, so painting is ended by hand before the error is
        // read.
        painter.end();
        EXPECT_TRUE(device.Error().contains(QLatin1String(c.what))) << device.Error().toStdString();
    }
}

} // namespace
