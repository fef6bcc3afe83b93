#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QString>
#include <memory>

namespace wizard_artwork {

class SvgPaintEngine;

// A paint device that writes what is painted on it as an SVG document, so that the
// scalable icon comes from the very painter calls that paint the icon's pixels. It writes
// what the artwork uses: paths and the shapes QPainter turns into paths, solid colours and
// linear gradients, pens, clip paths, opacity and affine transforms, each shape with its
// coordinates already transformed. Anything else (images, text, other brushes and
// composition modes) is left out, and Error() names the first such call.
class SvgDevice : public QPaintDevice {
public:
    SvgDevice(int width, int height);
    ~SvgDevice() override;
    SvgDevice(const SvgDevice&) = delete;
    SvgDevice& operator=(const SvgDevice&) = delete;

    QPaintEngine* paintEngine() const override;

    // The document painted so far; complete once the painter has ended.
    QByteArray Document() const;
    // Empty while everything painted could be written.
    QString Error() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    int pageWidth;
    int pageHeight;
    std::unique_ptr<SvgPaintEngine> engine;
};

} // namespace wizard_artwork
