// SPDX-License-Identifier: MIT
// libjpeg-turbo's system memory manager for the DLL, in place of its own
// jmemnobs.c: libjpeg leaves this part to be replaced.
//
// libtiff starts a new decompression for every strip of a JPEG page, and
// libjpeg-turbo allocates that strip's buffers anew and frees them at its
// end. Wine's heap gives freed blocks of that size back to the system, so
// each strip faulted its buffers in afresh: some 2000 page faults for every
// decode of a 4000-pixel RGB page. A few freed blocks are kept here and
// handed back when the same size is asked for again.
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

// What jmemsys.h declares; libjpeg-turbo does not install it.
void* jpeg_get_small(j_common_ptr cinfo, size_t sizeofobject);
void jpeg_free_small(j_common_ptr cinfo, void* object, size_t sizeofobject);
void* jpeg_get_large(j_common_ptr cinfo, size_t sizeofobject);
void jpeg_free_large(j_common_ptr cinfo, void* object, size_t sizeofobject);
size_t jpeg_mem_available(j_common_ptr cinfo, size_t min_bytes_needed, size_t max_bytes_needed,
                          size_t already_allocated);
void jpeg_open_backing_store(j_common_ptr cinfo, void* info, long total_bytes_needed);
long jpeg_mem_init(j_common_ptr cinfo);
void jpeg_mem_term(j_common_ptr cinfo);

// Smaller blocks stay inside the heap's committed pages anyway; larger ones
// are kept only up to kLargest, so the DLL holds on to 2 MB at most.
enum { kSlots = 8, kSmallest = 16 * 1024, kLargest = 256 * 1024 };

static struct {
    void* block;
    size_t size;
} slots[kSlots];
// Decoders on several threads share the slots.
static SRWLOCK lock = SRWLOCK_INIT;

static void* Take(size_t size) {
    void* block = NULL;
    if (size < kSmallest || size > kLargest) return NULL;
    AcquireSRWLockExclusive(&lock);
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].block && slots[i].size == size) {
            block = slots[i].block;
            slots[i].block = NULL;
            break;
        }
    }
    ReleaseSRWLockExclusive(&lock);
    return block;
}

static void Park(void* block, size_t size) {
    if (block && size >= kSmallest && size <= kLargest) {
        AcquireSRWLockExclusive(&lock);
        for (int i = 0; i < kSlots; ++i) {
            if (!slots[i].block) {
                slots[i].block = block;
                slots[i].size = size;
                block = NULL;
                break;
            }
        }
        ReleaseSRWLockExclusive(&lock);
    }
    free(block);
}

// A host that unloads the plug-in gets the kept blocks back.
__attribute__((destructor)) static void ReleaseKept(void) {
    for (int i = 0; i < kSlots; ++i) {
        free(slots[i].block);
        slots[i].block = NULL;
    }
}

void* jpeg_get_small(j_common_ptr cinfo, size_t sizeofobject) {
    (void)cinfo;
    void* block = Take(sizeofobject);
    return block ? block : malloc(sizeofobject);
}

void jpeg_free_small(j_common_ptr cinfo, void* object, size_t sizeofobject) {
    (void)cinfo;
    Park(object, sizeofobject);
}

void* jpeg_get_large(j_common_ptr cinfo, size_t sizeofobject) {
    return jpeg_get_small(cinfo, sizeofobject);
}

void jpeg_free_large(j_common_ptr cinfo, void* object, size_t sizeofobject) {
    jpeg_free_small(cinfo, object, sizeofobject);
}

// As in jmemnobs.c: all of it fits in memory, up to the caller's own limit,
// and there is no backing store.
size_t jpeg_mem_available(j_common_ptr cinfo, size_t min_bytes_needed, size_t max_bytes_needed,
                          size_t already_allocated) {
    (void)min_bytes_needed;
    if (cinfo->mem->max_memory_to_use) {
        const size_t limit = (size_t)cinfo->mem->max_memory_to_use;
        return limit > already_allocated ? limit - already_allocated : 0;
    }
    return max_bytes_needed;
}

void jpeg_open_backing_store(j_common_ptr cinfo, void* info, long total_bytes_needed) {
    (void)info;
    (void)total_bytes_needed;
    ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}

long jpeg_mem_init(j_common_ptr cinfo) {
    (void)cinfo;
    return 0;
}

void jpeg_mem_term(j_common_ptr cinfo) { (void)cinfo; }
