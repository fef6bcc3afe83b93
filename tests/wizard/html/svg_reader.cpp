/*
 * Paints the part of SVG that the tests need into a QImage. Reader goes through the XML once,
 * forwards, and keeps gradients and clip paths by id, so a definition has to stand before the path
 * that uses it. Render() owns the image and hands each element to a method that must leave the
 * stream at that element's end tag. An element, path command or reference it does not know ends
 * the reading with a message instead of being skipped, since a silent gap would look like a
 * difference in the drawing.
 */
#include "tests/wizard/html/svg_reader.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <QXmlStreamReader>
#include <optional>

namespace {

// Takes absolute M, L and C commands with everything parted by spaces, as in "M 0 0 L 8 0 C 8 4 4
// 8 0 8": one point for M and L, three for C. Each command letter has to be written out, and Z is
// refused. Empty data gives an empty path, not a failure.
std::optional<QPainterPath> ParsePathData(const QString& data, const QString& rule) {
    QPainterPath path;
    // A missing rule comes in as an empty string and gives the winding fill, which matches SVG's
    // default of nonzero.
    path.setFillRule(rule == QLatin1String("evenodd") ? Qt::OddEvenFill : Qt::WindingFill);
    const QStringList tokens = data.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype at = 0;
    // Past the last token it sets ok to false instead of reading on, so data cut off in the middle
    // of a point fails like a word that is no number.
    const auto number = [&](bool& ok) {
        return at < tokens.size() ? tokens[at++].toDouble(&ok) : (ok = false, 0.0);
    };
    while (at < tokens.size()) {
        const QString command = tokens[at++];
        const int points = command == QLatin1String("C") ? 3 : 1;
        // Three points can only mean C here, so the last condition lets that command through.
        if (command != QLatin1String("M") && command != QLatin1String("L") && points != 3)
            return std::nullopt;
        QPointF p[3];
        for (int i = 0; i < points; ++i) {
            bool okX = false;
            bool okY = false;
            const qreal x = number(okX);
            const qreal y = number(okY);
            if (!okX || !okY)
                return std::nullopt;
            p[i] = QPointF(x, y);
        }
        if (command == QLatin1String("M"))
            path.moveTo(p[0]);
        else if (command == QLatin1String("L"))
            path.lineTo(p[0]);
        else
            path.cubicTo(p[0], p[1], p[2]);
    }
    return path;
}

// Accepts just matrix(a b c d e f) with spaces between the numbers; with commas the text does not
// split into six parts and is refused. SVG's order is the order QTransform takes: "matrix(2 0 0 2
// 60 60)" doubles and then moves by 60.
std::optional<QTransform> ParseMatrix(const QString& text) {
    static const QRegularExpression matrix(QStringLiteral(R"(^matrix\(([^)]*)\)$)"));
    const QRegularExpressionMatch match = matrix.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringList parts = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 6)
        return std::nullopt;
    qreal m[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        m[i] = parts[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

std::optional<QColor> ParseColour(const QString& text, const QString& opacity) {
    QColor colour = QColor::fromString(text);
    // QColor also knows names such as red, so the leading # is asked for separately. An empty text
    // fails too, which means that a path without a fill is an error and not black.
    if (!colour.isValid() || !text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    // Without an opacity the colour keeps the alpha it was parsed with, which is opaque for
    // #rrggbb.
    if (!opacity.isEmpty()) {
        bool ok = false;
        const double alpha = opacity.toDouble(&ok);
        if (!ok || alpha < 0 || alpha > 1)
            return std::nullopt;
        colour.setAlphaF(static_cast<float>(alpha));
    }
    return colour;
}

// Good for a single Render() call, because the stream cannot go back to its start.
class Reader {
public:
    explicit Reader(const QByteArray& document) : xml(document) {}

    QImage Render(QString& error);

private:
    // Keeps the first reason, which is the one nearest the cause, and returns false so that
    // callers can fail in one statement.
    bool Fail(const QString& why) {
        if (problem.isEmpty())
            problem = why;
        return false;
    }
    // Reads from the start tag the stream stands on and gives an empty string for a missing
    // attribute. Once the stream moves on, the element's attributes are out of reach.
    QString Attribute(const char* name) const {
        return xml.attributes().value(QLatin1String(name)).toString();
    }
    bool ReadGradient();
    bool ReadClipPath();
    bool DrawPath(QPainter& painter);

    QXmlStreamReader xml;
    QString problem;
    // Brushes and not gradients, since only the brush can carry the gradient's transform.
    QHash<QString, QBrush> gradients;
    QHash<QString, QPainterPath> clips;
};

bool Reader::ReadGradient() {
    if (Attribute("gradientUnits") != QLatin1String("userSpaceOnUse"))
        return Fail(QStringLiteral("a gradient not in user space"));
    // The id and the end points are read before the loop below, which moves the stream on to the
    // stops.
    const QString id = Attribute("id");
    QLinearGradient gradient(Attribute("x1").toDouble(), Attribute("y1").toDouble(),
                             Attribute("x2").toDouble(), Attribute("y2").toDouble());
    const QString spread = Attribute("spreadMethod");
    // An unknown or missing spread counts as pad, which is SVG's default.
    gradient.setSpread(spread == QLatin1String("reflect")  ? QGradient::ReflectSpread
                       : spread == QLatin1String("repeat") ? QGradient::RepeatSpread
                                                           : QGradient::PadSpread);
    QTransform transform;
    if (const QString matrix = Attribute("gradientTransform"); !matrix.isEmpty()) {
        const std::optional<QTransform> parsed = ParseMatrix(matrix);
        if (!parsed)
            return Fail(QStringLiteral("gradient transform ") + matrix);
        transform = *parsed;
    }
    QGradientStops stops;
    // Returns false at the gradient's own end tag, which is where the caller needs the stream to
    // be.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("stop"))
            return Fail(QStringLiteral("<") + xml.name().toString() +
                        QStringLiteral("> in a gradient"));
        const std::optional<QColor> colour =
            ParseColour(Attribute("stop-color"), Attribute("stop-opacity"));
        if (!colour)
            return Fail(QStringLiteral("stop colour"));
        stops.append({Attribute("offset").toDouble(), *colour});
        // Moves to the end of this stop; otherwise the next call would look for children inside it
        // and end the loop after one stop.
        xml.skipCurrentElement();
    }
    gradient.setStops(stops);
    QBrush brush(gradient);
    brush.setTransform(transform);
    gradients.insert(id, brush);
    return true;
}

bool Reader::ReadClipPath() {
    const QString id = Attribute("id");
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("path"))
        return Fail(QStringLiteral("a clip path without its path"));
    const std::optional<QPainterPath> path = ParsePathData(Attribute("d"), Attribute("clip-rule"));
    if (!path)
        return Fail(QStringLiteral("clip path data"));
    clips.insert(id, *path);
    // The first call goes to the end of the path, the second to the end of the clipPath around it.
    // With only one, Render() would meet the outer end tag next and take it for the end of the
    // drawing.
    xml.skipCurrentElement();
    xml.skipCurrentElement();
    return true;
}

bool Reader::DrawPath(QPainter& painter) {
    // Captures the id alone: "url(#a)" gives a, the key under which the definition was stored.
    static const QRegularExpression reference(QStringLiteral(R"(^url\(#([^)]+)\)$)"));
    const std::optional<QPainterPath> path = ParsePathData(Attribute("d"), Attribute("fill-rule"));
    if (!path)
        return Fail(QStringLiteral("path data ") + Attribute("d"));
    QBrush brush;
    const QString fill = Attribute("fill");
    if (const QRegularExpressionMatch match = reference.match(fill); match.hasMatch()) {
        // Checked first, because value() would answer an unknown id with an empty brush and the
        // path would vanish without a message.
        if (!gradients.contains(match.captured(1)))
            return Fail(QStringLiteral("unknown gradient ") + fill);
        brush = gradients.value(match.captured(1));
    } else {
        const std::optional<QColor> colour = ParseColour(fill, Attribute("fill-opacity"));
        if (!colour)
            return Fail(QStringLiteral("fill ") + fill);
        brush = *colour;
    }
    std::optional<QPainterPath> clipPath;
    if (const QString clip = Attribute("clip-path"); !clip.isEmpty()) {
        const QRegularExpressionMatch match = reference.match(clip);
        if (!match.hasMatch() || !clips.contains(match.captured(1)))
            return Fail(QStringLiteral("unknown clip ") + clip);
        clipPath = clips.value(match.captured(1));
    }
    // Clip and opacity belong to this path alone; restore() drops them before the next one is
    // drawn.
    painter.save();
    if (clipPath)
        painter.setClipPath(*clipPath);
    if (const QString opacity = Attribute("opacity"); !opacity.isEmpty())
        painter.setOpacity(opacity.toDouble());
    // Stroke attributes are not read, so an outline has to come as a filled path of its own.
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(*path);
    painter.restore();
    xml.skipCurrentElement();
    return true;
}

QImage Reader::Render(QString& error) {
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("svg")) {
        error = QStringLiteral("no <svg> element");
        return {};
    }
    // A missing width, or one with a unit such as 256px, converts to 0 and gives a null image,
    // which is refused below.
    QImage image(Attribute("width").toInt(), Attribute("height").toInt(),
                 QImage::Format_ARGB32_Premultiplied);
    // The view box has to repeat the page size, as in "0 0 256 256" for a page of 256 by 256. One
    // unit is then one pixel, and paths can be drawn without scaling.
    if (image.isNull() || Attribute("viewBox") !=
                              QStringLiteral("0 0 %1 %2").arg(image.width()).arg(image.height())) {
        error = QStringLiteral("a page size this reader does not know");
        return {};
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    bool ok = true;
    while (ok && xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("defs")) {
            // Runs until the end tag of defs, after which the outer loop goes on with the next
            // sibling.
            while (ok && xml.readNextStartElement()) {
                ok = xml.name() == QLatin1String("linearGradient")
                         ? ReadGradient()
                         : Fail(QStringLiteral("<") + xml.name().toString() +
                                QStringLiteral("> in defs"));
            }
        } else if (xml.name() == QLatin1String("clipPath")) {
            ok = ReadClipPath();
        } else if (xml.name() == QLatin1String("path")) {
            ok = DrawPath(painter);
        } else {
            ok = Fail(QStringLiteral("<") + xml.name().toString() + QStringLiteral(">"));
        }
    }
    painter.end();
    // Broken XML ends the loop just as the closing svg tag does, so the stream has to be asked
    // which of the two it was.
    if (ok && xml.hasError())
        Fail(xml.errorString());
    // The image may be half painted by now; a null image is returned in its place, together with
    // the reason.
    if (!problem.isEmpty()) {
        error = problem;
        return {};
    }
    // Unpremultiplied, so that callers can compare single channels of a pixel directly.
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// error is written only on failure and otherwise keeps what it held, so success is told by the
// image not being null.
QImage RenderSvgSubset(const QByteArray& document, QString& error) {
    return Reader(document).Render(error);
}
