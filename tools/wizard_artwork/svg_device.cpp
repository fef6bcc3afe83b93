/*
 * Turns QPainter calls into SVG text. QPainter reports its state to updateState, which keeps a
 * copy of what changed, and sends shapes to drawPath or drawPolygon, which use that copy to map
 * them onto the page. Both end in WriteShape, which appends a filled path to `body`, after the
 * gradient or clip it refers to. A feature that cannot be written is noted in `error` and painting
 * goes on, so Error() has to be checked before the text from Document() is used. A new painter on
 * the same device starts with an empty body.
 */
#include "tools/wizard_artwork/svg_device.h"

#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>
#include <climits>
#include <optional>

namespace wizard_artwork {
namespace {

// Three decimals are a thousandth of a pixel at the size the document is drawn for.
QString Number(qreal value) {
    // The fixed format always has a decimal point, so cutting zeros never reaches the whole part:
    // 100 becomes "100.000", then "100." and "100", and 0.5 becomes "0.5". A tiny negative such as
    // -0.0001 ends as "-0", which is written as "0".
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Subpaths are not closed with a Z. The result is used only for fills and clips, and SVG closes
// open subpaths by itself for both.
QString PathData(const QPainterPath& path) {
    QString data;
    const auto point = [](qreal x, qreal y) { return Number(x) + QLatin1Char(' ') + Number(y); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (!data.isEmpty())
            data += QLatin1Char(' ');
        switch (element.type) {
        case QPainterPath::MoveToElement:
            data += QLatin1String("M ") + point(element.x, element.y);
            break;
        case QPainterPath::LineToElement:
            data += QLatin1String("L ") + point(element.x, element.y);
            break;
        case QPainterPath::CurveToElement: {
            // A curve's two further points follow it as data elements.
            const QPainterPath::Element second = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            data += QLatin1String("C ") + point(element.x, element.y) + QLatin1Char(' ') +
                    point(second.x, second.y) + QLatin1Char(' ') + point(end.x, end.y);
            // With the loop's own step this passes the two data elements: a curve at index 1 also
            // uses 2 and 3, and the loop goes on at 4.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return data;
}

QString FillRule(Qt::FillRule rule) {
    return rule == Qt::OddEvenFill ? QStringLiteral("evenodd") : QStringLiteral("nonzero");
}

// The alpha is not part of this text; callers write it as an opacity attribute of its own.
QString Colour(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return QString::asprintf("#%02x%02x%02x", rgb.red(), rgb.green(), rgb.blue());
}

// Qt's order of factors is also SVG's: x becomes m11 * x + m21 * y + dx, and y becomes m12 * x +
// m22 * y + dy. The perspective factors have no place here, which is why updateState reports such
// transforms.
QString Matrix(const QTransform& m) {
    return QLatin1String("matrix(") + Number(m.m11()) + QLatin1Char(' ') + Number(m.m12()) +
           QLatin1Char(' ') + Number(m.m21()) + QLatin1Char(' ') + Number(m.m22()) +
           QLatin1Char(' ') + Number(m.dx()) + QLatin1Char(' ') + Number(m.dy()) + QLatin1Char(')');
}

} // namespace

class SvgPaintEngine final : public QPaintEngine {
public:
    // Every feature is claimed, so that QPainter never falls back to painting a shape into
    // an image of its own first; what cannot be written is reported instead.
    SvgPaintEngine() : QPaintEngine(AllFeatures) {}

    // Puts the state back to a new painter's defaults and drops the text and error of an earlier
    // painting. Ids start at 1 again, so painting the same thing twice gives the same document.
    bool begin(QPaintDevice*) override {
        body.clear();
        error.clear();
        nextId = 1;
        transform = QTransform();
        brush = QBrush();
        brushOrigin = QPointF();
        pen = QPen();
        opacity = 1.0;
        clip.reset();
        clipEnabled = false;
        clipId.clear();
        return true;
    }
    bool end() override { return true; }

    void updateState(const QPaintEngineState& changed) override;

    using QPaintEngine::drawPolygon;
    void drawPath(const QPainterPath& path) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {
        Unsupported(QStringLiteral("a pixmap"));
    }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        Unsupported(QStringLiteral("an image"));
    }
    void drawTextItem(const QPointF&, const QTextItem&) override {
        Unsupported(QStringLiteral("text"));
    }
    Type type() const override { return User; }

    QString body;
    QString error;

private:
    // Keeps the first problem only. The call at fault returns normally, so the painter never
    // learns of it.
    void Unsupported(const QString& what) {
        if (error.isEmpty())
            error = QStringLiteral("the SVG writer cannot write ") + what;
    }
    void SetClip(const QPainterPath& devicePath, Qt::ClipOperation operation);
    // The fill attribute for a brush whose coordinates the transform maps onto the page;
    // a gradient is written out before the shape that uses it.
    std::optional<QString> Paint(const QBrush& paint, const QTransform& paintTransform);
    void WriteShape(const QPainterPath& devicePath, Qt::FillRule rule, const QBrush& paint,
                    const QTransform& paintTransform);
    // Gradients and clips share one counter, so an id is unique in the document even without its
    // letter: g1, c2, g3.
    QString NewId(QLatin1Char kind) { return kind + QString::number(nextId++); }

    int nextId = 1;
    QTransform transform;
    QBrush brush;
    QPointF brushOrigin;
    QPen pen;
    qreal opacity = 1.0;
    std::optional<QPainterPath> clip; // on the page, already transformed
    bool clipEnabled = false;
    QString clipId; // of the clip element written for `clip`, once a shape needed it
};

// Only the parts flagged as dirty are read; the others keep the value from an earlier call. This
// is why the engine needs its own copy of the state.
void SvgPaintEngine::updateState(const QPaintEngineState& changed) {
    const QPaintEngine::DirtyFlags dirty = changed.state();
    if (dirty & DirtyTransform) {
        transform = changed.transform();
        if (!transform.isAffine())
            Unsupported(QStringLiteral("a perspective transform"));
    }
    if (dirty & DirtyBrush)
        brush = changed.brush();
    if (dirty & DirtyBrushOrigin)
        brushOrigin = changed.brushOrigin();
    if (dirty & DirtyPen)
        pen = changed.pen();
    if (dirty & DirtyOpacity)
        opacity = changed.opacity();
    if ((dirty & DirtyCompositionMode) &&
        changed.compositionMode() != QPainter::CompositionMode_SourceOver)
        Unsupported(QStringLiteral("a composition mode other than source over"));
    // Kept apart from the clip itself, so that switching clipping off and on again brings the same
    // clip back.
    if (dirty & DirtyClipEnabled)
        clipEnabled = changed.isClipEnabled();
    // A clip is given in the coordinates in force when it was set, which the state carries
    // along with it.
    if (dirty & DirtyClipPath)
        SetClip(changed.transform().map(changed.clipPath()), changed.clipOperation());
    // A region is a set of rectangles; as a path it can go the same way as a clip path.
    if (dirty & DirtyClipRegion) {
        QPainterPath region;
        region.addRegion(changed.clipRegion());
        SetClip(changed.transform().map(region), changed.clipOperation());
    }
}

void SvgPaintEngine::SetClip(const QPainterPath& devicePath, Qt::ClipOperation operation) {
    // The clip element already written still serves the shapes before this point, so it must not
    // be changed. Forgetting its id makes the next clipped shape write a new element.
    clipId.clear();
    switch (operation) {
    case Qt::NoClip:
        clip.reset();
        return;
    case Qt::ReplaceClip:
        clip = devicePath;
        return;
    case Qt::IntersectClip:
        // With no clip yet the whole page is open, so the intersection is the new path itself.
        clip = clip ? clip->intersected(devicePath) : devicePath;
        return;
    }
}

// Returns a colour or a reference such as url(#g1), or nothing when the brush cannot be written.
// For a gradient it also appends the definition to `body`, so it must not be called while another
// element is half written.
std::optional<QString> SvgPaintEngine::Paint(const QBrush& paint,
                                             const QTransform& paintTransform) {
    if (paint.style() == Qt::SolidPattern)
        return Colour(paint.color());
    if (paint.style() != Qt::LinearGradientPattern) {
        Unsupported(QStringLiteral("brush style ") + QString::number(paint.style()));
        return std::nullopt;
    }
    const auto* gradient = static_cast<const QLinearGradient*>(paint.gradient());
    // In the other modes the points are relative to the shape or the device, and the mapping below
    // would put them in the wrong place.
    if (gradient->coordinateMode() != QGradient::LogicalMode) {
        Unsupported(QStringLiteral("a gradient not in logical coordinates"));
        return std::nullopt;
    }
    // Indexed by QGradient::Spread, so the order must stay that of the enum: pad 0, reflect 1,
    // repeat 2.
    static const char* const SpreadNames[] = {"pad", "reflect", "repeat"};
    const QString id = NewId(QLatin1Char('g'));
    // Qt applies the left factor first: the brush's own transform, then its origin, then the
    // painter's transform. With an origin at x = 10 and a painter scale of 2, the gradient's x = 0
    // lands at (0 + 10) * 2 = 20. The shape is already in page coordinates, so the gradient has to
    // carry this mapping itself.
    const QTransform toPage = paint.transform() *
                              QTransform::fromTranslate(brushOrigin.x(), brushOrigin.y()) *
                              paintTransform;
    body += QStringLiteral("<defs><linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" "
                           "x1=\"%2\" y1=\"%3\" x2=\"%4\" y2=\"%5\" spreadMethod=\"%6\"")
                .arg(id, Number(gradient->start().x()), Number(gradient->start().y()),
                     Number(gradient->finalStop().x()), Number(gradient->finalStop().y()),
                     QLatin1String(SpreadNames[gradient->spread()]));
    if (!toPage.isIdentity())
        body += QStringLiteral(" gradientTransform=\"%1\"").arg(Matrix(toPage));
    body += QLatin1Char('>');
    for (const QGradientStop& stop : gradient->stops()) {
        body += QStringLiteral("<stop offset=\"%1\" stop-color=\"%2\"")
                    .arg(Number(stop.first), Colour(stop.second));
        if (stop.second.alpha() != 255)
            body += QStringLiteral(" stop-opacity=\"%1\"").arg(Number(stop.second.alphaF()));
        body += QStringLiteral("/>");
    }
    body += QStringLiteral("</linearGradient></defs>\n");
    return QStringLiteral("url(#%1)").arg(id);
}

void SvgPaintEngine::WriteShape(const QPainterPath& devicePath, Qt::FillRule rule,
                                const QBrush& paint, const QTransform& paintTransform) {
    // Comes first because it may append a gradient definition, which cannot stand inside the path
    // element begun below. When it fails, the shape is left out whole.
    const std::optional<QString> fill = Paint(paint, paintTransform);
    if (!fill)
        return;
    // The clip is written only when a shape needs it, and once: later shapes under the same clip
    // refer to the same id.
    if (clipEnabled && clip && clipId.isEmpty()) {
        clipId = NewId(QLatin1Char('c'));
        body += QStringLiteral("<clipPath id=\"%1\"><path d=\"%2\" clip-rule=\"%3\"/></clipPath>\n")
                    .arg(clipId, PathData(*clip), FillRule(clip->fillRule()));
    }
    body += QStringLiteral("<path d=\"%1\" fill=\"%2\" fill-rule=\"%3\"")
                .arg(PathData(devicePath), *fill, FillRule(rule));
    // A gradient has its alpha in its stops, so only a solid colour needs this. It multiplies with
    // the painter's opacity below: alpha 128 gives 0.502, and with an opacity of 0.5 the shape
    // covers about a quarter.
    if (paint.style() == Qt::SolidPattern && paint.color().alpha() != 255)
        body += QStringLiteral(" fill-opacity=\"%1\"").arg(Number(paint.color().alphaF()));
    if (opacity < 1.0)
        body += QStringLiteral(" opacity=\"%1\"").arg(Number(opacity));
    if (clipEnabled && clip)
        body += QStringLiteral(" clip-path=\"url(#%1)\"").arg(clipId);
    body += QStringLiteral("/>\n");
}

// Fill and stroke become two separate elements, the stroke second so that it lies on top, as
// QPainter paints them.
void SvgPaintEngine::drawPath(const QPainterPath& path) {
    if (brush.style() != Qt::NoBrush)
        WriteShape(transform.map(path), path.fillRule(), brush, transform);
    if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush)
        return;
    // The stroke goes as the outline it covers: stroked in the painter's coordinates as
    // QPainter strokes it, then transformed, it stays right under any affine transform.
    QPainterPathStroker stroker(pen);
    // A cosmetic pen keeps its width whatever the transform, so the path is mapped first and
    // stroked on the page. Under a scale of 3 a cosmetic pen of width 2 stays 2 wide, while an
    // ordinary one becomes 6. Width 0 stands for the thinnest line, one unit here. The outline can
    // overlap itself, so it is filled by winding; the odd-even rule would leave holes there.
    if (pen.isCosmetic()) {
        stroker.setWidth(pen.widthF() > 0 ? pen.widthF() : 1.0);
        WriteShape(stroker.createStroke(transform.map(path)), Qt::WindingFill, pen.brush(),
                   transform);
    } else {
        WriteShape(transform.map(stroker.createStroke(path)), Qt::WindingFill, pen.brush(),
                   transform);
    }
}

void SvgPaintEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
    QPainterPath path;
    path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
    // Without this the stroke would lack the edge from the last point back to the first; the fill
    // would look the same.
    if (mode != PolylineMode)
        path.closeSubpath();
    // A polyline has no inside, but drawPath fills with whatever brush is set, so the brush is
    // taken away for this call. It must be put back, because QPainter reports a brush only when it
    // changes.
    const QBrush keptBrush = brush;
    if (mode == PolylineMode)
        brush = Qt::NoBrush;
    drawPath(path);
    brush = keptBrush;
}

SvgDevice::SvgDevice(int width, int height)
    : pageWidth(width), pageHeight(height), engine(std::make_unique<SvgPaintEngine>()) {}

// Defined here because the unique_ptr has to see the complete SvgPaintEngine to delete it, and the
// header only declares that class.
SvgDevice::~SvgDevice() = default;

QPaintEngine* SvgDevice::paintEngine() const {
    return engine.get();
}

// The view box has the page's own size, so one unit of the painter is one unit of the document.
// The body holds only numbers, colours and fixed names, so nothing in it needs escaping.
QByteArray SvgDevice::Document() const {
    const QString size =
        QString::number(pageWidth) + QLatin1Char(' ') + QString::number(pageHeight);
    QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                      "height=\"%2\" viewBox=\"0 0 %3\">\n")
                           .arg(QString::number(pageWidth), QString::number(pageHeight), size);
    document += engine->body;
    document += QStringLiteral("</svg>\n");
    return document.toUtf8();
}

QString SvgDevice::Error() const {
    return engine->error;
}

int SvgDevice::metric(PaintDeviceMetric which) const {
    // A device of pixels at the usual 96 dots per inch.
    constexpr int DotsPerInch = 96;
    switch (which) {
    case PdmWidth:
        return pageWidth;
    case PdmHeight:
        return pageHeight;
    case PdmWidthMM:
        // An inch is 25.4 mm, so a page 256 wide gives 256 * 25.4 / 96 = 67.7, rounded to 68.
        return qRound(pageWidth * 25.4 / DotsPerInch);
    case PdmHeightMM:
        return qRound(pageHeight * 25.4 / DotsPerInch);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return DotsPerInch;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // Qt divides this value by the same factor to get a fractional pixel ratio, so returning
        // the bare factor means a ratio of 1.
        return int(devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(which);
    }
}

} // namespace wizard_artwork
