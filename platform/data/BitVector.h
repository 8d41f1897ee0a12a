// A growable row of bits, one per row of a column, saying which rows hold a packed value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace data {

// A growable row of bits, 64 to a word: one per row of a column, saying
// whether the row holds a packed value. Bits past size() are always clear.
class BitVector
{
public:
    std::size_t size() const { return m_size; }
    bool test(std::size_t i) const { return (m_words[i >> 6] >> (i & 63)) & 1U; }
    void set(std::size_t i, bool on)
    {
        const std::uint64_t mask = std::uint64_t(1) << (i & 63);
        if (on)
            m_words[i >> 6] |= mask;
        else
            m_words[i >> 6] &= ~mask;
    }
    // A bit at the end.
    void pushBack(bool on)
    {
        if ((m_size & 63) == 0)
            m_words.push_back(0);
        ++m_size;
        if (on)
            set(m_size - 1, true);
    }
    // A clear bit at `i`, the bits from there on moved up by one.
    void insert(std::size_t i);
    // Takes out the bit at `i`, the bits after it moved down by one.
    void erase(std::size_t i);

    void reserve(std::size_t bits) { m_words.reserve((bits + 63) / 64); }
    // Bits that fit without growing.
    std::size_t capacity() const { return m_words.capacity() * 64; }
    std::size_t memoryBytes() const { return m_words.capacity() * sizeof(std::uint64_t); }
    void squeeze() { m_words.shrink_to_fit(); }

private:
    std::vector<std::uint64_t> m_words;
    std::size_t m_size = 0;
};

} // namespace data
