// SPDX-License-Identifier: MIT
#include "tests/support/preview_fixtures.h"

#include <jpeglib.h>

#include <cstdio>
#include <stdexcept>

namespace fixture {

namespace {

// Builds small EPS files in memory, with a preview made from known samples as hex rows in comments
// or as a Photoshop resource, or with a metafile section behind a binary header. The two textual
// builders finish the preview's bytes first, because the line that opens the block states its
// size. The result is then set into a minimal PostScript program, which Page supplies for the EPSI
// and metafile files.
std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = from; i < from + count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Hex digits of `bytes` as comment lines of at most `digits` digits each.
std::string HexComments(const std::vector<uint8_t>& bytes, size_t rowBytes, int digits) {
    std::string text;
    // Two digits make a byte, so 64 digits give 32 bytes a line. The lower limit of 1 matters: a
    // step of zero would keep the inner loop from ending.
    const size_t perLine = size_t(digits / 2 > 0 ? digits / 2 : 1);
    // Each row starts a line, as the writers do.
    for (size_t row = 0; row < bytes.size(); row += rowBytes) {
        // Lines never run across rows: a 40-byte row at 32 bytes a line gives one line of 32 and
        // one of 8. The size of `bytes` must be a multiple of rowBytes, as only the row's end is
        // checked here.
        for (size_t at = row; at < row + rowBytes; at += perLine)
            text += "%" + Hex(bytes, at, std::min(perLine, row + rowBytes - at)) + "\n";
    }
    return text;
}

// Overwrites four bytes that must already exist, lowest first: 30 becomes 1E 00 00 00.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Appends instead of overwriting, highest byte first: 1036 in 2 bytes becomes 04 0C.
void PutBe(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = size - 1; i >= 0; --i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// Puts the 30-byte binary header before the PostScript. A nonzero metafileLength only fills in the
// header fields; the caller must append that many bytes itself.
std::vector<uint8_t> DosEps(const std::string& postScript, uint32_t metafileLength) {
    std::vector<uint8_t> file;
    file.reserve(30 + postScript.size() + 64);
    file.resize(30);
    file[0] = 0xC5, file[1] = 0xD0, file[2] = 0xD3, file[3] = 0xC6;
    PutLe32(file, 4, 30);
    PutLe32(file, 8, uint32_t(postScript.size()));
    if (metafileLength) {
        // The metafile follows the PostScript directly. Fields of a section that is absent stay
        // zero, as the TIFF ones do here.
        PutLe32(file, 12, uint32_t(30 + postScript.size()));
        PutLe32(file, 16, metafileLength);
    }
    // FFFF in the checksum field means that there is no checksum to verify.
    file[28] = file[29] = 0xFF;
    file.insert(file.end(), postScript.begin(), postScript.end());
    return file;
}

// `header` lands before %%EndComments and `preview` right after it; both must bring their own line
// ends.
std::string Page(const std::string& box, const std::string& header, const std::string& preview) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: vellum fixtures\n%%BoundingBox: " + box + "\n" +
           header + "%%EndComments\n" + preview +
           "%%BeginProlog\n%%EndProlog\n0 setgray 0 0 10 10 rectfill\nshowpage\n%%EOF\n";
}

}  // namespace

std::vector<uint8_t> BuildEpsi(const EpsiOptions& options) {
    // Each row is padded to whole bytes: 5 samples of 2 bits are 10 bits and take 2 bytes.
    const size_t rowBytes = (size_t(options.width) * size_t(options.depth) + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * size_t(options.height), 0);
    for (int32_t y = 0; y < options.height; ++y) {
        for (int32_t x = 0; x < options.width; ++x) {
            const size_t bit = size_t(x) * size_t(options.depth);
            // at() throws when there are fewer values than samples. A value must fit in `depth`
            // bits, since nothing masks it before it is merged with its neighbours.
            const uint8_t value = options.values.at(size_t(y) * size_t(options.width) + size_t(x));
            // The leftmost sample takes the highest bits: at depth 2, x = 1 starts at bit 2 and is
            // shifted left by 8 - 2 - 2 = 4.
            packed[rowBytes * size_t(y) + bit / 8] |=
                uint8_t(value << (8 - options.depth - int(bit % 8)));
        }
    }
    const double boxWidth = options.boxWidth > 0 ? options.boxWidth : options.width;
    const double boxHeight = options.boxHeight > 0 ? options.boxHeight : options.height;
    char box[96];
    snprintf(box, sizeof box, "0 0 %g %g", boxWidth, boxHeight);
    // Rounded up for each row and then multiplied, since each row starts a new line: 40-byte rows
    // are 80 digits, so 2 lines at 64 digits, and 10 rows make 20. This agrees with HexComments
    // when lineDigits is even and positive.
    const size_t lines = (rowBytes * 2 + size_t(options.lineDigits) - 1) /
                         size_t(options.lineDigits) * size_t(options.height);
    const std::string preview =
        "%%BeginPreview: " + std::to_string(options.width) + " " + std::to_string(options.height) +
        " " + std::to_string(options.depth) + " " + std::to_string(lines) + "\n" +
        HexComments(packed, rowBytes, options.lineDigits) + "%%EndPreview\n";
    const std::string postScript = Page(box, options.header, preview);
    if (options.dosEps) return DosEps(postScript, 0);
    return std::vector<uint8_t>(postScript.begin(), postScript.end());
}

std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                                int quality, bool manyScans) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer with malloc and leaves it to the caller, hence the free() at
    // the end.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before, and they would overwrite the
    // quality and sampling factors, so those are set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int i = 0; i < info.num_components; ++i)
        info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    // Declared outside the branch because info.scan_info points into it until compression has
    // finished.
    std::vector<jpeg_scan_info> scans;
    if (manyScans) {
        // Coefficient 0 of all three components shares one scan.
        jpeg_scan_info dc = {3, {0, 1, 2, 0}, 0, 0, 0, 0};
        scans.push_back(dc);
        for (int c = 0; c < 3; ++c) {
            for (int k = 1; k < 64; ++k) {
                // A progressive scan beyond coefficient 0 may hold only one component, so 3 * 63
                // scans follow the first.
                jpeg_scan_info ac = {1, {c, 0, 0, 0}, k, k, 0, 0};
                scans.push_back(ac);
            }
        }
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(info.next_scanline) * size_t(width) * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // `buffer` and `size` are final only after jpeg_finish_compress.
    std::vector<uint8_t> jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return jpeg;
}

std::vector<uint8_t> BuildPhotoshopEps(const PhotoshopOptions& options) {
    std::vector<uint8_t> samples = options.rgb;
    // Swapped before encoding, so a JPEG thumbnail also carries blue in its red channel.
    if (options.resource == 1033) {
        for (size_t i = 0; i + 2 < samples.size(); i += 3) std::swap(samples[i], samples[i + 2]);
    }
    std::vector<uint8_t> body;
    const uint32_t rowBytes = uint32_t(options.width) * 3;
    if (options.jpeg) {
        body =
            EncodeJpeg(options.width, options.height, samples, options.quality, options.manyScans);
    } else {
        body = samples;
    }
    std::vector<uint8_t> resources;
    // A resource before the thumbnail, with a name, so that the walk is
    // tested: "8BIM", id 1005, name "ab" (padded), 3 bytes of data (padded).
    const uint8_t other[] = {'8', 'B', 'I', 'M', 0x03, 0xED, 2, 'a', 'b',
                             0,   0,   0,   0,   3,    1,    2, 3,   0};
    resources.insert(resources.end(), other, other + sizeof other);
    resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
    PutBe(resources, options.resource, 2);
    PutBe(resources, 0, 2);  // empty name, padded
    // The thumbnail's own header is 28 bytes, six 4-byte fields and two 2-byte ones, and counts
    // towards the resource's length.
    PutBe(resources, uint32_t(28 + body.size()), 4);
    PutBe(resources, options.jpeg ? 1 : 0, 4);
    PutBe(resources, uint32_t(options.width), 4);
    PutBe(resources, uint32_t(options.height), 4);
    PutBe(resources, rowBytes, 4);
    PutBe(resources, rowBytes * uint32_t(options.height), 4);
    PutBe(resources, uint32_t(body.size()), 4);
    PutBe(resources, 24, 2);
    PutBe(resources, 1, 2);
    resources.insert(resources.end(), body.begin(), body.end());
    // Resource data is padded to an even size, but the length written above leaves the padding
    // out.
    if (body.size() & 1) resources.push_back(0);

    // Counts binary bytes, not hex digits: a 100-byte body gives 18 + 12 + 28 + 100 = 158, written
    // as four lines of 32 bytes and one of 30.
    std::string block = "%BeginPhotoshop: " + std::to_string(resources.size()) + "\n";
    for (size_t at = 0; at < resources.size(); at += 32)
        block += "% " + Hex(resources, at, std::min<size_t>(32, resources.size() - at)) + "\n";
    block += "%EndPhotoshop\n";
    const std::string box =
        "0 0 " + std::to_string(options.width) + " " + std::to_string(options.height);
    const std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box +
                                   "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
                                   "%%BeginSetup\n%%EndSetup\n" +
                                   block + "showpage\n%%EOF\n";
    return std::vector<uint8_t>(postScript.begin(), postScript.end());
}

std::vector<uint8_t> BuildMetafileEps() {
    const std::string postScript = Page("0 0 10 10", "", "");
    // 18 must equal the size of the array appended below, so that the section ends where the file
    // does.
    std::vector<uint8_t> file = DosEps(postScript, 18);
    // A metafile header's first bytes; nothing reads it.
    const uint8_t metafile[18] = {1, 0, 9, 0, 0, 3};
    file.insert(file.end(), metafile, metafile + sizeof metafile);
    return file;
}

}  // namespace fixture
