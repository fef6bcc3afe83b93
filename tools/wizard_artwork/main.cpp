// Writes the welcome page's pictures, the program icon and the desktop's icons into the
// resources folder:
//   wizard_artwork <resources folder>
#include "tools/wizard_artwork/artwork.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QString>
#include <cstdio>

namespace {

// The format is given by name, so it does not hang on how the path ends. A failure is reported
// here with the path and Qt's reason, which leaves the caller only the result to pass on.
bool WritePng(const QImage& image, const QString& path) {
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "wizard_artwork: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
}

// The count from write() catches a short write, and flush() pushes out what QFile still buffers,
// so that a full disk shows up here as a failure and not unnoticed when the file closes.
bool WriteBytes(const QByteArray& bytes, const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    std::fprintf(stderr, "wizard_artwork: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wizard_artwork <resources folder>\n");
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parents, the resources folder among them, and succeeds when the
    // folder is already there.
    if (!resources.mkpath(QStringLiteral("html")) || !resources.mkpath(QStringLiteral("icon")) ||
        !resources.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "wizard_artwork: cannot create folders in %s\n", argv[1]);
        return 1;
    }
    QList<QImage> icons;
    for (const int size : wizard_artwork::IconSizes)
        icons.append(wizard_artwork::PaintIcon(size));

    QString svgError;
    const QByteArray scalable = wizard_artwork::PaintScalableIcon(svgError);
    // The scalable icon is painted before the first file is written, so when it fails the pictures
    // of an earlier run stay as they were.
    if (scalable.isEmpty()) {
        std::fprintf(stderr, "wizard_artwork: scalable icon: %s\n", qPrintable(svgError));
        return 1;
    }
    bool written = WriteBytes(scalable, resources.filePath(QStringLiteral("icons/scalable.svg")));
    for (const int size : wizard_artwork::DesktopIconSizes) {
        // Once a write has failed, `written` stays false and the && skips further painting and
        // writing; files written before that stay. Both %1 take the one argument, so size 16 goes
        // to icons/16x16.png.
        written =
            written && WritePng(wizard_artwork::PaintIcon(size),
                                resources.filePath(QStringLiteral("icons/%1x%1.png").arg(size)));
    }
    written = written &&
              WritePng(wizard_artwork::PaintGradient(),
                       resources.filePath(QStringLiteral("html/GRADIENT.PNG"))) &&
              WritePng(wizard_artwork::PaintLogo(),
                       resources.filePath(QStringLiteral("html/LOGO.PNG"))) &&
              WritePng(wizard_artwork::PaintLogo(2),
                       resources.filePath(QStringLiteral("html/LOGO@2X.PNG"))) &&
              WriteBytes(wizard_artwork::EncodeIcoFile(icons),
                         resources.filePath(QStringLiteral("icon/128.ico")));
    return written ? 0 : 1;
}
