#pragma once

#include "wizard/clip_mend_page.h"

#include <QStringList>
#include <memory>

class CExtentListWidget;
class QUrl;
namespace Ui {
class AddFilesPage;
}

// The second page: the list of recordings to repair and whether their sources go after
// a successful repair.
class CClipMendAddFilesPage : public CClipMendPage {
    Q_OBJECT

public:
    explicit CClipMendAddFilesPage(QWidget* parent = nullptr);
    ~CClipMendAddFilesPage() override;

    void OnSetActive() override;
    // Next is open while the list holds a file.
    bool isComplete() const override;
    // Next: hands the list and the check box to the job.
    bool validatePage() override;

    // Adds each path the list does not hold yet, in the order given.
    void AddPaths(const QStringList& paths);
    // What a drop of these addresses onto the list does: local .avi files and the .avi
    // files directly inside local folders go in, as AddPaths takes them.
    void AddDropped(const QList<QUrl>& urls);
    int RecordingCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddFiles();
    void RemoveFiles();
    void UpdateRemoveButton();
    bool ContainsPath(const QString& path) const;

    std::unique_ptr<Ui::AddFilesPage> ui;
    CExtentListWidget* fileList = nullptr;
    bool deleteSourcesChoice = false;
};
