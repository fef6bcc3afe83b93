#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"
#include "engine/clip_mender.h"
#include "engine/engine_edge.h"
#include "engine/file_stream.h"
#include "platform/last_error.h"

using namespace AVIFormat;

namespace {

constexpr std::uint32_t TvkxMicroSecPerFrame = 33333;
constexpr std::uint32_t TvkxTimeScale = 333333;
constexpr std::uint32_t DefaultMicroSecPerFrame = 100000;
constexpr std::uint32_t DefaultTimeScale = 1000000;

// Bytes 8 to 43 of a TVKX key frame payload sit between its signature and the bitmap
// header that describes the picture.
constexpr std::int64_t TvkxSignatureGap = 36;

std::int32_t ReadInt32At(const std::uint8_t* bytes) noexcept {
    return LoadLittleEndian<std::int32_t>(bytes);
}

// A search for a video frame that came back without one: the client stopped it, or the
// file holds none.
RepairResult WithoutVideoChunk(SearchResult search) noexcept {
    return search == SearchResult::Cancelled ? RepairResult::Cancelled
                                             : RepairResult::InvalidFormat;
}

} // namespace

// Every value a repair finds or decides starts afresh, so that a second Analyse on the same
// object knows nothing of the first.
void CClipMender::ResetRepairState() {
    reader.reset();
    writer.reset();
    inputSize = 0;
    format = {};
    found = {};
    headerLayout = {};
    refusal = {};
    outputLayout = {};
    copyBuffer.clear();
    movieCopy = &noCopy;
    scratch = {};
}

RepairResult CClipMender::Analyse(std::istream& input, std::uint32_t& systemError,
                                  IClipMenderClient* client, IMovieDataCopy* copy) {
    ResetRepairState();
    if (copy != nullptr)
        movieCopy = copy;
    if (client != nullptr)
        client->ReportProgress(0.0);
    input.seekg(0, std::ios_base::end);
    const auto end = static_cast<std::int64_t>(input.tellg());
    // Rewinding succeeds where measuring failed, and would leave its own error behind.
    const std::uint32_t measureError = end < 0 ? StreamError(input) : platform::error_code::Success;
    input.seekg(0);
    if (end < 0) {
        systemError = measureError;
        return RepairResult::ErrorRead;
    }
    inputSize = static_cast<std::uint64_t>(end);

    // What the analysis keeps grows with the input, so running out of memory here is a
    // failure to read that input.
    return RunAtEdge(RepairResult::ErrorRead, systemError, [&] {
        reader = std::make_unique<CChunkReader>(input);
        RepairResult result = AnalyseLayout();
        if (result == RepairResult::Repaired && headerLayout.othersShape) {
            result = ScanOtherWriter(client);
        } else if (result == RepairResult::Repaired &&
                   (result = AnalyseHeaders(client)) == RepairResult::Repaired) {
            // Behind the slot reserved for the first index chunk, where the layout shows
            // it, else inside the movi list where the walk found one: a super index, its
            // reserved room or an index chunk in front of them names frame ids too.
            if (headerLayout.recorders)
                reader->Seek(headerLayout.firstFrameSearchFrom);
            else if (headerLayout.walked)
                reader->Seek(headerLayout.moviListAt + ListHeaderSize);
            const SearchResult movie = reader->FindVideoChunk(client);
            if (movie != SearchResult::Found) {
                result = WithoutVideoChunk(movie);
            } else {
                found.movieStart = static_cast<std::uint64_t>(reader->Position());
                result = ScanMovieData(client);
                // The scan ends by running into the end of the file.
                if (result == RepairResult::Repaired)
                    reader->ClearState();
            }
        }
        if (result == RepairResult::InvalidFormat && refusal.kind == Refusal::Kind::None)
            refusal.kind =
                headerLayout.riffAvi ? Refusal::Kind::NoRecording : Refusal::Kind::NotAvi;
        systemError = SystemErrorOfOutcome(result);
        return result;
    });
}

// The header list is read by its structure where it can be. The recorder's recordings get
// headers rebuilt around their frames; another writer's file keeps its own, since rebuilt
// ones would lose its other streams, timing and formats. Where the list cannot be walked
// (zeroed, overwritten), the search of the raw bytes below decides, as for a recording
// whose headers were lost.
RepairResult CClipMender::AnalyseLayout() {
    headerLayout = ReadHeaderLayout(*reader, inputSize);
    reader->LimitSearches(headerLayout.riffAvi ? RiffHeaderRegion : ForeignHeaderRegion);
    const bool mayBeIntact =
        headerLayout.walked && (!headerLayout.recorders || headerLayout.superIndexWritten);
    if (mayBeIntact && AccountsForAllItsData(*reader, inputSize, headerLayout))
        return RepairResult::InputSeemsIntact;
    reader->ClearState();
    reader->Seek(0);
    // Another writer's header list that can be walked is kept as it is, and its movie data
    // walked for every stream; one that cannot is no layout this repair knows.
    if (headerLayout.othersShape && !headerLayout.walked) {
        refusal = {Refusal::Kind::OtherWriter, headerLayout.streams};
        return RepairResult::InvalidFormat;
    }
    // Nothing behind the headers to repair: the file ended as a read ends at the end of a
    // file, which is how a truncated file shows everywhere else too.
    if (headerLayout.endsInHeaders) {
        refusal.kind = Refusal::Kind::EndsInHeaders;
        throw CException(EndOfFile, static_cast<std::int64_t>(inputSize),
                         platform::error_code::HandleEof);
    }
    return RepairResult::Repaired;
}

// The header list of a cut-off recording is stale or zeroed, so it is not parsed: the
// stream header is found by its stream type, and without a usable format the format is
// rebuilt from the first frame of the recorder's own codec.
RepairResult CClipMender::AnalyseHeaders(IClipMenderClient* client) {
    bool formatRead = false;
    const SearchResult header = reader->FindFourCC(fourcc::Vids, client);
    if (header == SearchResult::Cancelled)
        return RepairResult::Cancelled;
    if (header == SearchResult::Found) {
        StreamHeader streamHeader;
        reader->ReadStreamHeader(streamHeader);
        FourCC id = 0;
        const std::uint32_t size = reader->ReadChunkHeader(id);
        if (id == fourcc::Strf) {
            if (!reader->ReadStreamFormat(format.streamFormat, size))
                return RepairResult::InvalidFormat;
            format.codec = streamHeader.fccHandler;
            formatRead = true;
        }
        // What follows the format, a super index or its placeholder, is not read: a
        // super index says the file was closed only where its sizes and indexes account
        // for all of it, which AnalyseLayout has found they do not.
        reader->ReadChunkHeader(id);
    }
    if (!formatRead) {
        const SearchResult frame = reader->FindVideoChunk(client);
        if (frame != SearchResult::Found)
            return WithoutVideoChunk(frame);
        FourCC frameId = 0;
        reader->ReadChunkHeader(frameId);
        if (!RebuildFormatFromFrame())
            return RepairResult::InvalidFormat;
        reader->Rewind();
        format.codec = fourcc::Tvkx;
    }
    const bool recorderTiming = format.codec == fourcc::Tvkx;
    format.microSecPerFrame = recorderTiming ? TvkxMicroSecPerFrame : DefaultMicroSecPerFrame;
    format.timeScale = recorderTiming ? TvkxTimeScale : DefaultTimeScale;
    return RepairResult::Repaired;
}

bool CClipMender::RebuildFormatFromFrame() {
    if (reader->ReadUInt32() != fourcc::Kbnd)
        return false;
    if (reader->ReadUInt32() != fourcc::Fint)
        return false;
    reader->SeekRelative(TvkxSignatureGap);
    std::uint8_t bitmapHeader[BitmapHeaderSize];
    reader->ReadBytes(bitmapHeader, sizeof bitmapHeader);
    const std::int32_t width = ReadInt32At(bitmapHeader + 4);
    const std::int32_t height = ReadInt32At(bitmapHeader + 8);

    constexpr std::uint16_t bitCount = 32;
    // Rows are padded to whole 32-bit words; the arithmetic wraps as 32-bit signed
    // integers would.
    const auto rowBits = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bitCount) * static_cast<std::uint32_t>(width) + 31u);
    const std::int32_t stride = (rowBits >> 3) & ~3;
    const std::uint32_t absHeight =
        height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);

    format.streamFormat.size = BitmapHeaderSize;
    format.streamFormat.width = width;
    format.streamFormat.height = height;
    format.streamFormat.planes = 1;
    format.streamFormat.bitCount = bitCount;
    format.streamFormat.compression = fourcc::Tvkx;
    format.streamFormat.sizeImage = absHeight * static_cast<std::uint32_t>(stride);
    format.streamFormat.xPelsPerMeter = 0;
    format.streamFormat.yPelsPerMeter = 0;
    format.streamFormat.clrUsed = 0;
    format.streamFormat.clrImportant = 0;
    return true;
}
