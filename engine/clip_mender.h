#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_reader.h"
#include "engine/avi_format/chunk_writer.h"
#include "engine/clip_mender_client.h"
#include "engine/repair_result.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

// The repair of one file. Analyse fills the repair state from the damaged input; Write
// turns it into the repaired file. The state is public so that the front ends' tests
// and tools can look at what the analysis found.
class CClipMender {
public:
    CClipMender() = default;
    CClipMender(const CClipMender&) = delete;
    CClipMender& operator=(const CClipMender&) = delete;

    RepairResult Analyse(std::istream& input, std::uint32_t& systemError,
                         IClipMenderClient* client);
    // Only after Analyse returned Repaired on this object and the same input.
    RepairResult Write(std::istream& input, std::ostream& output, std::uint32_t& systemError,
                       IClipMenderClient* client);

    // The repair state.
    std::unique_ptr<AVIFormat::CChunkReader> reader;
    std::unique_ptr<AVIFormat::CChunkWriter> writer;
    std::uint64_t inputSize = 0;
    std::uint64_t projectedOutputSize = 0;
    std::uint64_t movieStart = 0;
    AVIFormat::MainAviHeader mainHeader;
    std::uint32_t extendedTotalFrames = 0;
    AVIFormat::StreamHeader streamHeader;
    AVIFormat::StreamFormat streamFormat;
    std::uint32_t indexChunkLength = 0;
    std::vector<AVIFormat::IndexEntry> superIndex;
    std::vector<AVIFormat::IndexEntry> tailIndex;
    std::uint64_t dataEnd = 0;
    AVIFormat::Avi1Index avi1Index;
    AVIFormat::FourCC codec = 0;
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t timeScale = 0;
    std::uint32_t frameCount = 0;
    std::uint32_t maxFrameSize = 0;
    std::vector<char> copyBuffer;

private:
    void ResetRepairState();

    // Input analysis
    RepairResult AnalyseHeaders(IClipMenderClient* client);
    bool RebuildFormatFromFrame();

    // Movie data scan
    RepairResult ScanMovieData(IClipMenderClient* client);
    // `held`: the payload where it is in memory already, or null to read it.
    bool CollectIndexChunk(std::uint32_t payloadSize, const std::uint8_t* held,
                           std::uint32_t& entriesRead);

    // Output writer
    void RebuildHeaders();
    RepairResult WriteRiff(IClipMenderClient* client);
    RepairResult WriteSuperIndex();
    RepairResult ComputeIndexChunkLength();
    RepairResult WriteMovieData(IClipMenderClient* client);
    RepairResult WriteReservedIndex(AVIFormat::FourCC id, const AVIFormat::IndexHeader& header,
                                    const std::vector<AVIFormat::IndexEntry>& entries,
                                    std::uint32_t length);
    void CopyInput(std::uint32_t count);
    std::uint32_t CopyInKernel(std::uint32_t count);
};

// Repairs one file: opens `inputPath`, analyses it and, only when there is something to
// repair, creates `outputPath` and writes the repaired recording there. `systemError` is
// written on every path; `client` may be null.
RepairResult RepairFile(const std::filesystem::path& inputPath,
                        const std::filesystem::path& outputPath, std::uint32_t& systemError,
                        IClipMenderClient* client);
