#pragma once

#include <QFontMetrics>
#include <QSize>

// The pages were laid out in dialog units: a quarter of the font's average character
// width across, an eighth of its height down. Sizing by them keeps the proportions at
// any font size and display scaling.
inline QSize DialogUnitsToPixels(const QFontMetrics& metrics, int across, int down) {
    return {(across * metrics.averageCharWidth() + 2) / 4, (down * metrics.height() + 4) / 8};
}

// Every page's template: 300 by 180 dialog units.
inline QSize PageTemplateSize(const QFontMetrics& metrics) {
    return DialogUnitsToPixels(metrics, 300, 180);
}
