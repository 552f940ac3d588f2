// SPDX-License-Identifier: MIT
// Test files made in memory: TIFF sections written by libtiff's own writer,
// byte-level damage that the writer would refuse to produce, and the DOS-EPS
// wrapper around a TIFF section. Nothing here touches the file system or the
// library's process-wide handlers.
#pragma once

#include <tiffio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

enum class ByteOrder { Little, Big };

// One directory (page) of a TIFF section. Optional tags are written only
// when set.
struct TiffPage {
    uint32_t width = 16;
    uint32_t height = 12;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;        // extra samples included
    std::vector<uint16_t> extraSamples;  // EXTRASAMPLE_* of the last samples
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = 0;     // 0: no Predictor tag
    uint16_t sampleFormat = 0;  // 0: no SampleFormat tag
    uint16_t planar = PLANARCONFIG_CONTIG;
    std::optional<uint16_t> orientation;
    // A resolution given alone is written alone: the other tag is removed
    // from the directory afterwards, since libtiff writes them as a pair.
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    std::optional<uint16_t> resolutionUnit;
    // 3 << bitsPerSample values: every red entry, then green, then blue.
    std::vector<uint16_t> colorMap;
    // Both non-zero: a tiled page (multiples of 16); otherwise strips.
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t rowsPerStrip = 0;  // 0: libtiff's default
    // The stored samples as libtiff's writer takes them: row after row in the
    // file's layout (for planar configuration 2, every row of sample 0, then
    // of sample 1, ...), rows padded to whole bytes, samples below 8 bits and
    // 12-bit samples packed from the high bit, 16-, 24- and 32-bit samples in
    // the machine's byte order (libtiff swaps them for a file of the other
    // order). Empty: MakeSamples(*this, seed). Raw YCbCr pages are written
    // with YCbCrSubsampling 1,1, so their samples are laid out like RGB;
    // JPEG-compressed YCbCr pages take RGB samples (JPEGCOLORMODE_RGB).
    Bytes samples;
    uint32_t seed = 1;
    // Runs after the builder's own tags, before the pixel data.
    std::function<void(TIFF*)> moreTags;
};

// A TIFF section holding the pages in order. Throws std::runtime_error with
// libtiff's messages when the writer refuses.
Bytes BuildTiff(const std::vector<TiffPage>& pages, ByteOrder order = ByteOrder::Little);

// True when this libtiff both has the codec and can encode with it; tests
// of other compressions skip when false.
bool CanEncode(uint16_t compression);

// Deterministic test pictures. The value differs between neighbours in
// both directions and between samples, so a flipped, mirrored or
// transposed picture never equals the original.
uint32_t SampleValue(uint32_t x, uint32_t y, uint32_t sample, uint16_t bitsPerSample,
                     uint32_t seed);
// Stored samples for the page's width, height, bits, samples and planar
// configuration (layout as for TiffPage::samples). 32-bit samples of a
// SAMPLEFORMAT_IEEEFP page are floats in [0, 1).
Bytes MakeSamples(const TiffPage& page, uint32_t seed);
Bytes MakeSamples(uint32_t width, uint32_t height, uint16_t bitsPerSample, uint16_t samplesPerPixel,
                  uint32_t seed);
// The value of one sample in samples laid out as for TiffPage::samples.
uint32_t StoredSample(const Bytes& samples, const TiffPage& page, uint32_t x, uint32_t y,
                      uint32_t sample);
// A colour map for the bit depth, 3 << bitsPerSample values, distinct entries.
std::vector<uint16_t> MakeColorMap(uint16_t bitsPerSample, uint32_t seed);

// Reading a TIFF section back with libtiff, from memory. Messages of the
// library are collected in errors() instead of going to its global handlers.
class MemoryTiff {
public:
    explicit MemoryTiff(Bytes tiff, const char* mode = "r");
    ~MemoryTiff();
    MemoryTiff(const MemoryTiff&) = delete;
    MemoryTiff& operator=(const MemoryTiff&) = delete;

    TIFF* get() const { return tiff_; }
    explicit operator bool() const { return tiff_ != nullptr; }
    const std::string& errors() const;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    TIFF* tiff_ = nullptr;
};

// libtiff's RGBA reading of one directory, top row first; the pixel oracle.
struct RgbaImage {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // TIFFGetR/G/B/A order
};
RgbaImage ReadRgba(const Bytes& tiff, int directory = 0);

// The raw directory structure of a classic TIFF section, either byte order.
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // SHORT or LONG with count 1: the value; otherwise the offset field
};
// Offsets of the directories along the chain, stopping at a loop or a bad offset.
std::vector<uint32_t> DirectoryOffsets(const Bytes& tiff);
std::vector<IfdEntry> ReadDirectory(const Bytes& tiff, int directory);
std::optional<IfdEntry> FindTag(const Bytes& tiff, int directory, uint16_t tag);

// Damage that libtiff's writer refuses. Each takes a section and answers the
// changed copy; `directory` counts from 0 along the chain.
// Drops the tag's entry from the directory, which shrinks by one entry.
Bytes RemoveTag(Bytes tiff, int directory, uint16_t tag);
// Makes the tag one SHORT of any value, adding the entry (and moving the
// directory to the end of the section) when the tag is absent.
Bytes SetShortTag(Bytes tiff, int directory, uint16_t tag, uint16_t value);
// The same with one LONG, e.g. a width or an offset out of range.
Bytes SetLongTag(Bytes tiff, int directory, uint16_t tag, uint32_t value);
// Points the directory's next-IFD field anywhere, e.g. past the section.
Bytes SetNextDirectory(Bytes tiff, int directory, uint32_t offset);
// Points the last directory's next-IFD field back at the first one.
Bytes LoopDirectories(Bytes tiff);
// Replaces the version number 42 at bytes 2-3 (43 is BigTIFF's).
Bytes SetVersion(Bytes tiff, uint16_t version);
// Keeps only the first `size` bytes.
Bytes Truncate(Bytes tiff, size_t size);

// The same pages laid out as a file read front to back wants them: the
// header, every directory with its values, then the strips or tiles of each
// directory in turn (libtiff's writer puts each directory after its pixels).
Bytes DirectoriesFirst(const Bytes& tiff);

// The DOS-EPS wrapper. Every header field can be set to anything; unset
// fields get their true values.
struct EpsOptions {
    bool tiffFirst = false;  // the TIFF section before the PostScript section
    // Empty: a minimal EPSF-3.0 page whose bounding box is the first page's size.
    std::string postScript;
    std::array<uint8_t, 4> mark = {0xC5, 0xD0, 0xD3, 0xC6};
    std::optional<uint32_t> postScriptOffset;
    std::optional<uint32_t> postScriptLength;
    uint32_t metafileOffset = 0;
    uint32_t metafileLength = 0;
    std::optional<uint32_t> tiffOffset;  // the field at byte 20
    std::optional<uint32_t> tiffLength;
    uint16_t checksum = 0xFFFF;
    Bytes trailing;  // appended at the end of the file
};
constexpr size_t kEpsHeaderSize = 30;

Bytes WrapDosEps(const Bytes& tiff, const EpsOptions& options = {});
Bytes BuildEps(const std::vector<TiffPage>& pages, ByteOrder order = ByteOrder::Little,
               const EpsOptions& options = {});
// The little-endian 32-bit header field at `offset` (20: the TIFF offset).
uint32_t EpsHeaderField(const Bytes& eps, size_t offset);
// Where WrapDosEps puts the section, whatever the header's field says.
uint32_t TiffSectionStart(const Bytes& tiff, const EpsOptions& options = {});

}  // namespace fixture
