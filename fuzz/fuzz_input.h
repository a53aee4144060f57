#pragma once

// Reads typed values off the front of a fuzzer's input; once the bytes run out every read gives
// zero or empty, so a target never has to check what is left.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size) {}

    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

    std::uint8_t byte() noexcept {
        if (size_ == 0)
            return 0;
        const std::uint8_t b = *data_;
        ++data_;
        --size_;
        return b;
    }

    template <typename T> T value() noexcept {
        T v{};
        const std::size_t n = size_ < sizeof v ? size_ : sizeof v;
        if (n)
            std::memcpy(&v, data_, n);
        data_ += n;
        size_ -= n;
        return v;
    }

    // Up to maxLength bytes; the length comes from the next byte.
    QByteArray bytes(std::size_t maxLength) {
        std::size_t n = byte();
        if (n > maxLength)
            n = maxLength;
        if (n > size_)
            n = size_;
        QByteArray out(reinterpret_cast<const char*>(data_), static_cast<qsizetype>(n));
        data_ += n;
        size_ -= n;
        return out;
    }

    QByteArray rest() {
        QByteArray out(reinterpret_cast<const char*>(data_), static_cast<qsizetype>(size_));
        data_ += size_;
        size_ = 0;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace fuzz
