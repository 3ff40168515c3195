// The block index against a byte-by-byte look at the same bytes: every
// block length around the 16- and 64-byte steps, and a short block after a
// full one, so that nothing of an earlier block shows through; and the
// marks of a text that lies in no block.
#include "parsing/block_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kCapacity = 8192;

// Bytes drawn from those the index tells apart, and their neighbours.
std::string block_of(std::size_t size, std::uint32_t seed) {
  static constexpr char kAlphabet[] = {'a',    ',',    '\n',   '\r',   '\x0B', '\x09', '\x7F',
                                       '\xC3', '\xA9', '\x80', '\x8A', '\xAC', '"'};
  std::string block(size, '\0');
  for (char& byte : block) {
    seed = seed * 1103515245u + 12345u;
    byte = kAlphabet[(seed >> 16) % sizeof kAlphabet];
  }
  return block;
}

std::size_t naive_next_feed(std::string_view block, std::size_t from) {
  return from >= block.size() ? std::string_view::npos : block.find('\n', from);
}

bool marked_at(dsv::ByteMarks marks, std::size_t k) {
  const std::size_t bit = marks.first_bit + k;
  return ((marks.words[bit / 64] >> (bit % 64)) & 1) != 0;
}

// The marks of a text that starts anywhere in the block, word boundaries
// included, are those of its own bytes.
void expect_marks_match(std::string_view block,
                        dsv::ByteMarks (*marks_at)(const dsv::BlockIndex&, std::size_t),
                        const dsv::BlockIndex& index, std::uint8_t byte) {
  for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                   std::size_t{65}, block.size() / 2}) {
    if (offset >= block.size()) continue;
    const dsv::ByteMarks marks = marks_at(index, offset);
    for (std::size_t k = 0; offset + k < block.size(); ++k)
      ASSERT_EQ(marked_at(marks, k), static_cast<std::uint8_t>(block[offset + k]) == byte)
          << "offset " << offset << ", byte " << k;
  }
}

void expect_index_matches(dsv::BlockIndex& index, std::string_view block,
                          std::optional<std::uint8_t> marked,
                          std::optional<std::uint8_t> quote = std::nullopt) {
  const bool ascii = index.index(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  EXPECT_EQ(ascii, block.find_first_of(std::string_view("\xC3\xA9\x80\x8A\xAC")) ==
                       std::string_view::npos);
  for (std::size_t from = 0; from <= block.size() + 1; ++from)
    ASSERT_EQ(index.next_feed(from), naive_next_feed(block, from)) << "from " << from;
  if (quote)
    expect_marks_match(
        block, [](const dsv::BlockIndex& i, std::size_t at) { return i.quote_marks(at); }, index,
        *quote);
  else
    EXPECT_EQ(index.quote_marks(0).words, nullptr);
  if (!marked) {
    EXPECT_EQ(index.marks(0).words, nullptr);
    return;
  }
  expect_marks_match(
      block, [](const dsv::BlockIndex& i, std::size_t at) { return i.marks(at); }, index, *marked);
}

TEST(BlockIndexTest, FindsEveryLineFeedAndMarkedByte) {
  const std::vector<std::size_t> sizes = {0,  1,  7,   8,   15,  16,  17,   31,   63,  64,
                                          65, 80, 127, 128, 129, 200, 4097, 8191, 8192};
  const std::vector<std::optional<std::uint8_t>> marked_bytes = {std::nullopt, ',', '\r', '\n',
                                                                 0x7F};
  for (const auto quote : {std::optional<std::uint8_t>(), std::optional<std::uint8_t>('"')}) {
    for (const auto marked : marked_bytes) {
      dsv::BlockIndex index(kCapacity, marked, quote);
      for (const std::size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size) + ", marked " +
                     (marked ? std::to_string(*marked) : "none") + (quote ? ", quotes" : ""));
        expect_index_matches(index, block_of(size, static_cast<std::uint32_t>(size)), marked,
                             quote);
      }
    }
  }
}

// As in the reader, every block lands in the same buffer: after a full
// block of line feeds and separators, a shorter one must show none of
// them, neither from the earlier marks nor from the bytes past its end.
TEST(BlockIndexTest, ShortBlockAfterFullOneSeesOnlyItsOwnBytes) {
  dsv::BlockIndex index(kCapacity, ',');
  for (const std::size_t size : {0, 1, 63, 64, 100, 8191}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string buffer(kCapacity, '\0');
    for (std::size_t k = 0; k < kCapacity; ++k) buffer[k] = k % 2 == 0 ? ',' : '\n';
    (void)index.index(reinterpret_cast<const std::uint8_t*>(buffer.data()), kCapacity);
    buffer.replace(0, size, std::string(size, 'a'));
    expect_index_matches(index, std::string_view(buffer).substr(0, size), ',');
  }
}

// A text in no block (a line gathered over several) is marked into words of
// its own, exactly as many as it needs: the bytes after it in memory, all
// the marked byte here, leave no bit.
TEST(BlockIndexTest, MarksATextInNoBlock) {
  for (const std::size_t size : {0, 1, 15, 16, 63, 64, 65, 128, 129, 1000}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string buffer = block_of(size, static_cast<std::uint32_t>(size) + 7);
    buffer.append(64, ',');
    std::vector<std::uint64_t> want(dsv::mark_words(size), 0);
    for (std::size_t k = 0; k < size; ++k)
      if (buffer[k] == ',') want[k / 64] |= 1ull << (k % 64);
    std::vector<std::uint64_t> got(want.size(), ~0ull);
    dsv::mark_byte(reinterpret_cast<const std::uint8_t*>(buffer.data()), size, ',', got.data());
    EXPECT_EQ(got, want);
  }
}

TEST(BlockIndexTest, OneHighByteAnywhereMakesTheBlockNonAscii) {
  dsv::BlockIndex index(kCapacity, ',');
  for (std::size_t size = 1; size <= 130; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string block(size, 'a');
      block[at] = '\x80';
      ASSERT_FALSE(index.index(reinterpret_cast<const std::uint8_t*>(block.data()), size))
          << "size " << size << ", at " << at;
    }
    const std::string ascii(size, '\x7F');
    ASSERT_TRUE(index.index(reinterpret_cast<const std::uint8_t*>(ascii.data()), size));
  }
}

}  // namespace
