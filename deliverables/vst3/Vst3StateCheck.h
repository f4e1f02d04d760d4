#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace orvane_vst3
{
/** The wrapper's own block after the product's state: an 8-byte zero, its private tree, the tree's
    size as 8 bytes little-endian, then these characters. */
inline constexpr char privateDataMagic[] = "JUCEPrivateData";
inline constexpr std::size_t privateDataMagicSize = sizeof (privateDataMagic) - 1;
/** The wrapper stores one switch there; anything much larger was not written by it. */
inline constexpr std::uint64_t largestPrivateData = 1024;

/** How many leading bytes of a stored component state may be handed to the framework's wrapper,
    which reads its private block without checking the size it declares. A state with an intact
    private block goes whole; one whose block is damaged goes without it when the product's own
    blob in front is complete; anything else is refused (nothing). */
inline std::optional<std::size_t> bytesForWrapper (const unsigned char* data, std::size_t size) noexcept
{
    const std::size_t tail = privateDataMagicSize + 8;
    if (data == nullptr || size < tail || std::memcmp (data + size - privateDataMagicSize, privateDataMagic, privateDataMagicSize) != 0)
        return size; // no private block: the product's reader checks the rest

    std::uint64_t declared = 0;
    for (int i = 7; i >= 0; --i)
        declared = (declared << 8) | data[size - tail + (std::size_t) i];

    const std::size_t front = size - tail; // bytes before the size field
    if (declared <= largestPrivateData && declared + 8 <= front)
    {
        const std::size_t zeroAt = front - (std::size_t) declared - 8;
        bool zero = true;
        for (std::size_t i = 0; i < 8; ++i)
            zero = zero && data[zeroAt + i] == 0;
        if (zero)
            return size;
    }

    // The product's blob: "VC2!", its text length, the text and a zero byte.
    if (size < 9 || std::memcmp (data, "VC2!", 4) != 0)
        return std::nullopt;
    const std::uint64_t textLength = (std::uint64_t) data[4] | ((std::uint64_t) data[5] << 8)
                                   | ((std::uint64_t) data[6] << 16) | ((std::uint64_t) data[7] << 24);
    const std::uint64_t blob = 8 + textLength + 1;
    if (blob > front || data[blob - 1] != 0)
        return std::nullopt;
    return (std::size_t) blob;
}
} // namespace orvane_vst3
