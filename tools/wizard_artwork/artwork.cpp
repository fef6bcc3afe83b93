#include "tools/wizard_artwork/artwork.h"

#include "tools/wizard_artwork/svg_device.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QtEndian>

namespace wizard_artwork {
namespace {

const QColor FilmColour(0x23, 0x2a, 0x33);
const QColor HoleColour(0xe9, 0xee, 0xf3);
const QColor TapeColour(0xf2, 0xa6, 0x4b);
const QColor TapeEdgeColour(0xc4, 0x7a, 0x2a);
const QColor PadColour(0xfb, 0xe0, 0xb8);
const QColor ShadowColour(0, 0, 0, 70);

QImage TransparentImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A screen picture inside one film frame: sky, a hill and a sun, as a recording shows.
void PaintFramePicture(QPainter& painter, const QRectF& frame) {
    QLinearGradient sky(frame.topLeft(), frame.bottomLeft());
    sky.setColorAt(0.0, QColor(0x6f, 0xb7, 0xf0));
    sky.setColorAt(1.0, QColor(0xc9, 0xe6, 0xfb));
    QPainterPath framePath;
    framePath.addRoundedRect(frame, frame.width() * 0.08, frame.width() * 0.08);
    painter.save();
    painter.setClipPath(framePath);
    painter.fillRect(frame, sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xd5, 0x4f));
    painter.drawEllipse(
        QPointF(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.3),
        frame.width() * 0.12, frame.width() * 0.12);
    QPainterPath hill;
    hill.moveTo(frame.left(), frame.bottom());
    hill.lineTo(frame.left(), frame.top() + frame.height() * 0.7);
    hill.quadTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.35,
                frame.right(), frame.top() + frame.height() * 0.75);
    hill.lineTo(frame.right(), frame.bottom());
    hill.closeSubpath();
    painter.setBrush(QColor(0x4c, 0xa3, 0x5a));
    painter.drawPath(hill);
    painter.restore();
}

// One piece of film: the strip, its sprocket holes and its frames. tornLeft/tornRight
// give the piece a ragged end where the recording was cut.
QPainterPath FilmPiece(const QRectF& strip, bool tornLeft, bool tornRight) {
    const qreal tooth = strip.height() / 10.0;
    QPainterPath piece;
    piece.moveTo(strip.topLeft());
    piece.lineTo(strip.topRight());
    if (tornRight) {
        for (int i = 1; i <= 10; ++i)
            piece.lineTo(strip.right() - ((i % 2) != 0 ? tooth : 0.0), strip.top() + i * tooth);
    } else {
        piece.lineTo(strip.bottomRight());
    }
    piece.lineTo(strip.bottomLeft());
    if (tornLeft) {
        for (int i = 9; i >= 0; --i)
            piece.lineTo(strip.left() + ((i % 2) != 0 ? tooth : 0.0), strip.top() + i * tooth);
    }
    piece.closeSubpath();
    return piece;
}

void PaintFilmPiece(QPainter& painter, const QRectF& strip, bool tornLeft, bool tornRight,
                    int frames, bool withHoles) {
    const QPainterPath piece = FilmPiece(strip, tornLeft, tornRight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ShadowColour);
    painter.drawPath(piece.translated(strip.height() * 0.03, strip.height() * 0.05));
    painter.setBrush(FilmColour);
    painter.drawPath(piece);

    const qreal band = strip.height() * 0.18;
    if (withHoles) {
        const qreal holeWidth = band * 0.55;
        const qreal step = holeWidth * 2.0;
        painter.setBrush(HoleColour);
        for (qreal x = strip.left() + holeWidth; x + holeWidth < strip.right() - holeWidth;
             x += step) {
            for (const qreal y : {strip.top() + band * 0.25, strip.bottom() - band * 0.75}) {
                painter.drawRoundedRect(QRectF(x, y, holeWidth, band * 0.5), holeWidth * 0.2,
                                        holeWidth * 0.2);
            }
        }
    }
    const qreal margin = strip.height() * 0.06;
    const qreal frameWidth = (strip.width() - margin * (frames + 1)) / frames;
    for (int i = 0; i < frames; ++i) {
        const QRectF frame(strip.left() + margin + i * (frameWidth + margin), strip.top() + band,
                           frameWidth, strip.height() - 2 * band);
        PaintFramePicture(painter, frame);
    }
}

// The tape that holds the two pieces together, centred on centre.
void PaintTape(QPainter& painter, QPointF centre, qreal length, qreal width, qreal angle,
               bool withDots) {
    painter.save();
    painter.translate(centre);
    painter.rotate(angle);
    const QRectF tape(-length / 2, -width / 2, length, width);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ShadowColour);
    painter.drawRoundedRect(tape.translated(width * 0.06, width * 0.1), width / 2, width / 2);
    QLinearGradient shade(tape.topLeft(), tape.bottomLeft());
    shade.setColorAt(0.0, TapeColour.lighter(112));
    shade.setColorAt(1.0, TapeColour);
    painter.setPen(QPen(TapeEdgeColour, width * 0.05));
    painter.setBrush(shade);
    painter.drawRoundedRect(tape, width / 2, width / 2);
    const QRectF pad(-width * 0.55, -width * 0.32, width * 1.1, width * 0.64);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PadColour);
    painter.drawRoundedRect(pad, width * 0.12, width * 0.12);
    if (withDots) {
        painter.setBrush(TapeEdgeColour);
        const qreal dot = width * 0.05;
        for (const qreal x : {-length * 0.36, -length * 0.28, length * 0.28, length * 0.36}) {
            for (const qreal y : {-width * 0.18, width * 0.18})
                painter.drawEllipse(QPointF(x, y), dot, dot);
        }
    }
    painter.restore();
}

constexpr int IconUnits = 256;

// Drawn on a square of IconUnits and scaled, so that every size shows the same picture.
void DrawIcon(QPainter& painter, int size) {
    painter.scale(size / qreal(IconUnits), size / qreal(IconUnits));
    const bool detailed = size >= 32;
    PaintFilmPiece(painter, QRectF(8, 52, 112, 152), false, true, 1, detailed);
    PaintFilmPiece(painter, QRectF(136, 52, 112, 152), true, false, 1, detailed);
    PaintTape(painter, QPointF(128, 128), 200, 64, -35, detailed);
}

void Append16(QByteArray& bytes, quint16 value) {
    const quint16 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
}

void Append32(QByteArray& bytes, quint32 value) {
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// One image as an icon file stores it: a bitmap header with twice the height (picture and
// mask), the rows bottom-up in BGRA order, then a mask of zeros, since alpha decides.
QByteArray EncodeIconBitmap(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    QByteArray bytes;
    Append32(bytes, 40);
    Append32(bytes, static_cast<quint32>(width));
    Append32(bytes, static_cast<quint32>(height * 2));
    Append16(bytes, 1);
    Append16(bytes, 32);
    Append32(bytes, 0);
    Append32(bytes, 0);
    Append32(bytes, 0);
    Append32(bytes, 0);
    Append32(bytes, 0);
    Append32(bytes, 0);
    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            Append32(bytes, row[x]);
    }
    const int maskRowBytes = ((width + 31) / 32) * 4;
    bytes.append(QByteArray(maskRowBytes * height, '\0'));
    return bytes;
}

} // namespace

QImage PaintGradient() {
    QImage image = TransparentImage(GradientWidth, GradientHeight);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, GradientHeight);
    gradient.setColorAt(0.0, QColor(0x1d, 0x4f, 0x86, 255));
    gradient.setColorAt(0.30, QColor(0x3d, 0x78, 0xb4, 235));
    gradient.setColorAt(0.52, QColor(0x8d, 0xb2, 0xd6, 150));
    gradient.setColorAt(0.80, QColor(0xd8, 0xd8, 0xd8, 0));
    gradient.setColorAt(1.0, QColor(0xd8, 0xd8, 0xd8, 0));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage PaintLogo(int scale) {
    QImage image = TransparentImage(LogoWidth * scale, LogoHeight * scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const qreal top = 24;
    const qreal height = 64;
    PaintFilmPiece(painter, QRectF(6, top, 80, height), false, true, 2, true);
    PaintFilmPiece(painter, QRectF(93, top, 79, height), true, false, 2, true);
    PaintTape(painter, QPointF(89.5, top + height / 2), 104, 30, -24, true);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage PaintIcon(int size) {
    QImage image = TransparentImage(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawIcon(painter, size);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray PaintScalableIcon(QString& error) {
    SvgDevice device(IconUnits, IconUnits);
    QPainter painter(&device);
    DrawIcon(painter, IconUnits);
    painter.end();
    error = device.Error();
    return error.isEmpty() ? device.Document() : QByteArray();
}

QByteArray EncodeIcoFile(const QList<QImage>& images) {
    QByteArray header;
    Append16(header, 0);
    Append16(header, 1);
    Append16(header, static_cast<quint16>(images.size()));
    QByteArray directory;
    QByteArray payload;
    quint32 offset = static_cast<quint32>(6 + 16 * images.size());
    for (const QImage& image : images) {
        const QByteArray bitmap = EncodeIconBitmap(image);
        // Width and height 256 are written as 0, as the format asks.
        directory.append(static_cast<char>(image.width() & 0xff));
        directory.append(static_cast<char>(image.height() & 0xff));
        directory.append('\0');
        directory.append('\0');
        Append16(directory, 1);
        Append16(directory, 32);
        Append32(directory, static_cast<quint32>(bitmap.size()));
        Append32(directory, offset);
        offset += static_cast<quint32>(bitmap.size());
        payload.append(bitmap);
    }
    return header + directory + payload;
}

} // namespace wizard_artwork
