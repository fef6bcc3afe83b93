#pragma once

#include <QApplication>

// The program: loads the texts, shows the wizard until it closes, and ends.
class CClipMendApp : public QApplication {
    Q_OBJECT

public:
    CClipMendApp(int& argc, char** argv);

    // Runs the wizard modally; the exit code of the process.
    int Run();
};
