// Writes a screen recording that was cut off while it was being written, with real
// JPEG frames, so that a repair can be tried and the result watched in any player.
//
//   make-sample-recording OUTPUT.avi [SECONDS]
//   make-sample-recording --help

#include "tools/recording_writer/recording_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int Width = 640;
constexpr int Height = 400;
constexpr int FramesPerSecond = 10;
constexpr int KeyFrameInterval = 10;
constexpr int FramesPerIndexChunk = 50;
constexpr int DefaultSeconds = 20;
constexpr int MostSeconds = 2 * 60 * 60;

const char* const Usage =
    "usage: make-sample-recording OUTPUT.avi [SECONDS]\n"
    "Writes a screen recording of SECONDS seconds (default 20, at most 7200) at 10 frames a\n"
    "second, with real JPEG frames, cut off in the middle of its last frame as a recorder\n"
    "leaves it when it stops. Repair it with clip-mender-cli or the wizard.\n";

// A private runtime folder where the session gives none, so that Qt has no reason to warn.
void ProvideRuntimeFolder(std::string& folder) {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray temporary = qgetenv("TMPDIR");
    folder = (temporary.isEmpty() ? std::string("/tmp") : temporary.toStdString()) +
             "/make-sample-recording-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        folder.clear();
        return;
    }
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder));
}

// A desktop with a window sliding across it and a clock, so every frame differs.
QByteArray DrawFrame(int index) {
    QImage image(Width, Height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, Height);
    sky.setColorAt(0, QColor(28, 64, 112));
    sky.setColorAt(1, QColor(86, 150, 196));
    painter.fillRect(image.rect(), sky);

    const double t = index / static_cast<double>(FramesPerSecond);
    const int x = 40 + static_cast<int>((Width - 320) * (0.5 + 0.5 * std::sin(t * 0.8)));
    const QRect window(x, 90, 240, 180);
    painter.fillRect(window, QColor(236, 236, 236));
    painter.fillRect(QRect(window.left(), window.top(), window.width(), 24), QColor(52, 101, 164));
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 10, QFont::Bold));
    painter.drawText(window.adjusted(8, 0, 0, 0).topLeft() + QPoint(0, 17),
                     QStringLiteral("Screen recording"));
    painter.setPen(QColor(40, 40, 40));
    painter.setFont(QFont(QStringLiteral("Sans"), 22));
    painter.drawText(window.adjusted(0, 24, 0, 0), Qt::AlignCenter,
                     QStringLiteral("%1:%2.%3")
                         .arg(index / (60 * FramesPerSecond))
                         .arg(index / FramesPerSecond % 60, 2, 10, QLatin1Char('0'))
                         .arg(index % FramesPerSecond));
    painter.fillRect(QRect(0, Height - 28, Width, 28), QColor(20, 20, 20, 220));
    painter.end();

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 80))
        throw std::runtime_error("cannot encode JPEG (is the Qt JPEG plugin installed?)");
    return jpeg;
}

} // namespace

int Write(const char* path, int frames) {
    try {
        RecordingFormat format;
        format.width = Width;
        format.height = Height;
        format.framesPerIndexChunk = FramesPerIndexChunk;
        format.indexChunkLength =
            IndexChunkLengthFor(static_cast<std::uint64_t>(frames), FramesPerIndexChunk);
        RecordingWriter writer(path, format);
        for (int i = 0; i < frames; ++i) {
            const QByteArray jpeg = DrawFrame(i);
            writer.AddFrame(i % KeyFrameInterval == 0, jpeg.constData(),
                            static_cast<std::uint32_t>(jpeg.size()));
        }
        // The recorder stopped in the middle of the next frame.
        const QByteArray last = DrawFrame(frames);
        writer.AddCutFrame(false, last.constData(), static_cast<std::uint32_t>(last.size()),
                           static_cast<std::uint32_t>(last.size() / 2));
        writer.Close();
        std::printf("%s: %d frames, cut off in frame %d\n", path, frames, frames + 1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-sample-recording: %s\n", error.what());
        return 1;
    }
    return 0;
}

// The length in seconds, or 0 when the text is not a whole number from 1 to 7200.
int ParseSeconds(const char* text) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && seconds >= 1 && seconds <= MostSeconds
               ? static_cast<int>(seconds)
               : 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    const int seconds = argc == 3 ? ParseSeconds(argv[2]) : DefaultSeconds;
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || seconds == 0) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Text needs fonts, and fonts need a GUI application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string runtimeFolder;
    ProvideRuntimeFolder(runtimeFolder);
    int status = 0;
    {
        QGuiApplication application(argc, argv);
        status = Write(argv[1], seconds * FramesPerSecond);
    }
    if (!runtimeFolder.empty())
        std::filesystem::remove_all(runtimeFolder);
    return status;
}

