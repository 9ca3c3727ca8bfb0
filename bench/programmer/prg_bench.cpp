// Costs of the programmer's encoding and the image reader on the host side of
// an upgrade, next to the time the bytes take on the wire.

#include <benchmark/benchmark.h>

#include <vector>

#include "firmware.h"
#include "hw_table.h"
#include "image.h"
#include "prg.h"
#include "prg_codec.h"

namespace {

// Encoding one 8192-byte block into its 1171 wire groups.
void BM_EncodeTransferBlock(benchmark::State &state)
{
    std::vector<std::uint8_t> data(8192);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 31);
    std::uint8_t sink = 0;
    for (auto _ : state) {
        for (std::uint32_t g = 0; g < prg::DataWireSize(8192) / 8; ++g) {
            auto wire = prg::EncodeDataGroup(data.data(), 8192, g);
            sink ^= wire[g & 7];
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 8192);
}
BENCHMARK(BM_EncodeTransferBlock);

void BM_ChecksumLargeSector(benchmark::State &state)
{
    std::vector<std::uint8_t> data(65536, 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(Prg_Checksum(data.data(), 65536));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_ChecksumLargeSector);

// Copying the built-in image's bytes of its 64 KiB sector.
void BM_CopyImageSector(benchmark::State &state)
{
    const FirmwareImage *image = Firmware_BuiltIn();
    std::vector<std::uint8_t> buffer(65536);
    for (auto _ : state) {
        std::fill(buffer.begin(), buffer.end(), 0xFF);
        benchmark::DoNotOptimize(Img_CopyRange(image, 0x010000, 65536, buffer.data()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_CopyImageSector);

// Reading the version string walks the image once per character.
void BM_GetVersion(benchmark::State &state)
{
    const LbtHwEntry *entry = Hw_FindEntry(4000);
    Img_SetVersionSource(&entry->versionLocations, entry->pointersLittleEndian);
    char text[40];
    for (auto _ : state) benchmark::DoNotOptimize(Img_GetVersion(Firmware_BuiltIn(), text, 40));
}
BENCHMARK(BM_GetVersion);

}  // namespace

BENCHMARK_MAIN();
