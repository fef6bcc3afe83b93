#include "text/catalog_resource.h"
#include "text/embedded_resource.h"
#include "text/message_catalog.h"
#include "text/product_version.h"

#include <gtest/gtest.h>

namespace {

// The base entries the program ships, in payload order, as the packed resource holds them.
const std::vector<CatalogEntry> shippedEntries = {
    {L"TOVEK.CLIPMEND.MSGBOX.CANCELQ", L"Are you sure you want to cancel this operation?"},
    {L"TOVEK.CLIPMEND.MSGBOX.ADDFILE", L"Please add at least one file to repair."},
    {L"TOVEK.CLIPMEND.MSGBOX.CONVERROR",
     L"%PRODUCTNAME has encountered one or more errors during repair."},
    {L"TOVEK.CLIPMEND.MSGBOX.CONVSUCCESS", L"%PRODUCTNAME has repaired the selected files."},
    {L"TOVEK.CLIPMEND.LOG.FILECANCELLED", L"Cancelled."},
    {L"TOVEK.CLIPMEND.LOG.ABORT", L"Repair aborted."},
    {L"TOVEK.CLIPMEND.LOG.FILEABORTED", L"Aborted."},
    {L"TOVEK.CLIPMEND.LOG.FILEOK", L"OK: $1"},
    {L"TOVEK.CLIPMEND.LOG.FAIL", L"FAIL: $1"},
    {L"TOVEK.CLIPMEND.LOG.DELETE", L"Deleting file $1."},
    {L"TOVEK.CLIPMEND.LOG.FILEDELETED", L"Deleted: $1"},
    {L"TOVEK.CLIPMEND.LOG.DELETEERROR",
     L"*** The following error occured while deleting the above file:"},
    {L"TOVEK.CLIPMEND.LOG.FINISHED", L"Repair finished."},
    {L"TOVEK.CLIPMEND.WELCOME.LINE1", L"Quorvial Harvane Clip Mender <br/> %VERSION_TEXT"},
    {L"TOVEK.CLIPMEND.WELCOME.LINE2",
     L"Copyright \u00A9 2026 Quorvial Harvane. All rights reserved."},
    {L"TOVEK.CLIPMEND.WELCOME.LINE3", L"If you encounter corrupted Harvane screen recording .avi "
                                      L"files, run this application to fix them."},
    {L"TOVEK.CLIPMEND.WELCOME.LINE4", L"Please click Next to continue."},
    {L"TOVEK.CLIPMEND.ADDFILES.SELECTFILES", L"Select files to repair"},
    {L"TOVEK.CLIPMEND.ADDFILES.ADD", L"Add..."},
    {L"TOVEK.CLIPMEND.ADDFILES.REMOVE", L"Remove"},
    {L"TOVEK.CLIPMEND.ADDFILES.ADDHELP",
     L"Click the Add button on the left to add one or more files to the list."},
    {L"TOVEK.CLIPMEND.ADDFILES.REMOVEHELP",
     L"Select one or more files and click the Remove button to delete files from the list."},
    {L"TOVEK.CLIPMEND.ADDFILES.DELETE", L"Delete source files after repair"},
    {L"TOVEK.CLIPMEND.SETDEST.LINE1", L"Please select the destination directory for the repaired "
                                      L"AVI files. Existing files will be overwritten."},
    {L"TOVEK.CLIPMEND.SETDEST.LINE2", L"Destination directory:"},
    {L"TOVEK.CLIPMEND.SETDEST.BROWSE", L"Browse..."},
    {L"TOVEK.CLIPMEND.SETDEST.ASKPERMISSION_OVERWRITE",
     L"Ask permission to overwrite existing files"},
    {L"TOVEK.CLIPMEND.SETDEST.NODESTDIR",
     L"The destination directory field is empty. Please enter a valid directory name."},
    {L"TOVEK.CLIPMEND.SETDEST.INVDESTDIR",
     L"Invalid destination directory name. Please enter a valid directory name."},
    {L"TOVEK.CLIPMEND.REVIEW.LINE1", L"Please review your settings before the repair starts. Click "
                                     L"Next to repair all files shown below."},
    {L"TOVEK.CLIPMEND.REVIEW.LINE2", L"Selected %d file(s), cumulative size: %s"},
    {L"TOVEK.CLIPMEND.REVIEW.LINE3", L"Files will be saved in:"},
    {L"TOVEK.CLIPMEND.REVIEW.DELETINGFILES", L"Source files WILL BE DELETED after conversion."},
    {L"TOVEK.CLIPMEND.REVIEW.NOTDELETINGFILES",
     L"Source files will NOT be deleted after conversion."},
    {L"TOVEK.CLIPMEND.DOJOB.INVALIDPAR", L"Invalid parameter."},
    {L"TOVEK.CLIPMEND.DOJOB.INVALIDFORMAT", L"Invalid input file format."},
    {L"TOVEK.CLIPMEND.DOJOB.INPUTSEEMSINTACT",
     L"This file appears to be valid. No action required."},
    {L"TOVEK.CLIPMEND.DOJOB.CONVERTFILES", L"Converting file(s)..."},
    {L"TOVEK.CLIPMEND.DOJOB.FILEEXIST", L"File $1 already exists.\n\nDo you want to overwrite it?"},
    {L"TOVEK.CLIPMEND.DOJOB.ERRORREAD", L"Error 0x%8.8x while reading input file."},
    {L"TOVEK.CLIPMEND.DOJOB.ERRORSAVE", L"Error 0x%8.8x while saving output file."},
    {L"TOVEK.CLIPMEND.DOJOB.ERRORREPAIR", L"Error 0x%8.8x while repairing file."},
    {L"TOVEK.CLIPMEND.LOG.KEPTNOFRAMES", L"Kept $1: its repaired copy holds no frame."},
    {L"TOVEK.CLIPMEND.LOG.KEPTDATALEFT",
     L"Kept $1: it holds frames past damage that its repaired copy lacks."},
    {L"TOVEK.CLIPMEND.LOG.KEPTCHANGED", L"Kept $1: it changed while it was being repaired."},
    {L"TOVEK.CLIPMEND.LOG.RECOVERED", L"Recovered %d frame(s) past damage; none was lost."},
    {L"TOVEK.CLIPMEND.LOG.RECOVEREDLOST",
     L"Recovered %d frame(s) past damage; at least %d frame(s) lost."},
    {L"TOVEK.CLIPMEND.LOG.KEPTCOPYREPLACED",
     L"Kept $1: another file has taken the place of its repaired copy."},
    {L"TOVEK.CLIPMEND.LOG.SAVEDBESIDE",
     L"Saved as $1: another file took the repaired copy's name during the repair."},
    {L"TOVEK.CLIPMEND.LOG.LEFTOVERREMOVED",
     L"Removed $1, an unfinished repair that a stopped run had left behind."},
    {L"TOVEK.CLIPMEND.LOG.UNDECLAREDSTREAM",
     L"Audio or another stream lies between the frames, in a format the headers no longer say: "
     L"the repaired copy keeps its bytes but does not declare it, so only the source plays it."},
    {L"TOVEK.CLIPMEND.LOG.KEPTUNDECLARED", L"Kept $1: it holds audio or another stream between its "
                                           L"frames that its repaired copy does not declare."},
    {L"TOVEK.CLIPMEND.LOG.REFUSEDOTHERWRITER",
     L"Another program wrote this file: its headers declare $1. %PRODUCTNAME cannot repair its "
     L"layout (a header list it cannot walk to the movie data, or RIFF lists whose own indexes "
     L"it cannot extend), and nothing was written."},
    {L"TOVEK.CLIPMEND.LOG.REFUSEDNOTAVI", L"This is not an AVI file, and its first megabytes hold "
                                          L"no Harvane screen recording. Nothing was written."},
    {L"TOVEK.CLIPMEND.LOG.REFUSEDNORECORDING",
     L"No Harvane screen recording was found in this AVI file: its headers are unreadable and its "
     L"first frame is not of the recorder's own codec. Nothing was written."},
    {L"TOVEK.CLIPMEND.LOG.STREAMVIDEO", L"a video stream ($1)"},
    {L"TOVEK.CLIPMEND.LOG.STREAMAUDIO", L"an audio stream ($1)"},
    {L"TOVEK.CLIPMEND.LOG.STREAMOTHER", L"a stream of type $1"},
    {L"TOVEK.CLIPMEND.LOG.NOSTREAMS", L"no stream"},
    {L"TOVEK.CLIPMEND.LOG.REFUSEDENDSINHEADERS",
     L"This file ends inside its headers, before its first frame: it holds nothing to repair. "
     L"Nothing was written."},
    {L"TOVEK.CLIPMEND.MSGBOX.CONVCANCELLED",
     L"%PRODUCTNAME has cancelled the repair; not every selected file was repaired."},
    {L"TOVEK.CLIPMEND.FINISH.NOFILEMANAGER", L"No file manager opened the folder $1."},
    {L"TOVEK.CLIPMEND.LOG.RECOVEREDPASSED",
     L"Recovered %d frame(s) past damage; %d frame(s) lost, and %d damaged stretch(es) of %s "
     L"byte(s) passed whose frames cannot be counted."},
    {L"TOVEK.CLIPMEND.LOG.DATADROPPED",
     L"Damage ended the data that could be kept; the frames behind it were dropped."},
    {L"TOVEK.CLIPMEND.LOG.FILETRASHED", L"Moved to the Trash: $1"},
    {L"TOVEK.CLIPMEND.LOG.NOTRASH", L"$1 cannot be restored: its file system has no Trash."},
};

TEST(EmbeddedCatalog, HoldsTheShippedBaseEntriesInOrder) {
    ASSERT_EQ(shippedEntries.size(), 66u);
    const std::optional<std::vector<unsigned char>> resource =
        ReadEmbeddedResource(CatalogResourcePath);
    ASSERT_TRUE(resource.has_value()) << "the test program does not embed the catalog";
    EXPECT_EQ(DecodeCatalogResource(*resource), shippedEntries);
}

TEST(EmbeddedCatalog, LoadServesEveryShippedTextWithTheProductFilledIn) {
    CMessageCatalog catalog(L"en");
    catalog.Load();
    EXPECT_EQ(catalog.EntryCount(), shippedEntries.size());
    for (const CatalogEntry& entry : shippedEntries) {
        SCOPED_TRACE(std::string(entry.key.begin(), entry.key.end()));
        std::wstring expected = entry.text;
        if (const std::size_t at = expected.find(L"%PRODUCTNAME"); at != std::wstring::npos)
            expected.replace(at, 12, L"Quorvial Harvane Clip Mender");
        if (const std::size_t at = expected.find(L"%VERSION_TEXT"); at != std::wstring::npos)
            expected.replace(at, 13, CM_PRODUCT_VERSION_W);
        EXPECT_EQ(std::wstring(catalog.GetText(entry.key)), expected);
    }
}

TEST(EmbeddedCatalog, KnownTextsAsTheWizardAsksForThem) {
    CMessageCatalog catalog(L"en");
    catalog.Load();
    EXPECT_STREQ(catalog.GetText(L"TOVEK.CLIPMEND.MSGBOX.CANCELQ"),
                 L"Are you sure you want to cancel this operation?");
    EXPECT_STREQ(catalog.GetText(L"CLIPMEND.LOG.FINISHED"), L"Repair finished.");
    EXPECT_STREQ(catalog.GetText(L"TOVEK.CLIPMEND.MSGBOX.CONVSUCCESS"),
                 L"Quorvial Harvane Clip Mender has repaired the selected files.");
    EXPECT_STREQ(catalog.GetText(L"TOVEK.CLIPMEND.WELCOME.LINE1"),
                 L"Quorvial Harvane Clip Mender <br/> " CM_PRODUCT_VERSION_W);
    EXPECT_STREQ(catalog.GetText(L"tovek.clipmend.msgbox.cancelq"), L"");
    const std::wstring fileExists = catalog.GetText(L"TOVEK.CLIPMEND.DOJOB.FILEEXIST");
    EXPECT_EQ(std::count(fileExists.begin(), fileExists.end(), L'\n'), 2);
}

TEST(EmbeddedCatalog, MissingResourceLeavesTheCatalogEmpty) {
    CMessageCatalog catalog(L"en");
    catalog.LoadFromResource(":/MNDMSG/130");
    EXPECT_EQ(catalog.EntryCount(), 0u);
    EXPECT_STREQ(catalog.GetText(L"TOVEK.CLIPMEND.MSGBOX.CANCELQ"), L"");
}

} // namespace
