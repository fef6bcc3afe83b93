#pragma once

#include <QApplication>
#include <QStringList>

class CClipMendMainSheet;

// The program: loads the texts, shows the wizard until it closes, and ends.
class CClipMendApp : public QApplication {
    Q_OBJECT

public:
    CClipMendApp(int& argc, char** argv);

    // Runs the wizard modally over the files and folders named on the command line; the
    // exit code of the process.
    int Run();
};

// The wizard as the command line asks for it (Qt's own options already taken out): the
// files and folders named go into its list as dropping them there would put them, so a
// file manager's "Open With" and a terminal both give the list a drop gives. Relative
// names are taken from the working folder.
void OpenWithArguments(CClipMendMainSheet& sheet, const QStringList& arguments);
