// SPDX-License-Identifier: MIT
// The DOS-EPS header, read in one place: a binary header that says where a
// file's PostScript, Windows Metafile and TIFF sections lie. Every field is
// untrusted; callers check an offset against the bytes they have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The whole header: mark, then offset and length of each section and a
// checksum.
constexpr size_t kDosEpsHeaderSize = 30;
// The bytes up to and including the TIFF section's offset: all the
// plug-in reads of the header.
constexpr uint32_t kDosEpsTiffFieldEnd = 24;

inline uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Where the TIFF section starts, from the first kDosEpsTiffFieldEnd bytes;
// 0 when the header names none.
inline uint32_t DosEpsTiffOffset(const uint8_t* header) { return LittleEndian32(header + 20); }

struct DosEpsHeader {
    uint32_t postScriptOffset = 0, postScriptLength = 0;
    uint32_t metafileOffset = 0, metafileLength = 0;
    uint32_t tiffOffset = 0, tiffLength = 0;
};

// The file starts with a DOS-EPS header's mark, whole or not.
inline bool HasDosEpsMark(const uint8_t* data, size_t size) {
    static const uint8_t kMark[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    return size >= sizeof kMark && memcmp(data, kMark, sizeof kMark) == 0;
}

// True, with the fields, when the file starts with a whole DOS-EPS header.
inline bool ReadDosEpsHeader(const uint8_t* data, size_t size, DosEpsHeader* header) {
    if (size < kDosEpsHeaderSize || !HasDosEpsMark(data, size)) return false;
    header->postScriptOffset = LittleEndian32(data + 4);
    header->postScriptLength = LittleEndian32(data + 8);
    header->metafileOffset = LittleEndian32(data + 12);
    header->metafileLength = LittleEndian32(data + 16);
    header->tiffOffset = DosEpsTiffOffset(data);
    header->tiffLength = LittleEndian32(data + 24);
    return true;
}

// A file whose DOS-EPS header names a TIFF section: it is the plug-in's,
// with nothing else of it parsed.
inline bool NamesTiffSection(const uint8_t* data, size_t size) {
    DosEpsHeader header;
    return ReadDosEpsHeader(data, size, &header) && header.tiffOffset != 0;
}
