#include "wizard/html_ctrl.h"

#include "platform/path_text.h"
#include "platform/running_process.h"
#include "text/html_template.h"
#include "wizard/control_texts.h"
#include "wizard/wizard_resources.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryFile>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace {

constexpr QLatin1StringView AppScheme("app:");
constexpr QLatin1StringView ResScheme("res");

std::wstring WideFromQString(const QString& text) {
    return text.toStdWString();
}

// "res://x/logo.png" becomes "res://x/logo@2x.png".
QUrl AtTwiceTheSize(const QUrl& address) {
    QString path = address.path(QUrl::FullyDecoded);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    path.insert(dot > slash ? dot : path.size(), QStringLiteral("@2x"));
    QUrl sharper = address;
    sharper.setPath(path, QUrl::DecodedMode);
    return sharper;
}

bool NamesThisProgram(const QString& host) {
    if (host.compare(ToQString(DefaultExecutableName), Qt::CaseInsensitive) == 0)
        return true;
    const std::optional<std::filesystem::path> executable = RunningExecutablePath();
    return executable && host.compare(ToQString(platform::WideFromPath(executable->filename())),
                                      Qt::CaseInsensitive) == 0;
}

// Rich text tiles a background picture in both directions and ignores
// "background-repeat"; the program's pages only ever ask for repetition across, a strip
// that fades into the page's colour. A picture that ends is carried on transparently
// downwards, as far as any page reaches.
constexpr int BackgroundReach = 4096;
constexpr qsizetype LargestExtendedBackground = 4 * 1024 * 1024;

QBrush RepeatedAcrossOnly(const QBrush& brush) {
    if (brush.style() != Qt::TexturePattern)
        return brush;
    const QImage picture = brush.textureImage();
    if (picture.isNull() || picture.height() >= BackgroundReach ||
        qsizetype{picture.width()} * BackgroundReach > LargestExtendedBackground)
        return brush;
    QImage extended(picture.width(), BackgroundReach, QImage::Format_ARGB32_Premultiplied);
    extended.fill(Qt::transparent);
    QPainter painter(&extended);
    painter.drawImage(0, 0, picture);
    painter.end();
    return QBrush(extended);
}

void RepeatFrameBackgroundsAcrossOnly(QTextFrame& frame) {
    QTextFrameFormat format = frame.frameFormat();
    if (format.background().style() == Qt::TexturePattern) {
        format.setBackground(RepeatedAcrossOnly(format.background()));
        frame.setFrameFormat(format);
    }
    if (auto* table = qobject_cast<QTextTable*>(&frame)) {
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                if (cellFormat.background().style() == Qt::TexturePattern) {
                    cellFormat.setBackground(RepeatedAcrossOnly(cellFormat.background()));
                    cell.setFormat(cellFormat);
                }
            }
        }
    }
    for (QTextFrame* child : frame.childFrames())
        RepeatFrameBackgroundsAcrossOnly(*child);
}

bool IsRightButtonEvent(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
    default:
        return false;
    }
}

} // namespace

CHtmlCtrl::CHtmlCtrl(QWidget* parent) : QTextBrowser(parent) {
    InitWizardResources();
    // The view has no menu of its own, and a menu of the page behind it would be as wrong.
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->installEventFilter(this);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::sourceChanged, this, &CHtmlCtrl::OnDocumentComplete);
}

// A page that never finished loading would otherwise leave its file behind.
CHtmlCtrl::~CHtmlCtrl() {
    if (!pendingPagePath.isEmpty())
        QFile::remove(pendingPagePath);
}

bool CHtmlCtrl::CreateFromPlaceholder(int controlId, QWidget* parent) {
    if (parent == nullptr || controlId <= 0)
        return false;
    QWidget* placeholder = FindControl(*parent, static_cast<std::uint32_t>(controlId));
    if (placeholder == nullptr || placeholder == this)
        return false;
    QWidget* container = placeholder->parentWidget();
    setParent(container);
    setGeometry(placeholder->geometry());
    setMinimumSize(placeholder->minimumSize());
    setMaximumSize(placeholder->maximumSize());
    setSizePolicy(placeholder->sizePolicy());
    placeholderSizeHint = placeholder->sizeHint();
    setProperty(ControlIdProperty, controlId);
    // In a layout the view takes the placeholder's slot, so it keeps following the page's
    // size and the display's scaling as the placeholder would have.
    if (QLayout* layout = container->layout()) {
        if (QLayoutItem* replaced = layout->replaceWidget(placeholder, this))
            delete replaced;
    }
    delete placeholder;
    show();
    return true;
}

bool CHtmlCtrl::ShowHtmlText(std::wstring_view text) {
    // An empty path would put the page into the working directory instead.
    const QString tempPath = QDir::tempPath();
    if (tempPath.isEmpty() || !QFileInfo(tempPath).isDir())
        return false;
    // Created exclusively under a fresh name and readable by this user only, so no other
    // user can put a file or a link in its way.
    QTemporaryFile file(QDir(tempPath).filePath(QStringLiteral("zyaXXXXXX.htm")));
    file.setAutoRemove(false);
    if (!file.open())
        return false;
    const QString path = file.fileName();
    const QByteArray bytes = ToQString(text).toUtf8();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(path);
        return false;
    }
    pendingPagePath = path;
    setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    return true;
}

std::optional<QByteArray> CHtmlCtrl::ReadResourceAddress(const QUrl& address) {
    if (address.scheme().compare(ResScheme, Qt::CaseInsensitive) != 0 ||
        !NamesThisProgram(address.host(QUrl::FullyDecoded)))
        return std::nullopt;
    const QStringList parts =
        address.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::optional<std::vector<unsigned char>> bytes;
    if (parts.size() == 1)
        bytes = ReadNamedResource(HtmlResourceType, WideFromQString(parts[0]));
    else if (parts.size() == 2)
        bytes = ReadNamedResource(WideFromQString(parts[0]), WideFromQString(parts[1]));
    if (!bytes)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes->data()),
                      static_cast<qsizetype>(bytes->size()));
}

QVariant CHtmlCtrl::loadResource(int type, const QUrl& name) {
    if (name.scheme().compare(ResScheme, Qt::CaseInsensitive) == 0) {
        // The page gives its pictures their size; on a display that scales it, a picture
        // with that many pixels comes out blurred, and the one painted with twice as many
        // is drawn into the same place instead, where there is one.
        if (type == QTextDocument::ImageResource && devicePixelRatioF() > 1.0) {
            if (std::optional<QByteArray> sharper = ReadResourceAddress(AtTwiceTheSize(name)))
                return *sharper;
        }
        if (std::optional<QByteArray> bytes = ReadResourceAddress(name))
            return *bytes;
        return {};
    }
    return QTextBrowser::loadResource(type, name);
}

void CHtmlCtrl::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    const QString address = name.toString();
    if (address.startsWith(AppScheme, Qt::CaseInsensitive)) {
        OnAppCommand(address.mid(AppScheme.size()));
        return;
    }
    QTextBrowser::doSetSource(name, type);
}

bool CHtmlCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() &&
        (event->type() == QEvent::ContextMenu || IsRightButtonEvent(event)))
        return true;
    return QTextBrowser::eventFilter(watched, event);
}

QSize CHtmlCtrl::sizeHint() const {
    return placeholderSizeHint.isValid() ? placeholderSizeHint : QTextBrowser::sizeHint();
}

void CHtmlCtrl::OnAppCommand(const QString& command) {
    Q_UNUSED(command);
}

void CHtmlCtrl::RepeatBackgroundsAcrossOnly() {
    RepeatFrameBackgroundsAcrossOnly(*document()->rootFrame());
}

void CHtmlCtrl::OnDocumentComplete() {
    // Rich text ignores a body's margins; the program's pages set theirs to none and draw
    // their own room around the text.
    document()->setDocumentMargin(0);
    RepeatBackgroundsAcrossOnly();
    if (pendingPagePath.isEmpty())
        return;
    QFile::remove(pendingPagePath);
    pendingPagePath.clear();
}
