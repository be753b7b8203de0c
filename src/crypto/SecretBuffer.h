#pragma once
// Bytes that must not leak: held in libsodium's guarded memory (sodium_malloc: guard pages,
// locked against swapping where the system allows it) and wiped when released. Move-only.
#include <cstddef>

namespace norvik {

class SecretBuffer {
public:
    SecretBuffer() = default;  // holds nothing
    // size bytes of zeroed guarded memory; isValid() is false when none could be had.
    explicit SecretBuffer(std::size_t size);
    ~SecretBuffer();
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;

    bool isValid() const { return data_ != nullptr; }
    std::size_t size() const { return size_; }
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    // Wipes and frees the bytes; the buffer then holds nothing.
    void release();

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// True once any secret buffer could not be locked into memory (it may then reach swap). The
// program reports it once at sign-in; it is not fatal.
bool secretMemoryLockFailed();

}  // namespace norvik
