#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Paints an SVG document of the kind the artwork tool's SVG writer produces (paths filled
// with colours or linear gradients, clip paths, opacity) with QPainter, so that a test
// can hold the scalable icon against the painted ones. Anything outside that subset is an
// error rather than something left out; the image is null then and `error` says why.
QImage RenderSvgSubset(const QByteArray& document, QString& error);
