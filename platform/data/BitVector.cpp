// Inserting and erasing single bits in the middle of a bit vector, the words after them shifted by one.
#include "BitVector.h"

namespace data {

namespace {

// The bits below `bits`.
constexpr std::uint64_t lowMask(unsigned bits)
{
    return bits == 0 ? 0 : (~std::uint64_t(0) >> (64 - bits));
}

} // namespace

void BitVector::insert(std::size_t i)
{
    if ((m_size & 63) == 0)
        m_words.push_back(0);
    ++m_size;
    const std::size_t word = i >> 6;
    for (std::size_t w = m_words.size() - 1; w > word; --w)
        m_words[w] = (m_words[w] << 1) | (m_words[w - 1] >> 63);
    const unsigned at = i & 63;
    const std::uint64_t x = m_words[word];
    m_words[word] = (x & lowMask(at)) | ((x & ~lowMask(at)) << 1);
}

void BitVector::erase(std::size_t i)
{
    const std::size_t word = i >> 6;
    const unsigned at = i & 63;
    const std::uint64_t x = m_words[word];
    const std::uint64_t kept = (x & lowMask(at)) | (at == 63 ? 0 : ((x >> (at + 1)) << at));
    for (std::size_t w = word; w < m_words.size(); ++w) {
        const std::uint64_t next = w + 1 < m_words.size() ? m_words[w + 1] : 0;
        m_words[w] = (w == word ? kept : m_words[w] >> 1) | (next << 63);
    }
    --m_size;
    if ((m_size & 63) == 0)
        m_words.pop_back();
}

} // namespace data
