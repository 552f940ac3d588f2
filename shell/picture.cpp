// SPDX-License-Identifier: MIT
#include "shell/picture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/dos_eps.h"
#include "core/plugin_exports.h"
#include "core/preview_reader.h"
#include "core/row_driver.h"
#include "core/thumbnail_rows.h"
#include "core/work_limit.h"
#include "shell/preview_text.h"

namespace {

bool ReadRange(const ReadAt& read, uint64_t offset, uint64_t length, std::vector<uint8_t>* out) {
    if (length > kMaxPreviewBytes) return false;
    const size_t at = out->size();
    out->resize(at + size_t(length));
    return length == 0 || read(offset, out->data() + at, size_t(length));
}

// The header and the TIFF section of a DOS-EPS file.
bool LoadTiffSection(const ReadAt& read, uint64_t fileSize, std::vector<uint8_t>* out) {
    if (!ReadRange(read, 0, kDosEpsTiffFieldEnd, out)) return false;
    const uint32_t offset = DosEpsTiffOffset(out->data());
    // A section that starts inside the header: the decoder reads what the
    // file has there, and fails as it would on the file. Past the end: it
    // finds none.
    if (offset < kDosEpsTiffFieldEnd)
        return ReadRange(read, kDosEpsTiffFieldEnd, fileSize - kDosEpsTiffFieldEnd, out);
    if (offset >= fileSize) return true;
    const uint8_t moved[4] = {kDosEpsTiffFieldEnd, 0, 0, 0};
    memcpy(out->data() + kDosEpsTiffFieldEnd - 4, moved, sizeof moved);
    return ReadRange(read, offset, fileSize - offset, out);
}

// The plug-in linked into the provider, reached through the table of
// exports the host resolves from the library it loads.
const QxrExports& LinkedPlugin() {
    static const QxrExports plugin = [] {
        QxrExports exports;
#define QXR_LINKED(name, params) exports.name = &::name;
        QXR_EXPORTS(QXR_LINKED)
#undef QXR_LINKED
        exports.QXR_Init(nullptr);
        return exports;
    }();
    return plugin;
}

class OpenedImage {
public:
    OpenedImage(const QxrExports& plugin, const ImageSource& source) : plugin_(plugin) {
        result_ = plugin.QXR_OpenImage(&source, &decoder_);
    }
    ~OpenedImage() {
        if (decoder_) plugin_.QXR_CloseImage(decoder_);
    }
    OpenedImage(const OpenedImage&) = delete;
    OpenedImage& operator=(const OpenedImage&) = delete;
    int32_t result() const { return result_; }
    QxrDecoder decoder() const { return decoder_; }

private:
    const QxrExports& plugin_;
    QxrDecoder decoder_ = nullptr;
    int32_t result_;
};

// The whole buffer is there from the start.
int32_t QXR_CDECL Everything(void* userData, uint32_t count, uint32_t* available) {
    const uint32_t size = *static_cast<const uint32_t*>(userData);
    if (available) *available = size;
    return count <= size ? 1 : 0;
}

// A thumbnail's rows as the shell's pixels.
class ShellOut : public ThumbnailOut {
public:
    explicit ShellOut(ShellPicture* out) : out_(out) {}
    int32_t Start(int32_t width, int32_t height, int channels) override {
        out_->width = width;
        out_->height = height;
        out_->pixels.assign(size_t(width) * size_t(height) * 4, 255);
        channels_ = channels;
        return QXR_OK;
    }
    int32_t Row(int32_t row, const uint8_t* samples) override {
        uint8_t* pixel = &out_->pixels[size_t(row) * size_t(out_->width) * 4];
        for (int32_t x = 0; x < out_->width; ++x, pixel += 4) {
            const uint8_t* sample = samples + size_t(x) * size_t(channels_);
            pixel[0] = sample[channels_ == 1 ? 0 : 2];
            pixel[1] = sample[channels_ == 1 ? 0 : 1];
            pixel[2] = sample[0];
        }
        return QXR_OK;
    }

private:
    ShellPicture* out_;
    int channels_ = 1;
};

// Page 0 of the TIFF preview, reduced as it is decoded, as the host's
// thumbnail is.
int32_t TiffPicture(const std::vector<uint8_t>& file, int32_t size, ShellPicture* out) {
    if (file.size() > UINT32_MAX) return kPictureTooLarge;
    uint32_t fileSize = uint32_t(file.size());
    ImageSource source = {};
    source.name = "";
    source.data = file.data();
    source.size = fileSize;
    source.dataCallback = Everything;
    source.userData = &fileSize;
    const QxrExports& plugin = LinkedPlugin();
    OpenedImage image(plugin, source);
    if (image.result() != QXR_OK) return QXR_ERR_FORMAT;
    ImageInfo info = {};
    if (plugin.QXR_GetImageInfo(image.decoder(), &info) != QXR_OK) return QXR_ERR_FORMAT;
    // The host's work limit, on page 0's size with its repeated rows,
    // before any decode buffer is sized for it.
    if (!PageOverLimit(info.width, info.height, kDefaultMaxPixels).empty()) return kPictureTooLarge;
    ShellOut pixels(out);
    PageThumbnail rows(size, kDefaultMaxPixels, pixels);
    const char* operation = "";
    const int32_t result = DriveRows(plugin, image.decoder(), nullptr, rows, &operation);
    return result == kThumbnailRefused ? kPictureTooLarge : result;
}

// An EPSI or Photoshop preview, read and shown as the host does.
int32_t PreviewPictureOf(const std::vector<uint8_t>& file, PreviewKind kind, int32_t size,
                         ShellPicture* out) {
    PreviewPicture picture;
    std::string error;
    if (!ReadPreview(file.data(), file.size(), kind, kMaxPreviewPixels, &picture, &error))
        return QXR_ERR_FORMAT;
    ShowPicture(&picture);
    // A blank one shows nothing of the page.
    if (IsBlank(picture)) return QXR_ERR_FORMAT;
    ShellOut pixels(out);
    return PictureThumbnail(picture, size, pixels);
}

}  // namespace

bool LoadShellFile(const ReadAt& read, uint64_t fileSize, ShellFile* out) {
    out->bytes.clear();
    out->tiffSection = false;
    DosEpsHeader dosEps;
    bool isDosEps = false;
    if (fileSize >= kDosEpsHeaderSize) {
        uint8_t header[kDosEpsHeaderSize];
        if (!read(0, header, sizeof header)) return false;
        // The host's test for a TIFF preview: the plug-in is then the one to say.
        if (NamesTiffSection(header, sizeof header)) {
            out->tiffSection = true;
            return LoadTiffSection(read, fileSize, &out->bytes);
        }
        isDosEps = ReadDosEpsHeader(header, sizeof header, &dosEps);
    }
    // PostScript, plain or in a DOS-EPS file's section, is scanned for its
    // preview rather than held whole.
    if (!isDosEps) return LoadPreviewText(read, 0, fileSize, &out->bytes);
    const uint64_t start = dosEps.postScriptOffset;
    const uint64_t length =
        start < fileSize ? std::min<uint64_t>(dosEps.postScriptLength, fileSize - start) : 0;
    return LoadPreviewText(read, start, length, &out->bytes);
}

int32_t MakeShellPicture(const ShellFile& file, int32_t size, ShellPicture* out) {
    if (!file.tiffSection) {
        const PreviewKind kind = FindPreview(file.bytes.data(), file.bytes.size());
        if (kind == PreviewKind::kEpsi || kind == PreviewKind::kPhotoshop)
            return PreviewPictureOf(file.bytes, kind, size, out);
    }
    return TiffPicture(file.bytes, size, out);
}
