// SPDX-License-Identifier: MIT
// Previews: Photoshop's thumbnail JPEG.
#include "core/preview_jpeg.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h wants size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

// libjpeg's messages go nowhere: the reader may write nothing.
void OnJpegMessage(j_common_ptr) {}

// A warning means damaged data (a JPEG cut short is filled with grey, for
// one): a picture made of it would be drawn wrong, so it fails.
void OnJpegWarning(j_common_ptr info, int level) {
    if (level < 0) info->err->error_exit(info);
}

// A progressive JPEG of thousands of scans takes seconds for a picture of
// a few pixels; libtiff stops its own JPEGs at this many, and so does the host.
constexpr int kMostJpegScans = 100;

void OnJpegProgress(j_common_ptr common) {
    j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMostJpegScans) {
        JpegError* error = reinterpret_cast<JpegError*>(common->err);
        snprintf(error->message, sizeof error->message, "it has more than %d scans",
                 kMostJpegScans);
        longjmp(error->jump, 1);
    }
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, uint64_t maxPixels, bool samples,
                PreviewPicture* picture, std::string* error) {
    jpeg_decompress_struct info;
    JpegError failure;
    jpeg_progress_mgr progress = {};
    progress.progress_monitor = OnJpegProgress;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnJpegError;
    failure.manager.output_message = OnJpegMessage;
    failure.manager.emit_message = OnJpegWarning;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        *error = std::string("the Photoshop thumbnail's JPEG: ") + failure.message;
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Photoshop writes thumbnails of at most 160 pixels a side; a JPEG that
    // claims thousands is refused before it costs any time.
    if (uint64_t(info.image_width) * info.image_height > maxPixels ||
        info.image_width > kMaxThumbnailSide || info.image_height > kMaxThumbnailSide) {
        jpeg_destroy_decompress(&info);
        *error = "the Photoshop thumbnail is larger than the host reads";
        return false;
    }
    if (!samples) {
        picture->width = int32_t(info.image_width);
        picture->height = int32_t(info.image_height);
        picture->channels = info.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_start_decompress(&info);
    picture->width = int32_t(info.output_width);
    picture->height = int32_t(info.output_height);
    picture->channels = info.output_components;
    const size_t stride = size_t(info.output_width) * size_t(info.output_components);
    picture->samples.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture->samples.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
