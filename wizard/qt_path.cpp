/*
 * Chains QFile's file-name encoding with the platform's native conversion, one function for each
 * direction.
 */
#include "wizard/qt_path.h"

#include "platform/path_text.h"

#include <QFile>

std::wstring WideFromQtPath(const QString& path) {
    // Held in a local because the view below points into its buffer.
    const QByteArray bytes = QFile::encodeName(path);
    return platform::WideFromNative(std::string_view(bytes.constData(), bytes.size()));
}

QString QtPathFromWide(const std::wstring& path) {
    const std::string bytes = platform::NativeFromWide(path);
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
