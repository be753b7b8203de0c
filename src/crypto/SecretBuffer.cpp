#include "crypto/SecretBuffer.h"

#include <atomic>
#include <sodium.h>

namespace norvik {

namespace {
std::atomic<bool> lockFailed{false};
}  // namespace

SecretBuffer::SecretBuffer(std::size_t size) {
    if (size == 0 || sodium_init() < 0)
        return;
    data_ = static_cast<unsigned char*>(sodium_malloc(size));
    if (!data_)
        return;
    size_ = size;
    sodium_memzero(data_, size_);
    // sodium_malloc locks the pages but keeps quiet when the system refuses; asking again tells.
    if (sodium_mlock(data_, size_) != 0)
        lockFailed = true;
}

SecretBuffer::~SecretBuffer() {
    release();
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void SecretBuffer::release() {
    // sodium_free wipes the bytes before it unmaps them.
    if (data_)
        sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
}

bool secretMemoryLockFailed() {
    return lockFailed;
}

}  // namespace norvik
