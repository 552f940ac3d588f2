// SPDX-License-Identifier: MIT
// Previews: a TIFF preview's directories walked from the raw bytes.
#include "host/previews/tiff_tags.h"

#include "core/dos_eps.h"

namespace {

// Far more directories than any preview has; a chain beyond it is a loop.
constexpr int32_t kMostDirectories = 65536;

// Integers of the TIFF data in its own byte order, none read past its end.
class Reader {
public:
    // The bytes are borrowed, not copied, and must outlive the Reader.
    Reader(const uint8_t* data, size_t size, bool big) : data_(data), size_(size), big_(big) {}
    // Compares by subtraction because `at + count` could wrap with a 64-bit offset taken from the
    // file.
    bool Has(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
    // Checks nothing itself: the range must already be known to lie inside the data, by Has or by
    // a size test. The bytes 00 2A give 42 when `big_` is set and 10752 when it is not.
    uint64_t Get(uint64_t at, int bytes) const {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint64_t byte = data_[at + uint64_t(i)];
            value |= big_ ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
        }
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool big_;
};

}  // namespace

TiffSection FindTiffSection(const uint8_t* data, size_t size) {
    TiffSection section;
    DosEpsHeader header;
    if (!ReadDosEpsHeader(data, size, &header)) return section;
    section.offset = header.tiffOffset;
    section.length = header.tiffLength;
    section.present = section.offset != 0;
    return section;
}

bool ReadTiffPageTags(const uint8_t* tiff, size_t size, int32_t page, TiffPageTags* tags) {
    // Eight bytes cover the byte-order mark, the version and a classic file's first offset, so
    // those reads need no Has.
    if (size < 8 || page < 0 || page >= kMostDirectories) return false;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return false;
    const Reader in(tiff, size, big);
    const uint64_t version = in.Get(2, 2);
    if (version != 42 && version != 43) return false;
    const bool bigTiff = version == 43;
    // Sizes of a count, an entry and an offset in the two layouts.
    const int countBytes = bigTiff ? 8 : 2, offsetBytes = bigTiff ? 8 : 4;
    const uint64_t entryBytes = bigTiff ? 20 : 12;
    // BigTIFF keeps its first offset in bytes 8 to 15, beyond the eight checked above.
    if (bigTiff && !in.Has(8, 8)) return false;
    uint64_t directory = bigTiff ? in.Get(8, 8) : in.Get(4, 4);
    // Each directory ends with the offset of the next, and 0 ends the chain. A chain that loops
    // still stops, since `page` is below kMostDirectories and k counts up to it.
    for (int32_t k = 0;; ++k) {
        if (directory == 0 || !in.Has(directory, uint64_t(countBytes))) return false;
        const uint64_t entries = in.Get(directory, countBytes);
        const uint64_t first = directory + uint64_t(countBytes);
        // Dividing keeps a huge count from overflowing the multiplication below. In a classic
        // file, 100 bytes after the count allow 8 entries of 12; they take 96 and leave exactly
        // the 4 the next offset needs.
        if (entries > (size - first) / entryBytes ||
            !in.Has(first + entries * entryBytes, uint64_t(offsetBytes)))
            return false;
        if (k == page) {
            *tags = TiffPageTags();
            // Tags the directory lacks keep their defaults; if one appears twice, the later entry
            // wins.
            for (uint64_t e = 0; e < entries; ++e) {
                const uint64_t at = first + e * entryBytes;
                const uint64_t tag = in.Get(at, 2), type = in.Get(at + 2, 2);
                // SHORT or LONG, the first value held in the entry itself.
                const uint64_t valueAt = at + (bigTiff ? 12 : 8);
                uint32_t value;
                if (type == 3) {
                    value = uint32_t(in.Get(valueAt, 2));
                } else if (type == 4) {
                    value = uint32_t(in.Get(valueAt, 4));
                } else {
                    continue;
                }
                if (tag == 259) tags->compression = value;
                if (tag == 262) tags->photometric = value;
                if (tag == 332) tags->inkSet = value;
                if (tag == 339) tags->sampleFormat = value;
            }
            return true;
        }
        directory = in.Get(first + entries * entryBytes, offsetBytes);
    }
}

const char* ColourModelName(const TiffPageTags& tags) {
    switch (tags.photometric) {
        case 0:
            return "WhiteIsZero";
        case 1:
            return "BlackIsZero";
        case 2:
            return "RGB";
        case 3:
            return "Palette";
        case 4:
            return "TransparencyMask";
        case 5:
            // `inkSet` defaults to 1, so separated data without that tag is named CMYK.
            return tags.inkSet == 1 ? "CMYK" : "Separated";
        case 6:
            return "YCbCr";
        case 8:
            return "CIELab";
        case 9:
            return "ICCLab";
        case 10:
            return "ITULab";
        case 32844:
            return "LogL";
        case 32845:
            return "LogLuv";
        // The default of TiffPageTags, so a missing tag gives null while a number not listed here
        // gives "unknown".
        case UINT32_MAX:
            return nullptr;
        default:
            return "unknown";
    }
}

const char* RefusedCompressionName(uint32_t compression) {
    switch (compression) {
        case 6:
            return "old-style JPEG";
        case 34887:
            return "LERC";
        case 34925:
            return "LZMA";
        case 50000:
            return "Zstandard";
        case 50001:
            return "WebP";
        case 50002:
            return "JPEG XL";
        default:
            return nullptr;
    }
}
