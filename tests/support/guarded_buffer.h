// SPDX-License-Identifier: MIT
// A buffer whose last byte sits right before a page that may not be touched
// (PROT_NONE, or PAGE_NOACCESS on Windows): reading one byte past its end
// faults at once. Under AddressSanitizer its bytes can also be hidden from
// a given count on, so that a read of any byte not yet revealed is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixture {

class GuardedBuffer {
public:
    // A copy of the bytes, ending at the guard page. An empty buffer's data
    // pointer is the guard page itself.
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes);
    GuardedBuffer(const uint8_t* bytes, size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // Bytes from `count` on may not be read (AddressSanitizer only; without
    // it only the guard page after the end watches). Counts may go up and down.
    void Reveal(size_t count);

    // True when reads of hidden bytes are reported, not only reads past the end.
    static bool WatchesHiddenBytes();

private:
    uint8_t* base_ = nullptr;
    size_t mapped_ = 0;  // readable pages plus the guard page
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace fixture
