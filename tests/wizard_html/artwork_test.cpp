/*
 * Holds the embedded pictures and icon against what the artwork tool paints now, so that a change
 * to one without the other shows up. EmbeddedImage fetches a picture by type and name, while the
 * icon tests open the icon's resource path through Qt's own readers. LargestChannelDifference then
 * reduces two images to one number, which the tests compare with a small tolerance. The last test
 * uses no resource: it writes an icon file in memory and reads it back.
 */
#include "text/html_template.h"
#include "tools/wizard_artwork/artwork.h"
#include "wizard/wizard_resources.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QImage EmbeddedImage(std::wstring_view type, std::wstring_view name) {
    InitWizardResources();
    const std::optional<std::vector<unsigned char>> bytes = ReadNamedResource(type, name);
    // A missing resource gives a null image, as do bytes Qt cannot decode, so the tests assert on
    // isNull() before they look at pixels.
    if (!bytes)
        return {};
    return QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
}

// Largest difference of one colour channel between two images of one size. The tool's
// output is compared, not its bytes: encoders may pack the same pixels differently.
int LargestChannelDifference(const QImage& first, const QImage& second) {
    // One common format makes the channels comparable however each image was stored. The loops
    // follow the first image's size, so the second must be at least as large, and a first image
    // without pixels gives 0, which would read as a perfect match.
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

struct PictureCase {
    const wchar_t* name;
    int width;
    int height;
    QImage (*paint)();
};

TEST(WizardArtwork, TheEmbeddedPicturesAreWhatTheToolPaints) {
    const PictureCase cases[] = {
        {L"GRADIENT.PNG", 1, 240, wizard_artwork::PaintGradient},
        {L"LOGO.PNG", 178, 114, wizard_artwork::PaintLogo},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.name).toStdString());
        const QImage embedded = EmbeddedImage(kHtmlResourceType, c.name);
        ASSERT_FALSE(embedded.isNull());
        EXPECT_EQ(embedded.size(), QSize(c.width, c.height));
        EXPECT_TRUE(embedded.hasAlphaChannel());
        const QImage painted = c.paint();
        // This has to stop the test, since the comparison below reads both images at the same
        // coordinates.
        ASSERT_EQ(painted.size(), embedded.size());
        EXPECT_LE(LargestChannelDifference(painted, embedded), 2)
            << "run tools/wizard_artwork to paint the resources again";
    }
}

TEST(WizardArtwork, TheGradientFadesIntoThePage) {
    const QImage gradient = EmbeddedImage(kHtmlResourceType, L"GRADIENT.PNG");
    ASSERT_FALSE(gradient.isNull());
    EXPECT_EQ(qAlpha(gradient.pixel(0, 0)), 255);
    // Row 239 is the last of the picture's 240 rows.
    EXPECT_EQ(qAlpha(gradient.pixel(0, 239)), 0);
}

TEST(WizardArtwork, TheLogoHasATransparentBackground) {
    const QImage logo = EmbeddedImage(kHtmlResourceType, L"LOGO.PNG");
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
    // The picture is 178 by 114, so (177, 113) is its last pixel and (89, 57) below is its centre.
    EXPECT_EQ(qAlpha(logo.pixel(177, 113)), 0);
    EXPECT_EQ(qAlpha(logo.pixel(89, 57)), 255);
}

TEST(WizardArtwork, TheIconCarriesEverySizeTheToolPaints) {
    InitWizardResources();
    QImageReader reader(QStringLiteral(":/ICON/128"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    const int count = static_cast<int>(std::size(wizard_artwork::kIconSizes));
    // The images are matched to kIconSizes by index, so the file must hold as many images, in the
    // same order.
    ASSERT_EQ(reader.imageCount(), count);
    for (int i = 0; i < count; ++i) {
        const int size = wizard_artwork::kIconSizes[i];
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
    // QIcon hands out a smaller pixmap when it has no image large enough, so the exact size shows
    // that a full 32-pixel image is there.
    EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

TEST(WizardArtwork, IconFilesReadBackAsWritten) {
    // Unequal sides reveal swapped dimensions, and the single blue pixel in the corner reveals
    // rows or columns written in the wrong order.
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

} // namespace
