// SPDX-License-Identifier: MIT
// Previews: a failure told in words from the file's bytes.
#include "host/previews/failure_words.h"

#include <cstring>

#include "core/dos_eps.h"
#include "core/preview_reader.h"
#include "host/files/file_kind.h"
#include "host/previews/tiff_tags.h"
#include "vellum/qxr.h"

namespace {

// Turns a failed open or a failed page into one phrase by testing the file's bytes, with the
// result code as a fallback. For an open, FailureWords rules out an empty file, a short DOS-EPS
// header, content of another kind and a TIFF section past the end, in that order, before TiffWords
// looks into the section itself. A page failure skips those checks: it goes to TiffWords when the
// section starts inside the file, and otherwise to PageWords, which has only the code.
bool StartsWith(const uint8_t* data, size_t size, const char* prefix) {
    const size_t n = strlen(prefix);
    return size >= n && memcmp(data, prefix, n) == 0;
}

// PostScript starts with "%!", after a Ctrl-D or a byte-order mark some
// writers put first.
bool IsPostScript(const uint8_t* data, size_t size) {
    // A mark is skipped only once StartsWith has matched it, so size is at least skip and the
    // subtraction below cannot wrap.
    const size_t skip = StartsWith(data, size, "\x04")           ? 1
                        : StartsWith(data, size, "\xef\xbb\xbf") ? 3
                                                                 : 0;
    return StartsWith(data + skip, size - skip, "%!");
}

// A TIFF section the plug-in refused, or whose page it could not read.
std::string TiffWords(const uint8_t* data, size_t size, const TiffSection& section, int32_t code,
                      int32_t page) {
    // The sum is taken in 64 bits. With offset 30, length 1000 and a file of 500 bytes, the end is
    // 1030 and the words give both 1030 and 500. A length of 0 skips the check.
    const uint64_t end = uint64_t(section.offset) + section.length;
    if (section.length && end > size) {
        return "the file is cut short: its TIFF preview should end at byte " + std::to_string(end) +
               ", and the file has " + std::to_string(size);
    }
    const uint8_t* tiff = data + section.offset;
    // Both calls in FailureWords make sure that the offset is below size; without that this would
    // wrap to a huge length.
    const size_t tiffSize = size - section.offset;
    if (tiffSize < 2 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M')))
        return "the TIFF preview is damaged: it does not begin as a TIFF file does";
    TiffPageTags tags;
    if (!ReadTiffPageTags(tiff, tiffSize, page, &tags)) return "the TIFF preview is damaged";
    const std::string which = page ? "page " + std::to_string(page) : "the TIFF preview";
    // The tags are tried before the result code because they can name the exact cause, where the
    // code gives only its class.
    if (const char* refused = RefusedCompressionName(tags.compression))
        return which + " is compressed with " + refused + ", which Vellum does not decode";
    if (tags.sampleFormat == 3)
        return which + " has floating-point samples, which Vellum does not show";
    if (code == QXR_ERR_CORRUPT) return which + " is damaged or cut short";
    if (code == QXR_ERR_UNSUPPORTED)
        return which + " stores its samples in a way Vellum does not convert";
    return which + " is damaged, or stored in a way Vellum does not decode";
}

// A page of a file the plug-in opened, by the plug-in's code alone.
std::string PageWords(int32_t code, int32_t page) {
    const std::string which = "page " + std::to_string(page);
    switch (code) {
        case QXR_ERR_CORRUPT:
            return which + " is damaged or cut short";
        case QXR_ERR_UNSUPPORTED:
            return which + " stores its samples in a way Vellum does not convert";
        case QXR_ERR_STATE:
            return "the plug-in was asked out of order";
        default:
            return which + " could not be decoded";
    }
}

}  // namespace

std::string FailureWords(const uint8_t* data, size_t size, int32_t code, int32_t page,
                         bool opening) {
    // An aborted run tells nothing about the file, so its bytes are not examined.
    if (code == QXR_ERR_ABORTED) return "stopped";
    const TiffSection section = FindTiffSection(data, size);
    const bool inside = section.present && section.offset < size;
    if (!opening)
        return inside ? TiffWords(data, size, section, code, page) : PageWords(code, page);
    if (size == 0) return "the file is empty";
    const bool dosEps = HasDosEpsMark(data, size);
    if (dosEps && size < kDosEpsHeaderSize) return "the DOS-EPS header is cut short";
    // A file with the DOS-EPS mark begins with a binary header, so "%!" is asked for only without
    // it.
    if (!dosEps && !IsPostScript(data, size)) {
        const char* kind = KindOfContent(data, size);
        return kind ? std::string("not an EPS file, but ") + kind : "not an EPS file";
    }
    // This has to come before TiffWords, which counts on an offset inside the file.
    if (section.present && section.offset >= size) {
        return "the DOS-EPS header points past the end of the file: its TIFF preview at byte " +
               std::to_string(section.offset) + ", and the file has " + std::to_string(size);
    }
    if (section.present) return TiffWords(data, size, section, code, page);
    if (FindPreview(data, size) == PreviewKind::kMetafile)
        return "its only preview is a Windows Metafile, which Vellum does not draw";
    return "PostScript without any preview";
}

std::string MissingPageWords(int32_t page, int32_t pageCount) {
    return "page " + std::to_string(page) + " asked for; the preview has " +
           std::to_string(pageCount);
}
