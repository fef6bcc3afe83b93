#pragma once

// The catalog keys the batch and its pages ask for.
namespace message_key {
inline constexpr const wchar_t* CancelQuestion = L"TOVEK.CLIPMEND.MSGBOX.CANCELQ";
inline constexpr const wchar_t* AddFile = L"TOVEK.CLIPMEND.MSGBOX.ADDFILE";
inline constexpr const wchar_t* ConversionError = L"TOVEK.CLIPMEND.MSGBOX.CONVERROR";
inline constexpr const wchar_t* ConversionSuccess = L"TOVEK.CLIPMEND.MSGBOX.CONVSUCCESS";
inline constexpr const wchar_t* FileCancelled = L"TOVEK.CLIPMEND.LOG.FILECANCELLED";
inline constexpr const wchar_t* Delete = L"TOVEK.CLIPMEND.LOG.DELETE";
inline constexpr const wchar_t* FileDeleted = L"TOVEK.CLIPMEND.LOG.FILEDELETED";
inline constexpr const wchar_t* FileTrashed = L"TOVEK.CLIPMEND.LOG.FILETRASHED";
inline constexpr const wchar_t* NoTrash = L"TOVEK.CLIPMEND.LOG.NOTRASH";
inline constexpr const wchar_t* DeleteError = L"TOVEK.CLIPMEND.LOG.DELETEERROR";
inline constexpr const wchar_t* Finished = L"TOVEK.CLIPMEND.LOG.FINISHED";
inline constexpr const wchar_t* NoDestinationDir = L"TOVEK.CLIPMEND.SETDEST.NODESTDIR";
inline constexpr const wchar_t* InvalidDestinationDir = L"TOVEK.CLIPMEND.SETDEST.INVDESTDIR";
inline constexpr const wchar_t* ReviewSummary = L"TOVEK.CLIPMEND.REVIEW.LINE2";
inline constexpr const wchar_t* InvalidFormat = L"TOVEK.CLIPMEND.DOJOB.INVALIDFORMAT";
inline constexpr const wchar_t* InputSeemsIntact = L"TOVEK.CLIPMEND.DOJOB.INPUTSEEMSINTACT";
inline constexpr const wchar_t* FileExists = L"TOVEK.CLIPMEND.DOJOB.FILEEXIST";
inline constexpr const wchar_t* ErrorRead = L"TOVEK.CLIPMEND.DOJOB.ERRORREAD";
inline constexpr const wchar_t* ErrorSave = L"TOVEK.CLIPMEND.DOJOB.ERRORSAVE";
inline constexpr const wchar_t* ErrorRepair = L"TOVEK.CLIPMEND.DOJOB.ERRORREPAIR";
inline constexpr const wchar_t* KeptNoFrames = L"TOVEK.CLIPMEND.LOG.KEPTNOFRAMES";
inline constexpr const wchar_t* KeptDataLeft = L"TOVEK.CLIPMEND.LOG.KEPTDATALEFT";
inline constexpr const wchar_t* KeptChanged = L"TOVEK.CLIPMEND.LOG.KEPTCHANGED";
inline constexpr const wchar_t* Recovered = L"TOVEK.CLIPMEND.LOG.RECOVERED";
inline constexpr const wchar_t* RecoveredWithLoss = L"TOVEK.CLIPMEND.LOG.RECOVEREDLOST";
inline constexpr const wchar_t* KeptCopyReplaced = L"TOVEK.CLIPMEND.LOG.KEPTCOPYREPLACED";
inline constexpr const wchar_t* SavedBeside = L"TOVEK.CLIPMEND.LOG.SAVEDBESIDE";
inline constexpr const wchar_t* LeftoverRemoved = L"TOVEK.CLIPMEND.LOG.LEFTOVERREMOVED";
inline constexpr const wchar_t* KeptUndeclared = L"TOVEK.CLIPMEND.LOG.KEPTUNDECLARED";
inline constexpr const wchar_t* RefusedOtherWriter = L"TOVEK.CLIPMEND.LOG.REFUSEDOTHERWRITER";
inline constexpr const wchar_t* RefusedNotAvi = L"TOVEK.CLIPMEND.LOG.REFUSEDNOTAVI";
inline constexpr const wchar_t* RefusedNoRecording = L"TOVEK.CLIPMEND.LOG.REFUSEDNORECORDING";
inline constexpr const wchar_t* RefusedEndsInHeaders = L"TOVEK.CLIPMEND.LOG.REFUSEDENDSINHEADERS";
inline constexpr const wchar_t* StreamVideo = L"TOVEK.CLIPMEND.LOG.STREAMVIDEO";
inline constexpr const wchar_t* StreamAudio = L"TOVEK.CLIPMEND.LOG.STREAMAUDIO";
inline constexpr const wchar_t* StreamOther = L"TOVEK.CLIPMEND.LOG.STREAMOTHER";
inline constexpr const wchar_t* NoStreams = L"TOVEK.CLIPMEND.LOG.NOSTREAMS";
inline constexpr const wchar_t* RecoveredPassingDamage = L"TOVEK.CLIPMEND.LOG.RECOVEREDPASSED";
inline constexpr const wchar_t* DataDropped = L"TOVEK.CLIPMEND.LOG.DATADROPPED";
inline constexpr const wchar_t* UndeclaredStream = L"TOVEK.CLIPMEND.LOG.UNDECLAREDSTREAM";
} // namespace message_key
