// SPDX-License-Identifier: MIT

#include "tests/support/fixture_builder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace fixture {

namespace {

// ---- libtiff over a growable buffer ----------------------------------------

struct MemoryStream {
    // The whole file: StreamWrite extends it, and BuildTiff moves it out once the handle is
    // closed.
    Bytes data;
    // May lie past the end after a seek. A read there answers 0 bytes, and a write first fills the
    // gap with zeros.
    uint64_t position = 0;
    // Errors and warnings of this stream, a line for each, which Fail adds to its exception.
    std::string messages;
};

// Gives what is left when more is asked for: 10 bytes wanted at position 95 of 100 yield 5. The
// short count is how libtiff learns that the data has ended.
tmsize_t StreamRead(thandle_t handle, void* destination, tmsize_t count) {
    auto* stream = static_cast<MemoryStream*>(handle);
    if (count <= 0 || stream->position >= stream->data.size()) return 0;
    uint64_t copied = std::min<uint64_t>(uint64_t(count), stream->data.size() - stream->position);
    std::memcpy(destination, stream->data.data() + stream->position, size_t(copied));
    stream->position += copied;
    return tmsize_t(copied);
}

// libtiff goes back to fill in offsets it did not know before, so a write may land on existing
// bytes; the buffer grows only when the write ends past it.
tmsize_t StreamWrite(thandle_t handle, void* source, tmsize_t count) {
    auto* stream = static_cast<MemoryStream*>(handle);
    if (count <= 0) return 0;
    uint64_t end = stream->position + uint64_t(count);
    if (end > stream->data.size()) stream->data.resize(size_t(end));
    std::memcpy(stream->data.data() + stream->position, source, size_t(count));
    stream->position = end;
    return count;
}

toff_t StreamSeek(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<MemoryStream*>(handle);
    // libtiff passes negative relative offsets as wrapped unsigned values.
    int64_t base = whence == SEEK_CUR   ? int64_t(stream->position)
                   : whence == SEEK_END ? int64_t(stream->data.size())
                                        : 0;
    // The conversion brings a wrapped offset back: toff_t(-4) becomes -4, so from position 100 the
    // target is 96.
    int64_t target = base + int64_t(offset);
    // A target before the start is refused and the position stays where it was.
    if (target < 0) return toff_t(-1);
    stream->position = uint64_t(target);
    return stream->position;
}

// The MemoryStream belongs to the caller, who still needs its data after TIFFClose, so there is
// nothing to release.
int StreamClose(thandle_t) { return 0; }
toff_t StreamSize(thandle_t handle) { return static_cast<MemoryStream*>(handle)->data.size(); }
// Answering 0 says that no mapping is to be had, so libtiff goes through StreamRead.
int StreamMap(thandle_t, void**, toff_t*) { return 0; }
void StreamUnmap(thandle_t, void*, toff_t) {}

void Collect(std::string* messages, const char* prefix, const char* module, const char* format,
             va_list args) {
    // Longer messages are cut to 511 characters; vsnprintf always ends the text with a zero.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *messages += prefix;
    *messages += module ? module : "";
    *messages += ": ";
    *messages += text;
    *messages += "\n";
}

// Answering 1 keeps the message away from the process-wide handlers, which
// the plug-in under test owns.
int CollectError(TIFF*, void* messages, const char* module, const char* format, va_list args) {
    Collect(static_cast<std::string*>(messages), "", module, format, args);
    return 1;
}

int CollectWarning(TIFF*, void* messages, const char* module, const char* format, va_list args) {
    Collect(static_cast<std::string*>(messages), "warning: ", module, format, args);
    return 1;
}

// Answers null when libtiff refuses the data or the mode, with the reason left in the stream's
// messages. The handle keeps the stream's address, so the stream must not move or end before
// TIFFClose.
TIFF* OpenStream(MemoryStream* stream, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, CollectError, &stream->messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, CollectWarning, &stream->messages);
    TIFF* tiff = TIFFClientOpenExt("fixture", mode, stream, StreamRead, StreamWrite, StreamSeek,
                                   StreamClose, StreamSize, StreamMap, StreamUnmap, options);
    // libtiff has taken over the handlers by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

// ---- Writing pages ----------------------------------------------------------

[[noreturn]] void Fail(const std::string& what, const MemoryStream& stream) {
    throw std::runtime_error("BuildTiff: " + what +
                             (stream.messages.empty() ? "" : "\n" + stream.messages));
}

// TIFFSetField answers 0 for a value it refuses. Throwing at that point stops a page from being
// written without a tag that the test relies on.
void Check(int ok, const char* what, const MemoryStream& stream) {
    if (!ok) Fail(std::string("cannot set ") + what, stream);
}

// The order matters. Predictor, JPEGColorMode and the tags of moreTags belong to codecs and are
// known only after Compression is set; ExtraSamples is checked against SamplesPerPixel, and the
// length of the colour map follows from BitsPerSample.
void SetTags(TIFF* tiff, const TiffPage& page, const MemoryStream& stream) {
    Check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width), "ImageWidth", stream);
    Check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height), "ImageLength", stream);
    Check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, int(page.bitsPerSample)), "BitsPerSample",
          stream);
    Check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, int(page.samplesPerPixel)), "SamplesPerPixel",
          stream);
    Check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, int(page.compression)), "Compression", stream);
    Check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, int(page.photometric)), "Photometric", stream);
    Check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, int(page.planar)), "PlanarConfiguration",
          stream);
    if (!page.extraSamples.empty()) {
        Check(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, int(page.extraSamples.size()),
                           page.extraSamples.data()),
              "ExtraSamples", stream);
    }
    if (page.predictor) {
        Check(TIFFSetField(tiff, TIFFTAG_PREDICTOR, int(page.predictor)), "Predictor", stream);
    }
    if (page.sampleFormat) {
        Check(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, int(page.sampleFormat)), "SampleFormat",
              stream);
    }
    // An unset field leaves the tag out of the file, which is not the same test as writing its
    // default value.
    if (page.orientation) {
        Check(TIFFSetField(tiff, TIFFTAG_ORIENTATION, int(*page.orientation)), "Orientation",
              stream);
    }
    if (page.xResolution) {
        // TIFFSetField takes floating values from its variable arguments as double.
        Check(TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(*page.xResolution)), "XResolution",
              stream);
    }
    if (page.yResolution) {
        Check(TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(*page.yResolution)), "YResolution",
              stream);
    }
    if (page.resolutionUnit) {
        Check(TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, int(*page.resolutionUnit)),
              "ResolutionUnit", stream);
    }
    if (!page.colorMap.empty()) {
        size_t entries = size_t(1) << page.bitsPerSample;
        // libtiff reads 1 << bitsPerSample values from each of three bare pointers and cannot see
        // where the vector ends, so the size is checked first. A 4-bit map needs 48 values: 16
        // red, 16 green, then 16 blue.
        if (page.bitsPerSample > 16 || page.colorMap.size() != 3 * entries) {
            Fail("a colour map needs 3 << bitsPerSample values", stream);
        }
        const uint16_t* red = page.colorMap.data();
        Check(TIFFSetField(tiff, TIFFTAG_COLORMAP, red, red + entries, red + 2 * entries),
              "ColorMap", stream);
    }
    if (page.photometric == PHOTOMETRIC_YCBCR) {
        if (page.compression == COMPRESSION_JPEG) {
            // libtiff then takes RGB samples and does the conversion and subsampling itself.
            Check(TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB), "JPEGColorMode",
                  stream);
        } else {
            // Without JPEG the samples are stored as given; 1 by 1 keeps three of them for each
            // pixel, as RowBytes reckons.
            Check(TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1), "YCbCrSubsampling", stream);
        }
    }
    // Both sizes must be set for tiles; with either one zero the page is written in strips, by the
    // same test as in BuildTiff.
    if (page.tileWidth && page.tileHeight) {
        Check(TIFFSetField(tiff, TIFFTAG_TILEWIDTH, page.tileWidth), "TileWidth", stream);
        Check(TIFFSetField(tiff, TIFFTAG_TILELENGTH, page.tileHeight), "TileLength", stream);
    } else {
        // The default is worked out from the width, depth and layout set above, so it cannot be
        // asked for earlier.
        uint32_t rows = page.rowsPerStrip ? page.rowsPerStrip : TIFFDefaultStripSize(tiff, 0);
        Check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows), "RowsPerStrip", stream);
    }
    // Comes last, so that it can replace tags set above as well as add new ones.
    if (page.moreTags) page.moreTags(tiff);
}

uint32_t Planes(const TiffPage& page) {
    return page.planar == PLANARCONFIG_SEPARATE ? page.samplesPerPixel : 1;
}

// Bytes of one stored row of one plane.
size_t RowBytes(const TiffPage& page) {
    uint64_t samples = page.planar == PLANARCONFIG_SEPARATE ? 1 : page.samplesPerPixel;
    // Rounds up to whole bytes: 37 pixels of three 4-bit samples are 444 bits, or 56 bytes. Each
    // row starts on a new byte.
    return size_t((uint64_t(page.width) * samples * page.bitsPerSample + 7) / 8);
}

void WriteStrips(TIFF* tiff, const TiffPage& page, const Bytes& samples,
                 const MemoryStream& stream) {
    uint32_t rowsPerStrip = 0;
    // Asked of libtiff and not taken from the page, where 0 stands for the default that SetTags
    // chose.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A strip height above the page's is cut down to the page; the lower bound keeps it from being
    // zero.
    rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, page.height));
    uint32_t planes = Planes(page);
    // libtiff counts the strips of all planes together: 11 rows in strips of 4 over three planes
    // are 9 strips, 3 in each plane.
    uint32_t stripsPerPlane = TIFFNumberOfStrips(tiff) / planes;

    // Strip sizes come from libtiff, which knows subsampled and upsampled YCbCr.
    std::vector<tmsize_t> sizes(stripsPerPlane);
    size_t total = 0;
    for (uint32_t strip = 0; strip < stripsPerPlane; ++strip) {
        // The last strip holds what is left: for 11 rows, strip 2 gets min(4, 11 - 8) = 3.
        uint32_t rows = std::min(rowsPerStrip, page.height - strip * rowsPerStrip);
        sizes[strip] = TIFFVStripSize(tiff, rows);
        total += size_t(sizes[strip]) * planes;
    }
    // The copies below run through the samples by these sizes alone, so an exact total is what
    // keeps them inside the vector.
    if (samples.size() != total) {
        Fail("samples: " + std::to_string(samples.size()) + " bytes given, " +
                 std::to_string(total) + " expected",
             stream);
    }
    size_t offset = 0;
    Bytes strip;
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t index = 0; index < stripsPerPlane; ++index) {
            // libtiff may swap and encode in place; hand it a copy.
            strip.assign(samples.begin() + ptrdiff_t(offset),
                         samples.begin() + ptrdiff_t(offset + size_t(sizes[index])));
            offset += strip.size();
            // Strips are numbered plane after plane: with 3 in each, strip 1 of plane 2 is 2 * 3 +
            // 1 = 7.
            if (TIFFWriteEncodedStrip(tiff, plane * stripsPerPlane + index, strip.data(),
                                      tmsize_t(strip.size())) < 0) {
                Fail("cannot write strip " + std::to_string(index), stream);
            }
        }
    }
}

void WriteTiles(TIFF* tiff, const TiffPage& page, const Bytes& samples,
                const MemoryStream& stream) {
    // TIFF asks for this, and the column arithmetic below depends on it to start each tile on a
    // whole byte.
    if (page.tileWidth % 16 || page.tileHeight % 16) {
        Fail("tile sizes must be multiples of 16", stream);
    }
    size_t rowBytes = RowBytes(page);
    uint32_t planes = Planes(page);
    if (samples.size() != size_t(planes) * page.height * rowBytes) {
        Fail("samples: " + std::to_string(samples.size()) + " bytes given, " +
                 std::to_string(size_t(planes) * page.height * rowBytes) + " expected",
             stream);
    }
    uint64_t pixelBits = uint64_t(page.planar == PLANARCONFIG_SEPARATE ? 1 : page.samplesPerPixel) *
                         page.bitsPerSample;
    size_t tileRowBytes = size_t(TIFFTileRowSize(tiff));
    Bytes tile(size_t(TIFFTileSize(tiff)));
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t top = 0; top < page.height; top += page.tileHeight) {
            for (uint32_t left = 0; left < page.width; left += page.tileWidth) {
                // Cleared for each tile, so that the part past the page's right or bottom edge
                // holds zeros and not pixels of the tile before. It also wipes whatever libtiff
                // changed in the buffer while encoding.
                std::fill(tile.begin(), tile.end(), uint8_t(0));
                // Tile columns start on whole bytes: widths are multiples of 16.
                size_t column = size_t(left * pixelBits / 8);
                // At the right edge only the rest of the row is copied: with 40 bytes a row and
                // tiles of 32, the second tile takes 8.
                size_t length = std::min(tileRowBytes, rowBytes - column);
                for (uint32_t row = 0; row < page.tileHeight && top + row < page.height; ++row) {
                    // The samples hold one whole plane after another, each from its top row down.
                    size_t source = (size_t(plane) * page.height + top + row) * rowBytes + column;
                    std::memcpy(tile.data() + row * tileRowBytes, samples.data() + source, length);
                }
                if (TIFFWriteTile(tiff, tile.data(), left, top, 0, uint16_t(plane)) < 0) {
                    Fail("cannot write the tile at " + std::to_string(left) + "," +
                             std::to_string(top),
                         stream);
                }
            }
        }
    }
}

bool HostIsLittleEndian() {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Samples that libtiff swaps for the file's byte order are held in the
// machine's order; everything else is a bit stream from the high bit.
bool HeldInMachineOrder(uint16_t bits) { return bits == 16 || bits == 24 || bits == 32; }

// Expects a row that starts as zeros: the packed branch only sets bits, so writing twice to one
// place would mix both values. The 4-bit value 0xA at index 1 takes bits 4 to 7 and makes the byte
// 0x0A.
void PutSample(uint8_t* row, uint64_t index, uint16_t bits, uint32_t value) {
    if (HeldInMachineOrder(bits)) {
        uint8_t* at = row + index * (bits / 8);
        for (int byte = 0; byte < bits / 8; ++byte) {
            // On a little-endian machine byte 0 takes the lowest bits; on a big-endian one a
            // 16-bit sample starts with shift 8.
            int shift = HostIsLittleEndian() ? 8 * byte : bits - 8 - 8 * byte;
            at[byte] = uint8_t(value >> shift);
        }
        return;
    }
    uint64_t bit = index * bits;
    for (int b = bits - 1; b >= 0; --b, ++bit) {
        if (value >> b & 1) row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
    }
}

// The inverse of PutSample. The two must keep the same byte and bit order, or StoredSample would
// not return what MakeSamples wrote.
uint32_t GetSample(const uint8_t* row, uint64_t index, uint16_t bits) {
    uint32_t value = 0;
    if (HeldInMachineOrder(bits)) {
        const uint8_t* at = row + index * (bits / 8);
        for (int byte = 0; byte < bits / 8; ++byte) {
            int shift = HostIsLittleEndian() ? 8 * byte : bits - 8 - 8 * byte;
            value |= uint32_t(at[byte]) << shift;
        }
        return value;
    }
    uint64_t bit = index * bits;
    for (int b = 0; b < bits; ++b, ++bit) {
        // Takes the bits from the highest down: in 4 bits at index 1, the byte 0x5C gives 0xC.
        value = value << 1 | uint32_t(row[bit / 8] >> (7 - bit % 8) & 1);
    }
    return value;
}

// Scrambles the bits with wrapping arithmetic. Each step can be undone (the multipliers are odd),
// so different inputs give different results.
uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// ---- Raw directory access ---------------------------------------------------

class RawTiff {
public:
    explicit RawTiff(const Bytes& bytes) : bytes_(bytes) {
        // Only the length and the byte-order mark are checked. The version is not, so a section
        // changed by SetVersion can still be taken apart.
        if (bytes.size() < 8 ||
            !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) {
            throw std::runtime_error("not a TIFF section");
        }
        big_ = bytes[0] == 'M';
    }

    bool Fits(uint64_t at, uint64_t length) const { return at + length <= bytes_.size(); }

    uint16_t U16(uint64_t at) const {
        Need(at, 2);
        return big_ ? uint16_t(bytes_[at] << 8 | bytes_[at + 1])
                    : uint16_t(bytes_[at + 1] << 8 | bytes_[at]);
    }
    uint32_t U32(uint64_t at) const {
        Need(at, 4);
        uint32_t a = U16(at), b = U16(at + 2);
        // U16 has already put the bytes of each half in order; what remains is which half comes
        // first.
        return big_ ? a << 16 | b : b << 16 | a;
    }

    // Offsets of the directories along the chain, up to a loop or a bad offset.
    std::vector<uint32_t> Chain() const {
        std::vector<uint32_t> offsets;
        std::set<uint32_t> seen;
        uint32_t offset = U32(4);
        // The insertion fails for an offset met before, which is what ends a looped chain.
        while (offset != 0 && Fits(offset, 2) && seen.insert(offset).second) {
            uint64_t next = NextField(offset);
            // A directory cut off before the end of its link to the next one is not listed.
            if (!Fits(next, 4)) break;
            offsets.push_back(offset);
            offset = U32(next);
        }
        return offsets;
    }

    uint32_t Directory(int index) const {
        std::vector<uint32_t> offsets = Chain();
        // Counts only what Chain reaches, so a directory behind a broken link is refused like one
        // that does not exist.
        if (index < 0 || size_t(index) >= offsets.size()) {
            throw std::runtime_error("no directory " + std::to_string(index));
        }
        return offsets[size_t(index)];
    }

    uint64_t NextField(uint32_t directory) const {
        // A directory is a 2-byte count, 12 bytes for each entry and a 4-byte link: at offset 8
        // with 10 entries, the link lies at 8 + 2 + 120 = 130.
        return uint64_t(directory) + 2 + 12 * uint64_t(U16(directory));
    }

    IfdEntry Entry(uint64_t at) const {
        IfdEntry entry{U16(at), U16(at + 2), U32(at + 4), 0};
        bool single = entry.count == 1;
        // A single SHORT fills only the first two bytes of the 4-byte field; read as 32 bits in a
        // big-endian file, 5 would come out as 0x50000. In other cases the field is given raw,
        // which for data longer than 4 bytes is its offset.
        entry.value = single && entry.type == TIFF_SHORT ? U16(at + 8) : U32(at + 8);
        return entry;
    }

    // Position of the tag's entry in the directory, or 0.
    uint64_t Find(uint32_t directory, uint16_t tag) const {
        uint16_t count = U16(directory);
        for (uint16_t i = 0; i < count; ++i) {
            uint64_t at = uint64_t(directory) + 2 + 12 * uint64_t(i);
            if (U16(at) == tag) return at;
        }
        // No entry can lie at 0, since the count in front of the entries takes two bytes.
        return 0;
    }

    bool big() const { return big_; }

private:
    void Need(uint64_t at, uint64_t length) const {
        // U16 and U32 both pass here, so a damaged offset ends in an exception and not in a read
        // beyond the vector.
        if (!Fits(at, length)) throw std::runtime_error("TIFF read past the end of the section");
    }

    // Refers to the caller's vector, which must outlive this object. Later changes to it are seen,
    // and DirectoriesFirst relies on that while its output grows.
    const Bytes& bytes_;
    bool big_ = false;
};

void Put16(Bytes& bytes, bool big, uint64_t at, uint16_t value) {
    // at() throws for a position past the end, so a write into a truncated section does not go
    // astray.
    bytes.at(size_t(at)) = uint8_t(big ? value >> 8 : value);
    bytes.at(size_t(at + 1)) = uint8_t(big ? value : value >> 8);
}

void Put32(Bytes& bytes, bool big, uint64_t at, uint32_t value) {
    // The high half goes first in a big-endian file and second in a little-endian one; Put16 then
    // orders the bytes within each half.
    Put16(bytes, big, big ? at : at + 2, uint16_t(value >> 16));
    Put16(bytes, big, big ? at + 2 : at, uint16_t(value));
}

// Gives the tag a single value, reusing its entry or adding one. A longer value that the entry
// used to point to stays in the file, and so does the old copy of a directory that had to move;
// nothing refers to them any more.
Bytes SetScalarTag(Bytes tiff, int directory, uint16_t tag, uint16_t type, uint32_t value) {
    RawTiff raw(tiff);
    bool big = raw.big();
    uint32_t offset = raw.Directory(directory);
    uint64_t at = raw.Find(offset, tag);
    if (!at) {
        // No room for another entry in place: copy the directory, with the new
        // entry in tag order, to the end and point its referrer there.
        uint16_t count = raw.U16(offset);
        // Read before anything is changed, as the copy has to lead on to the same next directory.
        uint32_t next = raw.U32(raw.NextField(offset));
        // The first directory is referred to by the header at byte 4, a later one by the link that
        // ends the directory before it.
        uint64_t referrer = directory == 0 ? 4 : raw.NextField(raw.Directory(directory - 1));
        uint64_t entries = uint64_t(offset) + 2;
        uint16_t before = 0;
        while (before < count && raw.U16(entries + 12 * before) < tag) ++before;
        // Taken out as a separate vector, because growing the section may move its storage and
        // invalidate iterators into it.
        Bytes copy(tiff.begin() + ptrdiff_t(entries),
                   tiff.begin() + ptrdiff_t(entries + 12 * uint64_t(count)));
        // TIFF places directories at even offsets.
        if (tiff.size() % 2) tiff.push_back(0);
        uint32_t moved = uint32_t(tiff.size());
        // Count, one entry more and the link: 10 entries become 2 + 11 * 12 + 4 = 138 bytes,
        // zeroed.
        tiff.resize(tiff.size() + 2 + 12 * (size_t(count) + 1) + 4, 0);
        Put16(tiff, big, moved, uint16_t(count + 1));
        std::copy(copy.begin(), copy.begin() + 12 * before, tiff.begin() + moved + 2);
        // Leaves a gap of 12 bytes after the lower tags, which the new entry fills.
        std::copy(copy.begin() + 12 * before, copy.end(),
                  tiff.begin() + moved + 2 + 12 * (before + 1));
        at = uint64_t(moved) + 2 + 12 * uint64_t(before);
        Put16(tiff, big, at, tag);
        // The directories that follow stay reachable through the old link.
        Put32(tiff, big, uint64_t(moved) + 2 + 12 * (uint64_t(count) + 1), next);
        Put32(tiff, big, referrer, moved);
    }
    // Both ways meet here, with the position of an entry that already holds the tag's number.
    Put16(tiff, big, at + 2, type);
    Put32(tiff, big, at + 4, 1);
    if (type == TIFF_SHORT) {
        // A SHORT sits at the front of the 4-byte field in either byte order; the other half is
        // cleared of what the old entry held.
        Put16(tiff, big, at + 8, uint16_t(value));
        Put16(tiff, big, at + 10, 0);
    } else {
        Put32(tiff, big, at + 8, value);
    }
    return tiff;
}

// ---- DOS-EPS ----------------------------------------------------------------

std::string PostScriptFor(const Bytes& tiff, const EpsOptions& options) {
    // A text given in the options is used as it is. Otherwise the same input has to yield the same
    // text each time, since WrapDosEps writes it while TiffSectionStart works out an offset from
    // its length.
    if (!options.postScript.empty()) return options.postScript;
    uint32_t width = 100, height = 100;
    try {
        // FindTag throws when the section has no byte-order mark or no directory; the page then
        // keeps the size of 100 by 100.
        if (auto tag = FindTag(tiff, 0, TIFFTAG_IMAGEWIDTH)) width = tag->value;
        if (auto tag = FindTag(tiff, 0, TIFFTAG_IMAGELENGTH)) height = tag->value;
    } catch (const std::runtime_error&) {
        // A damaged section still gets a page.
    }
    std::string w = std::to_string(width), h = std::to_string(height);
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n";
    text += "%%Creator: vellum test fixture\n";
    text += "%%BoundingBox: 0 0 " + w + " " + h + "\n";
    text += "%%EndComments\n";
    text += "0.5 setgray 0 0 " + w + " " + h + " rectfill\n";
    text += "showpage\n";
    text += "%%EOF\n";
    return text;
}

// The DOS EPS header is little-endian whatever the byte order of the TIFF inside.
void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

// ---- Public: building -------------------------------------------------------

Bytes BuildTiff(const std::vector<TiffPage>& pages, ByteOrder order) {
    MemoryStream stream;
    // The letter after the w makes libtiff write that byte order on any machine.
    TIFF* tiff = OpenStream(&stream, order == ByteOrder::Little ? "wl" : "wb");
    if (!tiff) Fail("cannot open the writer", stream);
    try {
        for (const TiffPage& page : pages) {
            // Asked first, so that the exception names the codec and not a tag that failed because
            // of it.
            if (!TIFFIsCODECConfigured(page.compression)) {
                Fail("compression " + std::to_string(page.compression) + " not configured", stream);
            }
            SetTags(tiff, page, stream);
            Bytes generated;
            // An empty vector asks for generated samples. Their size comes from RowBytes, so a
            // layout whose strips libtiff sizes otherwise is refused in WriteStrips.
            if (page.samples.empty()) generated = MakeSamples(page, page.seed);
            const Bytes& samples = page.samples.empty() ? generated : page.samples;
            if (page.tileWidth && page.tileHeight) {
                WriteTiles(tiff, page, samples, stream);
            } else {
                WriteStrips(tiff, page, samples, stream);
            }
            // Ends this page; the tags set for it do not carry over to the next.
            if (!TIFFWriteDirectory(tiff)) Fail("cannot write the directory", stream);
        }
    } catch (...) {
        // Closed before the exception leaves, because the stream ends with this function and
        // closing may still write to it.
        TIFFClose(tiff);
        throw;
    }
    // Closing writes what libtiff still holds back, so the bytes are taken only afterwards.
    TIFFClose(tiff);
    Bytes bytes = std::move(stream.data);
    for (size_t i = 0; i < pages.size(); ++i) {
        // libtiff keeps one flag for the two resolutions and writes both tags when either is set.
        // The one that the page did not ask for is taken out again; pages and directories have the
        // same order, so i serves for both.
        if (pages[i].xResolution && !pages[i].yResolution) {
            bytes = RemoveTag(std::move(bytes), int(i), TIFFTAG_YRESOLUTION);
        } else if (pages[i].yResolution && !pages[i].xResolution) {
            bytes = RemoveTag(std::move(bytes), int(i), TIFFTAG_XRESOLUTION);
        }
    }
    return bytes;
}

// TIFFIsCODECConfigured also says yes to codecs that can only read, so those are turned down by
// name before it is asked.
bool CanEncode(uint16_t compression) {
    switch (compression) {
        // Codecs libtiff only decodes.
        case COMPRESSION_OJPEG:
        case COMPRESSION_NEXT:
        case COMPRESSION_THUNDERSCAN:
        case COMPRESSION_IT8CTPAD:
        case COMPRESSION_IT8LW:
        case COMPRESSION_IT8MP:
        case COMPRESSION_IT8BL:
        case COMPRESSION_DCS:
            return false;
        default:
            return TIFFIsCODECConfigured(compression) != 0;
    }
}

// Depends on nothing but its arguments, so the value of a pixel can be worked out again without
// the page. Mixing after each coordinate keeps x and y from being interchangeable.
uint32_t SampleValue(uint32_t x, uint32_t y, uint32_t sample, uint16_t bitsPerSample,
                     uint32_t seed) {
    uint32_t h = Mix(Mix(Mix(Mix(seed) ^ x) ^ (y * 0x9E3779B9u)) ^ (sample * 0x85EBCA6Bu));
    // A shift by 32 is undefined for a 32-bit value, so that depth takes the whole hash; for 4
    // bits the mask is 15.
    return bitsPerSample >= 32 ? h : h & ((uint32_t(1) << bitsPerSample) - 1);
}

// Lays the samples out as WriteStrips and WriteTiles take them: plane after plane, row after row
// from the top, each row padded to a whole byte.
Bytes MakeSamples(const TiffPage& page, uint32_t seed) {
    if (page.bitsPerSample == 0 || page.bitsPerSample > 32) {
        throw std::runtime_error("MakeSamples: bits per sample must be 1 to 32");
    }
    bool separate = page.planar == PLANARCONFIG_SEPARATE;
    bool floats = page.sampleFormat == SAMPLEFORMAT_IEEEFP && page.bitsPerSample == 32;
    size_t rowBytes = RowBytes(page);
    uint32_t planes = Planes(page);
    uint32_t perRow = separate ? 1 : page.samplesPerPixel;
    // The zeros are needed, since PutSample only sets bits in packed rows; they also keep the
    // padding bits at 0.
    Bytes samples(size_t(planes) * page.height * rowBytes, 0);
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < page.height; ++y) {
            uint8_t* row = samples.data() + (size_t(plane) * page.height + y) * rowBytes;
            for (uint32_t x = 0; x < page.width; ++x) {
                for (uint32_t s = 0; s < perRow; ++s) {
                    // In separate planes the plane's number is the sample's, so a page holds the
                    // same values in either arrangement.
                    uint32_t sample = separate ? plane : s;
                    uint64_t index = uint64_t(x) * perRow + s;
                    if (floats) {
                        // 24 bits fit a float exactly, so dividing by 2 to the power 24 gives
                        // values from 0 up to just below 1, with no infinities or NaNs among them
                        // as raw 32-bit patterns would have.
                        float value = float(SampleValue(x, y, sample, 24, seed)) / 16777216.0f;
                        uint32_t bits;
                        std::memcpy(&bits, &value, 4);
                        PutSample(row, index, 32, bits);
                    } else {
                        PutSample(row, index, page.bitsPerSample,
                                  SampleValue(x, y, sample, page.bitsPerSample, seed));
                    }
                }
            }
        }
    }
    return samples;
}

// The fields not given here keep the defaults of TiffPage.
Bytes MakeSamples(uint32_t width, uint32_t height, uint16_t bitsPerSample, uint16_t samplesPerPixel,
                  uint32_t seed) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = bitsPerSample;
    page.samplesPerPixel = samplesPerPixel;
    return MakeSamples(page, seed);
}

uint32_t StoredSample(const Bytes& samples, const TiffPage& page, uint32_t x, uint32_t y,
                      uint32_t sample) {
    bool separate = page.planar == PLANARCONFIG_SEPARATE;
    size_t rowBytes = RowBytes(page);
    // In separate planes, sample 2 of an 11-row page starts 22 rows into the buffer.
    size_t row = ((separate ? size_t(sample) * page.height : 0) + y) * rowBytes;
    // This covers the row only; x has to be below the width and, in contiguous samples, the sample
    // below samplesPerPixel.
    if (row + rowBytes > samples.size()) throw std::runtime_error("StoredSample: out of range");
    uint64_t index = separate ? x : uint64_t(x) * page.samplesPerPixel + sample;
    return GetSample(samples.data() + row, index, page.bitsPerSample);
}

std::vector<uint16_t> MakeColorMap(uint16_t bitsPerSample, uint32_t seed) {
    if (bitsPerSample == 0 || bitsPerSample > 16) {
        throw std::runtime_error("MakeColorMap: bits per sample must be 1 to 16");
    }
    size_t entries = size_t(1) << bitsPerSample;
    std::vector<uint16_t> map(3 * entries);
    // Blue rises with the index, high byte included, so entries stay
    // distinct also when reduced to 8 bits (up to 256 entries).
    uint32_t step = uint32_t(0x10000 / entries);
    for (size_t i = 0; i < entries; ++i) {
        uint32_t h = Mix(seed * 0x9E3779B9u ^ uint32_t(i));
        // Red, green and blue each take a run of their own, in the order that the ColorMap tag
        // wants.
        map[i] = uint16_t(h);
        map[entries + i] = uint16_t(h >> 16);
        // With 256 entries the step is 256, so the high byte is the index itself and the remainder
        // fills only the low byte. With 65536 entries the step is 1 and the remainder adds
        // nothing.
        map[2 * entries + i] = uint16_t(i * step + (Mix(h) % step));
    }
    return map;
}

// ---- Public: reading --------------------------------------------------------

struct MemoryTiff::Stream : MemoryStream {};

// The stream is allocated apart, so that the address libtiff keeps is not tied to this object's
// own. A failed open leaves tiff_ null, and errors() tells why.
MemoryTiff::MemoryTiff(Bytes tiff, const char* mode) : stream_(new Stream) {
    stream_->data = std::move(tiff);
    tiff_ = OpenStream(stream_.get(), mode);
}

MemoryTiff::~MemoryTiff() {
    // Done in the body, before the members go, as closing still uses the stream.
    if (tiff_) TIFFClose(tiff_);
}

const std::string& MemoryTiff::errors() const { return stream_->messages; }

RgbaImage ReadRgba(const Bytes& tiff, int directory) {
    RgbaImage image;
    MemoryTiff reader(tiff);
    // A section that cannot be opened, or a directory that is not there, gives the image back as
    // constructed, without an exception.
    if (!reader || !TIFFSetDirectory(reader.get(), tdir_t(directory))) return image;
    TIFFGetField(reader.get(), TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(reader.get(), TIFFTAG_IMAGELENGTH, &image.height);
    // At most 67108864 pixels, or 256 MiB of them, so that a damaged size tag does not lead to a
    // huge allocation.
    if (uint64_t(image.width) * image.height > (uint64_t(1) << 26)) return image;
    image.pixels.assign(size_t(image.width) * image.height, 0);
    // Row 0 is the top of the picture. The closing 0 asks libtiff to carry on past errors in the
    // data where it can.
    image.ok = TIFFReadRGBAImageOriented(reader.get(), image.width, image.height,
                                         image.pixels.data(), ORIENTATION_TOPLEFT, 0) != 0;
    return image;
}

std::vector<uint32_t> DirectoryOffsets(const Bytes& tiff) { return RawTiff(tiff).Chain(); }

std::vector<IfdEntry> ReadDirectory(const Bytes& tiff, int directory) {
    RawTiff raw(tiff);
    uint32_t offset = raw.Directory(directory);
    std::vector<IfdEntry> entries;
    for (uint16_t i = 0, count = raw.U16(offset); i < count; ++i) {
        entries.push_back(raw.Entry(uint64_t(offset) + 2 + 12 * uint64_t(i)));
    }
    return entries;
}

// An absent tag gives nullopt, but an absent directory throws, by way of ReadDirectory. If a tag
// occurs twice, the first entry counts.
std::optional<IfdEntry> FindTag(const Bytes& tiff, int directory, uint16_t tag) {
    for (const IfdEntry& entry : ReadDirectory(tiff, directory)) {
        if (entry.tag == tag) return entry;
    }
    return std::nullopt;
}

// ---- Public: damage ---------------------------------------------------------

Bytes RemoveTag(Bytes tiff, int directory, uint16_t tag) {
    RawTiff raw(tiff);
    uint32_t offset = raw.Directory(directory);
    uint64_t at = raw.Find(offset, tag);
    if (!at) throw std::runtime_error("RemoveTag: tag " + std::to_string(tag) + " is absent");
    uint16_t count = raw.U16(offset);
    uint64_t end = raw.NextField(offset) + 4;  // entries and the next-IFD field
    // Moves the later entries and the link down by 12 bytes, since the link must directly follow
    // the last entry. Copying forwards works although the ranges overlap, as the target lies
    // before the source.
    std::copy(tiff.begin() + ptrdiff_t(at + 12), tiff.begin() + ptrdiff_t(end),
              tiff.begin() + ptrdiff_t(at));
    // The 12 bytes left over at the old end are cleared; the file keeps its length, so no other
    // offset changes.
    std::fill(tiff.begin() + ptrdiff_t(end - 12), tiff.begin() + ptrdiff_t(end), uint8_t(0));
    Put16(tiff, raw.big(), offset, uint16_t(count - 1));
    return tiff;
}

Bytes SetShortTag(Bytes tiff, int directory, uint16_t tag, uint16_t value) {
    return SetScalarTag(std::move(tiff), directory, tag, TIFF_SHORT, value);
}

Bytes SetLongTag(Bytes tiff, int directory, uint16_t tag, uint32_t value) {
    return SetScalarTag(std::move(tiff), directory, tag, TIFF_LONG, value);
}

// The offset is stored unchecked, so it may point backwards, past the end or, as 0, end the chain.
Bytes SetNextDirectory(Bytes tiff, int directory, uint32_t offset) {
    RawTiff raw(tiff);
    uint64_t at = raw.NextField(raw.Directory(directory));
    Put32(tiff, raw.big(), at, offset);
    return tiff;
}

Bytes LoopDirectories(Bytes tiff) {
    std::vector<uint32_t> offsets = DirectoryOffsets(tiff);
    if (offsets.empty()) throw std::runtime_error("LoopDirectories: no directory");
    // With a single directory, it is linked to itself.
    return SetNextDirectory(std::move(tiff), int(offsets.size() - 1), offsets.front());
}

Bytes SetVersion(Bytes tiff, uint16_t version) {
    // Bytes 2 and 3 of the header, written in the file's own byte order; a classic TIFF has 42
    // there.
    Put16(tiff, RawTiff(tiff).big(), 2, version);
    return tiff;
}

Bytes Truncate(Bytes tiff, size_t size) {
    // A size at or above the present one changes nothing, so the section is never padded.
    if (size < tiff.size()) tiff.resize(size);
    return tiff;
}

// Lays the file out afresh in three passes: the directories with their outlying values, then the
// links between them, then the strips or tiles. Offsets to pixels still point into the old file
// until the last pass replaces them. Damage is not repaired: directories are taken as far as the
// chain leads.
Bytes DirectoriesFirst(const Bytes& tiff) {
    const RawTiff raw(tiff);
    const bool big = raw.big();
    auto typeSize = [](uint16_t type) -> uint64_t {
        switch (type) {
            case TIFF_SHORT:
            case TIFF_SSHORT:
                return 2;
            case TIFF_LONG:
            case TIFF_SLONG:
            case TIFF_FLOAT:
            case TIFF_IFD:
                return 4;
            case TIFF_RATIONAL:
            case TIFF_SRATIONAL:
            case TIFF_DOUBLE:
                return 8;
            // Bytes, text and types not listed count one byte a value.
            default:
                return 1;
        }
    };
    Bytes out(tiff.begin(), tiff.begin() + 8);
    auto append = [&out](const uint8_t* from, uint64_t length) {
        // Padding to an even offset comes before the position is taken, so the position returned
        // is where the data really starts.
        if (out.size() % 2) out.push_back(0);
        const uint64_t at = out.size();
        out.insert(out.end(), from, from + length);
        return uint32_t(at);
    };
    std::vector<uint32_t> moved;
    for (uint32_t directory : raw.Chain()) {
        // From the count to the end of the link: with 10 entries, 2 + 120 + 4 = 126 bytes.
        const uint64_t length = raw.NextField(directory) + 4 - directory;
        const uint32_t at = append(tiff.data() + directory, length);
        moved.push_back(at);
        for (uint16_t i = 0; i < raw.U16(directory); ++i) {
            const IfdEntry entry = raw.Entry(uint64_t(directory) + 2 + 12 * uint64_t(i));
            const uint64_t bytes = typeSize(entry.type) * entry.count;
            // Up to 4 bytes lie in the entry itself and were copied along with it: two SHORTs
            // stay, three have to be moved.
            if (bytes <= 4) continue;
            const uint32_t value = append(tiff.data() + entry.value, bytes);
            // The value field is the last 4 bytes of the 12-byte entry; it now holds the offset in
            // the new file.
            Put32(out, big, uint64_t(at) + 2 + 12 * uint64_t(i) + 8, value);
        }
    }
    Put32(out, big, 4, moved.empty() ? 0 : moved[0]);
    // Reads the new file while it grows. The directories are all in place by now, and what follows
    // is only added behind them.
    const RawTiff laid(out);
    for (size_t d = 0; d < moved.size(); ++d) {
        // The old links were copied with the directories and still hold old offsets, so each one
        // is rewritten; the last becomes 0.
        Put32(out, big, laid.NextField(moved[d]), d + 1 < moved.size() ? moved[d + 1] : 0);
    }
    // Where the i-th value of an entry lies, in the entry itself or beyond.
    auto element = [&](uint64_t entryAt, uint32_t i) {
        const IfdEntry entry = laid.Entry(entryAt);
        const uint64_t size = typeSize(entry.type);
        // Three SHORTs moved to offset 200 have their third value at 200 + 2 * 2 = 204, while a
        // single LONG is found 8 bytes into its entry.
        return (size * entry.count <= 4 ? entryAt + 8 : entry.value) + size * i;
    };
    auto read = [&](uint64_t entryAt, uint32_t i) {
        const uint64_t at = element(entryAt, i);
        // Offsets and byte counts may be stored as SHORT or LONG; both come out as 32 bits.
        return laid.Entry(entryAt).type == TIFF_SHORT ? uint32_t(laid.U16(at)) : laid.U32(at);
    };
    const uint16_t pieces[2][2] = {{TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS},
                                   {TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS}};
    for (uint32_t directory : moved) {
        for (const auto& tags : pieces) {
            const uint64_t offsetsAt = laid.Find(directory, tags[0]);
            const uint64_t countsAt = laid.Find(directory, tags[1]);
            // A page has strips or tiles, so one of the two pairs is normally missing.
            if (!offsetsAt || !countsAt) continue;
            const uint32_t count =
                std::min(laid.Entry(offsetsAt).count, laid.Entry(countsAt).count);
            for (uint32_t i = 0; i < count; ++i) {
                // Has to read the old offset before the write below puts the new one in the same
                // place.
                const uint32_t to = append(tiff.data() + read(offsetsAt, i), read(countsAt, i));
                if (laid.Entry(offsetsAt).type == TIFF_SHORT) {
                    Put16(out, big, element(offsetsAt, i), uint16_t(to));
                } else {
                    Put32(out, big, element(offsetsAt, i), to);
                }
            }
        }
    }
    return out;
}

// ---- Public: DOS-EPS --------------------------------------------------------

Bytes WrapDosEps(const Bytes& tiff, const EpsOptions& options) {
    std::string postScript = PostScriptFor(tiff, options);
    uint32_t tiffStart = TiffSectionStart(tiff, options);
    // The two sections follow the header with no gap: behind a TIFF of 1000 bytes, the PostScript
    // starts at kEpsHeaderSize + 1000.
    uint32_t postScriptStart =
        uint32_t(options.tiffFirst ? kEpsHeaderSize + tiff.size() : kEpsHeaderSize);

    Bytes eps(kEpsHeaderSize, 0);
    std::copy(options.mark.begin(), options.mark.end(), eps.begin());
    // The overrides change only what the header says. The sections stay where they are, which lets
    // a test describe them wrongly on purpose.
    PutLe32(eps, 4, options.postScriptOffset.value_or(postScriptStart));
    PutLe32(eps, 8, options.postScriptLength.value_or(uint32_t(postScript.size())));
    PutLe32(eps, 12, options.metafileOffset);
    PutLe32(eps, 16, options.metafileLength);
    PutLe32(eps, 20, options.tiffOffset.value_or(tiffStart));
    PutLe32(eps, 24, options.tiffLength.value_or(uint32_t(tiff.size())));
    // Written low byte first, just as given in the options; it is not computed from the header.
    eps[28] = uint8_t(options.checksum);
    eps[29] = uint8_t(options.checksum >> 8);
    if (options.tiffFirst) {
        eps.insert(eps.end(), tiff.begin(), tiff.end());
        eps.insert(eps.end(), postScript.begin(), postScript.end());
    } else {
        eps.insert(eps.end(), postScript.begin(), postScript.end());
        eps.insert(eps.end(), tiff.begin(), tiff.end());
    }
    // Extra bytes behind both sections, which the lengths worked out above do not include.
    eps.insert(eps.end(), options.trailing.begin(), options.trailing.end());
    return eps;
}

Bytes BuildEps(const std::vector<TiffPage>& pages, ByteOrder order, const EpsOptions& options) {
    return WrapDosEps(BuildTiff(pages, order), options);
}

uint32_t EpsHeaderField(const Bytes& eps, size_t offset) {
    if (offset + 4 > eps.size()) throw std::runtime_error("EpsHeaderField: past the end");
    uint32_t value = 0;
    // Goes from the last byte to the first, as the field is little-endian: 20 00 00 00 in
    // hexadecimal gives 32.
    for (int i = 3; i >= 0; --i) value = value << 8 | eps[offset + size_t(i)];
    return value;
}

// Tells where WrapDosEps really puts the TIFF. It does not look at options.tiffOffset, so it holds
// even when the header is made to say something else.
uint32_t TiffSectionStart(const Bytes& tiff, const EpsOptions& options) {
    return uint32_t(options.tiffFirst ? kEpsHeaderSize
                                      : kEpsHeaderSize + PostScriptFor(tiff, options).size());
}

}  // namespace fixture
