/*
 * Turns the program's arguments into CliOptions and makes the help and version texts. Parsing and
 * help each build their own Parser from the same option definitions, so the help lists what
 * parsing accepts. The state they share is the application name and version held by
 * QCoreApplication, which each public function sets before anything else. Nothing here prints or
 * exits: errors and texts go back to the caller.
 */
#include "cli/cli_options.h"
#include "text/product_constants.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace {

// The product's name is ASCII.
std::string ProductName() {
    return {ProductDisplayName.begin(), ProductDisplayName.end()};
}

// The exit statuses are spelled out by hand. They must stay in step with the constants in
// cli/main.cpp and with CancelledExitStatus in cli/ctrl_c.h.
const char* const Description =
    "Repairs AVI screen recordings that were cut off while being written. Each FILE is\n"
    "repaired into DIR/<name>_fixed.avi; a folder stands for the .avi files directly\n"
    "inside it. The run log goes to standard output.\n"
    "\n"
    "Exit status: 0 all files repaired, 1 some file was not repaired, 2 usage or\n"
    "destination error, 130 cancelled.";

// Arguments are bytes. Qt sees each byte as one Latin-1 character, which turns back into
// the same byte, so that file names that are not valid UTF-8 reach the file system as
// they were given. Option names are ASCII either way.
QString FromBytes(const std::string& bytes) {
    // The byte 0xE9 alone is not valid UTF-8, but here it becomes U+00E9, and ToBytes makes it
    // 0xE9 again.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Undoes FromBytes, and only for text that came from it: a character above U+00FF has no Latin-1
// byte and would be lost.
std::string ToBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

// Keeps the parser together with its option objects, so that later queries use these objects
// instead of repeating names.
struct Parser {
    Parser()
        : help(parser.addHelpOption()), version(parser.addVersionOption()),
          destination({QStringLiteral("d"), QStringLiteral("destination")},
                      QStringLiteral("folder for the repaired files (default: the folder the "
                                     "files share)"),
                      QStringLiteral("DIR")),
          ask(QStringLiteral("ask"),
              QStringLiteral("ask on the terminal before an existing output file is "
                             "overwritten (default when there is a terminal)")),
          overwrite(QStringLiteral("overwrite"),
                    QStringLiteral("overwrite existing output files without asking")),
          noOverwrite(QStringLiteral("no-overwrite"),
                      QStringLiteral("never overwrite: an existing output skips its source "
                                     "(default without a terminal)")),
          deleteSources(QStringLiteral("delete-sources"),
                        QStringLiteral("move each source to the Trash after its repair, as long "
                                       "as every file of the run so far was repaired; deleted "
                                       "where its file system has no Trash")) {
        parser.setApplicationDescription(QString::fromLatin1(Description));
        // In this mode "-dDIR" means d with the value DIR; the other mode would look for a long
        // option called dDIR.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
        parser.addOptions({destination, ask, overwrite, noOverwrite, deleteSources});
        // This only feeds the help text. The parser does not insist on a FILE, so ParseCliOptions
        // checks for one itself.
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("a recording to repair, or a folder of them"),
                                     QStringLiteral("FILE..."));
    }

    // Must stay declared before `help` and `version`: members are initialised in the order of
    // declaration, and those two come from calls on the parser.
    QCommandLineParser parser;
    QCommandLineOption help, version;
    QCommandLineOption destination, ask, overwrite, noOverwrite, deleteSources;
};

void NameTheProgram() {
    QCoreApplication::setApplicationName(QString::fromStdString(ProductName()));
    QCoreApplication::setApplicationVersion(
        QString::fromLatin1(ProductVersion.data(), static_cast<qsizetype>(ProductVersion.size())));
}

} // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
    NameTheProgram();
    Parser p;
    QStringList list;
    // The program's own name stays in the list, because parse skips the first element. Without it
    // the first real argument would be lost.
    for (const std::string& argument : arguments)
        list.push_back(FromBytes(argument));
    // parse reports an error through its result, where process would print it and end the program.
    if (!p.parser.parse(list)) {
        error = p.parser.errorText().toStdString();
        return std::nullopt;
    }
    CliOptions options;
    // addHelpOption lists --help-all, for Qt's own options beside ours; a program
    // without a window takes none of them, and its help is all there is.
    options.help = p.parser.isSet(p.help) || p.parser.isSet(QStringLiteral("help-all"));
    options.version = p.parser.isSet(p.version);
    // An option given with an empty value still sets `destination`, to an empty string. That
    // differs from leaving it out, which makes main take the folder the files share.
    if (p.parser.isSet(p.destination))
        options.destination = ToBytes(p.parser.value(p.destination));
    options.deleteSources = p.parser.isSet(p.deleteSources);
    // Of the overwrite choices the last one given holds.
    for (const QString& name : p.parser.optionNames()) {
        // optionNames keeps the order of the command line, so "--ask --overwrite" ends as
        // Overwrite. With none of the three the mode stays Default, and main decides by whether
        // there is a terminal.
        if (name == QLatin1String("ask"))
            options.overwrite = OverwriteMode::Ask;
        else if (name == QLatin1String("overwrite"))
            options.overwrite = OverwriteMode::Overwrite;
        else if (name == QLatin1String("no-overwrite"))
            options.overwrite = OverwriteMode::Refuse;
    }
    for (const QString& file : p.parser.positionalArguments())
        options.files.push_back(ToBytes(file));
    // A request for help or the version is complete without files.
    if (options.files.empty() && !options.help && !options.version) {
        error = "no files to repair";
        return std::nullopt;
    }
    return options;
}

std::string CliHelpText() {
    NameTheProgram();
    Parser p;
    // The list holds nothing but a program name, so no argument of the user has a part in the
    // text.
    p.parser.parse({QStringLiteral("clip-mender-cli")});
    return p.parser.helpText().toStdString();
}

std::string CliVersionText() {
    NameTheProgram();
    // The line end belongs to the text, because main prints it with fputs, which adds none.
    return ProductName() + " " + std::string(ProductVersion) + "\n";
}
