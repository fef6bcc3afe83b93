#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_reader.h"
#include "engine/avi_format/chunk_writer.h"
#include "engine/clip_mender_client.h"
#include "engine/extended_layout.h"
#include "engine/movie_data_copy.h"
#include "engine/other_writer_scan.h"
#include "engine/recording_layout.h"
#include "engine/repair_plan.h"
#include "engine/repair_result.h"
#include "engine/repair_values.h"
#include "engine/scan_stretch.h"
#include "engine/unfinished_output.h"
#include "platform/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// The repair of one file, and the words its code uses:
// - movie data: the chunks of the "movi" list, frames and index chunks, that the repair
//   keeps at their byte positions.
// - index chunk: a standard index chunk ("ix00") the recorder writes behind the frames it
//   lists; the super index ("indx") lists the index chunks.
// - slot: the place an index chunk takes in the repaired file, one place forward of where
//   the recorder wrote it: in front of the frames it lists (index_chunk_slot.h).
// - stretch: the chunks the walk met since the last index chunk; a damaged stretch holds
//   places where the walk lost its footing.
// - footing: the next chunk header behind damage that a chain of headers vouches for
//   (footing_search.h).
// - settling: deciding what a damaged stretch keeps, by the index chunk that ends it or,
//   without one, by the walk alone.
// - tail: the frames behind the last index chunk; the repair gives them index chunks.
// - the plan: the headers and JUNK chunks the writer puts over copied bytes, and index
//   chunks it rewrites (repair_plan.h).
// - the copy beside the scan: the movie data going into the output while the walk is still
//   reading it (movie_data_copy.h).
// - the extended layout: more than one RIFF list, for a file past what one can hold
//   (extended_layout.h).
//
// Analyse fills the repair state from the damaged input; Write
// turns it into the repaired file. The state is public so that the front ends' tests
// and tools can look at what the analysis found.
class CClipMender {
public:
    CClipMender() = default;
    CClipMender(const CClipMender&) = delete;
    CClipMender& operator=(const CClipMender&) = delete;

    // With `copy`, the movie data goes into its target while the scan walks it; the
    // output Write is then given must be a stream over that target.
    RepairResult Analyse(std::istream& input, std::uint32_t& systemError, IClipMenderClient* client,
                         IMovieDataCopy* copy = nullptr);
    // Only after Analyse returned Repaired on this object and the same input.
    // The input is read again through the reader Analyse made.
    RepairResult Write(std::ostream& output, std::uint32_t& systemError, IClipMenderClient* client);

    // The repair state.
    std::unique_ptr<AVIFormat::CChunkReader> reader;
    std::unique_ptr<AVIFormat::CChunkWriter> writer;
    std::uint64_t inputSize = 0;
    AnalysedFormat format;
    ScanFindings found;
    // What the header list shows, and why the file is not repaired where it is not.
    HeaderLayout headerLayout;
    Refusal refusal;
    OutputLayout outputLayout;

private:
    // What the copy through this process reads into.
    std::vector<char> copyBuffer;
    // What the scan copies into the output as it goes; the do-nothing copy where there is
    // none, or once it has ended.
    IMovieDataCopy* movieCopy = &noCopy;
    static inline CNoMovieDataCopy noCopy;
    struct Scratch {
        // The last index chunk the copy moved, as the input holds it: the copy in place
        // puts it into the place of the next one, which then needs only the bytes that
        // differ.
        std::vector<std::uint8_t> movedIndexChunk;
        std::vector<std::uint8_t> indexChunkBytes;
        std::uint64_t movedIndexChunkAt = 0;
        // How far the legacy index's storage has its memory, and which storage that was.
        const AVIFormat::Avi1IndexEntry* populatedIndex = nullptr;
        std::size_t populatedEntries = 0;
    };
    Scratch scratch;

    void ResetRepairState();

    // Header analysis (input_analysis.cpp): the header list's layout, whether the file
    // needs repair at all, and the recording's format.
    // AnalyseLayout gives Repaired to go on.
    RepairResult AnalyseLayout();
    RepairResult AnalyseHeaders(IClipMenderClient* client);
    bool RebuildFormatFromFrame();

    // Movie data scan (movie_data_scan.cpp): the walk, what it feeds the copy beside it,
    // and the indexes it collects.
    RepairResult ScanMovieData(IClipMenderClient* client);
    PastDamage PassDamage(MovieWalk& walk, AVIFormat::FourCC id, std::uint32_t size,
                          std::uint64_t length, bool unreadableIndexChunk, CScanProgress& progress);
    std::uint64_t MovieDataStart(std::uint64_t firstFrame);
    void QueueCopy(std::uint64_t& queuedTo, std::uint64_t to);
    // `inMemory`: the chunk where the walk's block holds it whole, else null.
    void QueueIndexChunkMove(std::uint64_t position, const std::uint8_t* inMemory);
    std::uint64_t IndexChunkChange(std::uint64_t position, std::uint64_t slot,
                                   const std::uint8_t* inMemory);
    std::uint64_t CopyLimit() const noexcept;
    // `inMemory`: the header and the entries in use, where they are in memory already, or
    // null to read them. `walked`: where the chunk ends.
    bool CollectIndexChunk(std::uint32_t payloadSize, const std::uint8_t* inMemory,
                           std::uint64_t walked, AVIFormat::IndexHeader& header,
                           std::uint32_t& entriesRead);
    void GrowLegacyIndex(std::size_t more, std::uint64_t walked);
    void PopulateLegacyIndex(std::size_t entries);
    bool ListedAsWalked(const AVIFormat::Avi1Index& walked, std::size_t listedFrom) const;
    bool ZerosStartBehind(const WalkedChunk& frame);
    std::uint64_t FitTailToSuperIndex(AVIFormat::Avi1Index& tail, std::uint64_t end);

    // Damage settling (damaged_stretch.cpp, stretch_verdict.cpp): what the plan and the
    // indexes take of a stretch the walk got past damage in.
    bool SettleStretch(ScanStretch& stretch, std::uint64_t indexPosition, AVIFormat::FourCC indexId,
                       const AVIFormat::IndexHeader& header, std::size_t listedFrom);
    std::uint64_t SettleFromWalk(ScanStretch& stretch, std::uint64_t end,
                                 AVIFormat::FourCC anchorId);
    void AddIndexChunk(std::uint64_t position, AVIFormat::FourCC id,
                       AVIFormat::Avi1Index::const_iterator first,
                       AVIFormat::Avi1Index::const_iterator last, std::uint64_t emptyBase);
    bool HoldsOnlyZeros(std::uint64_t from, std::uint64_t count);
    void TallyDamage();

    // Other writers' files (other_writer_repair.cpp): their movie data walked for every
    // stream, and their own headers patched.
    RepairResult ScanOtherWriter(IClipMenderClient* client);
    RepairResult WriteOtherWriter(IClipMenderClient* client);
    void CloseOtherWriterList();
    void CloseOtherWriterLists();
    std::vector<std::vector<AVIFormat::IndexEntry>> ClosedListsIndexChunks() const;
    RepairResult WriteOtherWriterLists(IClipMenderClient* client);
    bool MakeSuperIndexRooms(std::size_t lists);
    std::vector<AVIFormat::IndexEntry> WriteListIndexChunks(std::size_t firstChunk,
                                                            std::size_t endChunk,
                                                            std::uint64_t shift,
                                                            std::uint64_t moviType);
    std::vector<std::vector<AVIFormat::IndexEntry>> ListIndexEntries(std::size_t firstChunk,
                                                                     std::size_t endChunk,
                                                                     std::uint64_t shift,
                                                                     std::uint64_t moviType) const;
    AVIFormat::IndexHeader ListIndexHeader(std::size_t stream, std::size_t entries,
                                           std::uint64_t moviType) const;
    void RewriteListIndexes();
    void WriteOtherWriterLegacyIndex(std::size_t endChunk);
    void WriteOtherWriterSuperIndexes(const std::vector<std::vector<AVIFormat::IndexEntry>>& entries);
    bool OtherWriterOutputHasSeveralLists() const noexcept;
    void PatchOtherWriterCounts();
    void PatchOtherWriterHeaderList();

    // The writer (output_writer.cpp): the repaired file as one RIFF list or as the
    // extended layout.
    RepairResult WriteRiff(IClipMenderClient* client);
    RepairResult WriteMovieData(IClipMenderClient* client);
    RepairResult WriteExtendedMovieData(IClipMenderClient* client);
    bool ReportWritten(std::uint64_t written, bool poll, IClipMenderClient* client);

    // Headers and indexes (header_and_index_writer.cpp).
    void RebuildHeaders();
    bool FitsOneRiff() const noexcept;
    RepairResult WriteSuperIndex();
    RepairResult ComputeIndexChunkLength();
    std::uint64_t IndexChunkLengthForGap(std::uint64_t formatEnd) const noexcept;
    std::uint64_t PlannedIndexChunkLength() const noexcept;
    RepairResult WriteTailIndex(std::size_t firstFrame, std::size_t endFrame, std::uint64_t origin,
                                std::uint64_t shift);
    RepairResult WriteReservedIndex(AVIFormat::FourCC id, const AVIFormat::IndexHeader& header,
                                    const std::vector<AVIFormat::IndexEntry>& entries,
                                    std::uint32_t length);
    std::uint64_t TailSlot() const noexcept;
    std::size_t TailChunkEnd(std::size_t from) const noexcept;
    std::uint64_t TailChunksBehindData(std::uint64_t length) const noexcept;
    std::vector<std::uint64_t> TailFramePositions() const;

    // Movie data with its patches (movie_data_writer.cpp).
    RepairResult CopyIndexChunk(std::size_t segment, std::uint64_t shift);
    // Copies the input bytes [from, to) and puts the plan's headers over them.
    void CopyMovieData(std::uint64_t from, std::uint64_t to, std::uint64_t shift);
    // Before the writer writes anything in front of `position` of the movie data.
    void WaitForCopyBefore(std::uint64_t position);
    bool CopiedDuringScan(std::uint64_t from, std::uint64_t to, std::uint64_t shift);
    void EndCopyDuringScan();
    void CopyInput(std::uint64_t count);
    std::uint64_t CopyInKernel(std::uint64_t count);
};

// What a front end needs to know of a repair besides its result, to decide whether the
// source may go.
struct RepairReport {
    // The input as the repair opened it.
    platform::FileSnapshot source;
    std::uint32_t framesKept = 0;
    bool recoverableDataDropped = false;
    bool undeclaredStreamData = false;
    // Why the input was refused (result 3), where the repair could tell.
    Refusal refusal;
    // Whether the repair got past damage, how many frames it kept behind it and how many
    // it knows to be lost.
    bool pastDamage = false;
    std::uint32_t framesRecovered = 0;
    std::uint32_t framesLost = 0;
    // Damaged stretches passed whose frames no index chunk counts, and their bytes.
    std::uint32_t stretchesPassed = 0;
    std::uint64_t bytesPassed = 0;
    // Bytes of movie data that went into the output while the scan walked them.
    std::uint64_t copiedDuringScan = 0;
    // Where the finished repair went (the output's name, or another beside it when that
    // was kept for a file that took it during the repair), and the file it is.
    std::optional<std::filesystem::path> placedAt;
    std::optional<platform::FileSnapshot> output;
    // Unfinished files that stopped runs had left at this output's names, removed.
    std::vector<std::filesystem::path> leftoversRemoved;
};

// When the movie data is copied into the repaired file: while the scan walks it, on a
// thread of its own, or after the scan, by the writer. Both give the same file; the
// first takes about the time of the copy alone, and is taken only where the program may
// run on more than one processor.
enum class CopyTiming { WhileScanning, AfterScanning };

// Repairs one file: opens `inputPath`, analyses it and, only when there is something to
// repair, writes the repaired recording under an unfinished name beside `outputPath` and
// puts it in place as `placement` says once it is finished. Anything unfinished (refused,
// failed, cancelled) is removed; a file that had the output's name stays as it was.
// `systemError` is written on every path; `client` and `report` may be null; `report` is
// filled once the input was opened.
RepairResult RepairFile(const std::filesystem::path& inputPath,
                        const std::filesystem::path& outputPath, std::uint32_t& systemError,
                        IClipMenderClient* client, RepairReport* report = nullptr,
                        CopyTiming timing = CopyTiming::WhileScanning,
                        const OutputPlacement& placement = {});
