/*
 * Reads a resource whole through QFile; a read error gives nullopt instead of the bytes read so
 * far, while an empty resource gives an empty vector.
 */
#include "text/embedded_resource.h"

#include <QFile>
#include <QString>

std::optional<std::vector<unsigned char>> ReadEmbeddedResource(std::string_view resourcePath) {
    QFile file(QString::fromUtf8(resourcePath.data(), static_cast<qsizetype>(resourcePath.size())));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}
