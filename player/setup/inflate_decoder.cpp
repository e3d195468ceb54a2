/*
 * Decodes a DEFLATE stream incrementally as a state machine. feed appends compressed bytes.
 * process runs the state switch until input runs short, the stream ends or an error is set.
 * flushOutput hands the filled output block to the sink. Bits are read least significant first
 * from a 64-bit buffer that needBits and decodeSymbol refill from m_input, and compactInput drops
 * consumed input only when a step asks for more. Huffman tables come from buildHuffmanTable,
 * either fixed for a block or built from the code lengths a dynamic header sends. Decoded bytes
 * pass through putByte and copyMatch into m_buffer, whose first 32 KiB hold the history that
 * matches copy from.
 */
#include "setup/inflate_decoder.h"

#include <algorithm>
#include <cstring>

#include "setup/crc32.h"

namespace setup {
namespace {

// Largest DEFLATE match distance, and also the history kept in m_buffer in front of the output
// block.
constexpr size_t kHistory = 32768;
// Output block size; putByte flushes as soon as this many bytes are buffered.
constexpr size_t kOutputBlock = 65536;
// Consumed input is erased only past this many bytes, so the vector is not shifted on every short
// step.
constexpr uint64_t kCompactAfter = 4096;
// Bits kept loaded ahead for table decoding; a 64-bit buffer takes 7 more bytes.
constexpr int kRefillBelow = 48;

// Base length of literal/length symbols 257..285, indexed by symbol - 257, to which kLengthExtra
// extra bits are added. Example: symbol 266 has base 13 and 1 extra bit, so it means length 13 or
// 14.
constexpr int32_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int32_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distance of distance symbols 0..29, to which kDistanceExtra extra bits are added. Example:
// symbol 4 has base 5 and 1 extra bit, so it means 5 or 6; symbol 29 reaches 24577 + 8191 = 32768,
// the whole history.
constexpr uint32_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int32_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic header sends the code-length code's lengths; HCLEN counts a prefix of
// this list and the rest stay 0.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Codes are defined most significant bit first but the stream is read least significant first, so
// fast-table indexes use the reversed code. Example: 0b110 of length 3 becomes 0b011.
uint32_t reverseBits(uint32_t code, int length) {
    uint32_t out = 0;
    for (int i = 0; i < length; ++i) {
        out = (out << 1) | (code & 1);
        code >>= 1;
    }
    return out;
}

}  // namespace

// Counts codes per length, checks that they fit, sorts the symbols into canonical order, then
// fills the fast table. Example: lengths {2,1,3,3} for symbols 0..3 give counts 1, 1, 2 for
// lengths 1..3 and left going 1, 1, 0 (complete), with codes 0 for symbol 1, 10 for symbol 0, and
// 110 and 111 for symbols 2 and 3.
bool buildHuffmanTable(HuffmanTable& table, const int32_t* lengths, int count, HuffmanCode kind) {
    table.counts.fill(0);
    for (int i = 0; i < count; ++i) {
        if (lengths[i] < 0 || lengths[i] > 15) {
            return false;
        }
        if (lengths[i] > 0) {
            ++table.counts[lengths[i]];
        }
    }
    // left is the number of unused codes at the current length: it doubles at each length and
    // loses one per code, so a negative value means more codes than the bits allow and a positive
    // value after 15 means an incomplete set.
    int32_t left = 1;
    int longest = 0;
    for (int len = 1; len <= 15; ++len) {
        left = 2 * left - table.counts[len];
        if (left < 0) {
            return false;  // over-subscribed
        }
        if (table.counts[len] > 0) {
            longest = len;
        }
    }
    // Incomplete sets: a lone one-bit code is how encoders write a single symbol, and a
    // block without matches may have no distance code; anything else is a damaged stream.
    if (left > 0) {
        // With a lone one-bit code, counts[1] is 1; a 1 bit then matches no code, and decodeSymbol
        // fails when it meets one.
        const bool allowed = kind == HuffmanCode::CodeLengths
                                 ? false
                                 : longest == 1 || (longest == 0 && kind == HuffmanCode::Distance);
        if (!allowed) {
            return false;
        }
    }
    // offsets[len] for len 1..15 only: the array has no slot past 15.
    table.offsets.fill(0);
    // offsets[len] is the number of codes shorter than len, that is, where the symbols of that
    // length start in symbols.
    for (int len = 1; len < 15; ++len) {
        table.offsets[len + 1] = table.offsets[len] + table.counts[len];
    }
    table.symbols.assign(static_cast<size_t>(count), 0);
    // Symbols of equal length are placed in increasing symbol order, which is the canonical order
    // within a length.
    std::array<int32_t, 16> next = table.offsets;
    for (int s = 0; s < count; ++s) {
        if (lengths[s] > 0) {
            table.symbols[static_cast<size_t>(next[lengths[s]]++)] = s;
        }
    }
    // The first canonical code of each length, for the short-code table.
    table.fast.fill(0);
    std::array<uint32_t, 16> code{};
    uint32_t c = 0;
    for (int len = 1; len <= 15; ++len) {
        // counts[0] stays 0 because zero lengths are never counted, so code[1] starts at 0. Each
        // following first code is the previous first code plus the number of codes of the previous
        // length, shifted left once.
        c = (c + static_cast<uint32_t>(table.counts[len - 1])) << 1;
        code[len] = c;
    }
    for (int s = 0; s < count; ++s) {
        const int len = lengths[s];
        if (len == 0) {
            continue;
        }
        // Symbols of the same length get consecutive codes, in symbol order.
        const uint32_t value = code[len]++;
        if (len > HuffmanTable::kFastBits) {
            continue;
        }
        // The symbol sits above 4 bits of length; lengths here are 1..10, so a length of 0 marks
        // an empty slot.
        const auto entry = static_cast<uint16_t>(s << 4 | len);
        // Every index whose low len bits equal the reversed code maps to this symbol, whatever
        // stream bits follow. Example: len 2 with reversed code 1 fills slots 1, 5, 9 and so on.
        for (uint32_t i = reverseBits(value, len); i < table.fast.size(); i += 1u << len) {
            table.fast[i] = entry;
        }
    }
    return true;
}

// The zero-filled history is never read as match data, because copyMatch refuses distances beyond
// totalOut.
InflateDecoder::InflateDecoder(Output output)
    : m_output(std::move(output)), m_buffer(kHistory + kOutputBlock, 0) {}

// Only appends; nothing is decoded until process runs.
void InflateDecoder::feed(std::span<const uint8_t> chunk) {
    m_input.insert(m_input.end(), chunk.begin(), chunk.end());
}

bool InflateDecoder::fail() {
    m_error = true;
    return false;
}

// Loads whole bytes until n bits are available. When input ends it returns false and keeps the
// bits already loaded, so the step retries in the same state after more input arrives.
bool InflateDecoder::needBits(int n) {
    while (m_bitCount < n) {
        if (m_inputPos >= m_input.size()) {
            return false;
        }
        m_bitBuffer |= static_cast<uint64_t>(m_input[m_inputPos++]) << m_bitCount;
        m_bitCount += 8;
    }
    return true;
}

// Precondition: at least n bits are loaded.
uint32_t InflateDecoder::takeBits(int n) {
    const auto v = static_cast<uint32_t>(m_bitBuffer & ((uint64_t{1} << n) - 1));
    m_bitBuffer >>= n;
    m_bitCount -= n;
    return v;
}

// Refills to more than 48 bits when it can, tries the 10-bit fast table, and otherwise decodes bit
// by bit. Returns false without consuming anything when input runs out, or with error set when the
// bits match no code.
bool InflateDecoder::decodeSymbol(const HuffmanTable& table, int32_t& symbol) {
    if (m_bitCount <= kRefillBelow) {
        if (m_inputPos + 8 <= m_input.size()) {
            // Eight bytes at once; only the whole bytes that fit are counted.
            // Bits above m_bitCount are the next bytes' own, so loading those
            // bytes again later ORs in the same values.
            uint64_t word = 0;
            std::memcpy(&word, m_input.data() + m_inputPos, 8);
            m_bitBuffer |= word << m_bitCount;
            // Takes as many whole bytes as keep the count at 63 or below. Example: with 5 bits
            // loaded, (63 - 5) >> 3 = 7 bytes gives 61 bits; with 48 loaded, 1 byte gives 56.
            const int bytes = (63 - m_bitCount) >> 3;
            m_inputPos += static_cast<uint64_t>(bytes);
            m_bitCount += bytes * 8;
        } else {
            while (m_bitCount <= kRefillBelow && m_inputPos < m_input.size()) {
                m_bitBuffer |= static_cast<uint64_t>(m_input[m_inputPos++]) << m_bitCount;
                m_bitCount += 8;
            }
        }
    }
    const uint16_t entry = table.fast[m_bitBuffer & ((1u << HuffmanTable::kFastBits) - 1)];
    const int entryLength = entry & 15;
    // A fast hit is used only when its whole code is counted as loaded; near the end of input the
    // table may match on bits that are not counted yet.
    if (entryLength != 0 && entryLength <= m_bitCount) {
        takeBits(entryLength);
        symbol = entry >> 4;
        return true;
    }
    // Long codes, or too few bits loaded: canonical decoding one bit at a time.
    const uint64_t savedBuffer = m_bitBuffer;
    const int32_t savedCount = m_bitCount;
    const uint64_t savedPos = m_inputPos;
    int32_t code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        if (!needBits(1)) {
            m_bitBuffer = savedBuffer;
            m_bitCount = savedCount;
            m_inputPos = savedPos;
            return false;
        }
        code |= static_cast<int32_t>(takeBits(1));
        const int32_t count = table.counts[len];
        // code holds the bits read so far, first the first canonical code of this length, and
        // index the position of that length's first symbol; code lies in this length when code <
        // first + count. Example with codes 0, 10, 110, 111: the bits 1, 1, 0 compare code 1 with
        // first 0, then 3 with 2, then 6 with 6 where count is 2, which gives symbols[2 + 0].
        if (code - count < first) {
            symbol = table.symbols[static_cast<size_t>(index + (code - first))];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    // No length matched within 15 bits, so the bits lie outside the code.
    return fail();
}

// A full block is flushed at once, so the next byte always has room.
bool InflateDecoder::putByte(uint8_t byte) {
    m_buffer[kHistory + m_outputCount++] = byte;
    ++m_totalOut;
    return m_outputCount < kOutputBlock || flushOutput();
}

// Copies m_copyLength bytes from m_copyDistance bytes back. Distances are at most 32768 and
// kHistory holds that many bytes, so the source always lies inside m_buffer.
bool InflateDecoder::copyMatch() {
    // Parity with zlib: a distance before the first output byte is invalid.
    if (m_copyDistance > m_totalOut) {
        return fail();
    }
    const auto length = static_cast<size_t>(m_copyLength);
    // The strict comparison keeps the block below full, the same rule putByte keeps by flushing at
    // 65536.
    if (m_outputCount + length < kOutputBlock) {
        // Room in the block: no flush can fall inside the match.
        uint8_t* out = m_buffer.data() + kHistory + m_outputCount;
        const uint8_t* from = out - m_copyDistance;
        // The range does not overlap when the distance covers the length; an overlap needs the
        // byte loop to repeat the bytes. Example: distance 1 and length 4 after an 'a' writes
        // 'aaaa'.
        if (m_copyDistance >= length) {
            std::memcpy(out, from, length);
        } else {
            for (size_t i = 0; i < length; ++i) {
                out[i] = from[i];  // overlapping: repeats the bytes just written
            }
        }
        m_outputCount += length;
        m_totalOut += length;
        return true;
    }
    // Goes byte by byte through putByte, which may flush in the middle of a match. After a flush
    // the kept history sits just before the new block, so the same index formula still finds the
    // right byte.
    for (size_t i = 0; i < length; ++i) {
        if (!putByte(m_buffer[kHistory + m_outputCount - m_copyDistance])) {
            return false;
        }
    }
    return true;
}

// Also called from outside for the last partial block. The CRC takes in each block before the sink
// receives it.
bool InflateDecoder::flushOutput() {
    if (m_outputCount == 0) {
        return true;
    }
    const std::span<const uint8_t> block(m_buffer.data() + kHistory, m_outputCount);
    m_crc = crc32Update(m_crc, block.data(), block.size());
    if (!m_output || !m_output(block)) {
        return fail();
    }
    // Keep the last 32 KiB of history in front of the next block.
    std::memmove(m_buffer.data(), m_buffer.data() + m_outputCount, kHistory);
    // The count is reset only after the history move, which needs the old count to find the last
    // 32 KiB.
    m_outputCount = 0;
    return true;
}

// Bits loaded ahead belong to the bytes from m_inputPos on, and those bytes are kept.
void InflateDecoder::compactInput() {
    if (m_inputPos > kCompactAfter) {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(m_inputPos));
        m_inputPos = 0;
    }
}

// Fixed code of block type 1: literal/length lengths 8, 9, 7 and 8 by range, and 32 five-bit
// distance codes. Both sets are complete, so the results are ignored. Symbols 286-287 and 30-31
// get codes here and are refused later in process.
void InflateDecoder::buildFixedTables() {
    int32_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    (void)buildHuffmanTable(m_literalTable, lengths, 288, HuffmanCode::LiteralLength);
    std::fill(lengths, lengths + 32, 5);
    (void)buildHuffmanTable(m_distanceTable, lengths, 32, HuffmanCode::Distance);
}

// A step cut short keeps its progress in members (m_lengthsRead, m_copyLength, m_extraBits)
// together with the matching state, so the next call resumes there.
bool InflateDecoder::process() {
    // Each step either completes, or leaves its state untouched and asks for input.
    const auto needInput = [this] {
        compactInput();
        return true;
    };
    // Once m_error is set the loop no longer runs, so every later call returns false.
    while (!m_error) {
        switch (m_state) {
            case State::BlockHeader: {
                if (!needBits(3)) {
                    return needInput();
                }
                m_finalBlock = takeBits(1) != 0;
                const uint32_t type = takeBits(2);
                if (type == 0) {
                    // Align to the byte. Whole bytes already loaded are the block's first
                    // bytes and stay; the bits loaded ahead above them go, as the rest of
                    // the block is taken straight from the input and a later load would
                    // OR the next bytes over those stale bits.
                    takeBits(m_bitCount & 7);
                    // Example: 13 bits loaded after the header leave 8 once 13 & 7 = 5 bits are
                    // dropped; the mask then clears the ahead-loaded bits above those 8.
                    m_bitBuffer &= (uint64_t{1} << m_bitCount) - 1;
                    m_state = State::StoredLength;
                } else if (type == 1) {
                    // Fixed tables are rebuilt for each fixed block, because a dynamic block
                    // overwrites the same tables.
                    buildFixedTables();
                    m_state = State::LiteralLength;
                } else if (type == 2) {
                    m_state = State::DynamicCounts;
                } else {
                    return fail();
                }
                break;
            }
            case State::StoredLength: {
                // LEN and NLEN are 16 bits each and must be ones' complements of each other.
                if (!needBits(32)) {
                    return needInput();
                }
                const uint32_t len = takeBits(16);
                const uint32_t nlen = takeBits(16);
                if ((len ^ 0xFFFF) != nlen) {
                    return fail();
                }
                m_storedRemaining = static_cast<uint16_t>(len);
                m_state = State::StoredCopy;
                break;
            }
            case State::StoredCopy:
                while (m_storedRemaining > 0) {
                    uint8_t byte = 0;
                    // Whole bytes still in the bit buffer come first, then bytes straight from the
                    // input; after the alignment m_bitCount is a multiple of 8.
                    if (m_bitCount >= 8) {
                        byte = static_cast<uint8_t>(takeBits(8));
                    } else if (m_inputPos < m_input.size()) {
                        byte = m_input[m_inputPos++];
                    } else {
                        return needInput();
                    }
                    if (!putByte(byte)) {
                        return false;
                    }
                    --m_storedRemaining;
                }
                m_state = m_finalBlock ? State::End : State::BlockHeader;
                break;
            case State::DynamicCounts:
                // Reads HLIT (5 bits), HDIST (5 bits) and HCLEN (4 bits).
                if (!needBits(14)) {
                    return needInput();
                }
                m_hlit = static_cast<int32_t>(takeBits(5)) + 257;
                m_hdist = static_cast<int32_t>(takeBits(5)) + 1;
                m_hclen = static_cast<int32_t>(takeBits(4)) + 4;
                // HCLEN needs no check, because 4 bits plus 4 is at most 19.
                if (m_hlit > 286 || m_hdist > 30) {
                    return fail();
                }
                m_codeLengthLengths.fill(0);
                m_lengthsRead = 0;
                m_state = State::CodeLengthLengths;
                break;
            case State::CodeLengthLengths:
                while (m_lengthsRead < m_hclen) {
                    if (!needBits(3)) {
                        return needInput();
                    }
                    m_codeLengthLengths[kCodeLengthOrder[m_lengthsRead++]] =
                        static_cast<int32_t>(takeBits(3));
                }
                // Lengths that were not sent stay 0 from the fill.
                if (!buildHuffmanTable(m_codeLengthTable, m_codeLengthLengths.data(), 19,
                                       HuffmanCode::CodeLengths)) {
                    return fail();
                }
                // Literal/length and distance lengths are read as one sequence, so a repeat may
                // run across the boundary between them.
                m_lengths.assign(static_cast<size_t>(m_hlit + m_hdist), 0);
                m_lengthsRead = 0;
                m_state = State::CodeLengths;
                break;
            case State::CodeLengths: {
                // With every length read, both tables are built from the one array; the distance
                // part starts at m_hlit.
                if (m_lengthsRead == m_hlit + m_hdist) {
                    // A block that cannot end would decode for ever.
                    if (m_lengths[256] == 0 ||
                        !buildHuffmanTable(m_literalTable, m_lengths.data(), m_hlit,
                                           HuffmanCode::LiteralLength) ||
                        !buildHuffmanTable(m_distanceTable, m_lengths.data() + m_hlit, m_hdist,
                                           HuffmanCode::Distance)) {
                        return fail();
                    }
                    m_state = State::LiteralLength;
                    break;
                }
                int32_t symbol = 0;
                if (!decodeSymbol(m_codeLengthTable, symbol)) {
                    // A false result means short input unless decodeSymbol set the error.
                    return m_error ? false : needInput();
                }
                // Symbols 0..15 are lengths themselves; 16, 17 and 18 are repeats whose extra bits
                // are read in RepeatExtra.
                if (symbol < 16) {
                    m_lengths[static_cast<size_t>(m_lengthsRead++)] = symbol;
                } else {
                    m_repeatSymbol = symbol;
                    m_state = State::RepeatExtra;
                }
                break;
            }
            case State::RepeatExtra: {
                // 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros and 18 writes
                // 11..138 zeros. Example: symbol 18 with extra bits 127 fills 138 zeros.
                const int bits = m_repeatSymbol == 16 ? 2 : m_repeatSymbol == 17 ? 3 : 7;
                if (!needBits(bits)) {
                    return needInput();
                }
                const auto extra = static_cast<int32_t>(takeBits(bits));
                int32_t value = 0;
                int32_t count = 0;
                if (m_repeatSymbol == 16) {
                    if (m_lengthsRead == 0) {
                        return fail();
                    }
                    value = m_lengths[static_cast<size_t>(m_lengthsRead - 1)];
                    count = 3 + extra;
                } else {
                    count = (m_repeatSymbol == 17 ? 3 : 11) + extra;
                }
                // A repeat may not run past HLIT + HDIST lengths.
                if (m_lengthsRead + count > m_hlit + m_hdist) {
                    return fail();
                }
                std::fill_n(m_lengths.begin() + m_lengthsRead, count, value);
                m_lengthsRead += count;
                m_state = State::CodeLengths;
                break;
            }
            case State::LiteralLength:
                for (;;) {
                    int32_t symbol = 0;
                    if (!decodeSymbol(m_literalTable, symbol)) {
                        return m_error ? false : needInput();
                    }
                    if (symbol < 256) {
                        if (!putByte(static_cast<uint8_t>(symbol))) {
                            return false;
                        }
                        continue;
                    }
                    if (symbol == 256) {
                        m_state = m_finalBlock ? State::End : State::BlockHeader;
                        break;
                    }
                    if (symbol > 285) {
                        return fail();
                    }
                    // The whole match inline while the bits are there; otherwise
                    // the state of the step that ran short resumes it.
                    m_copyLength = kLengthBase[symbol - 257];
                    // Example: symbol 266 sets length 13 with 1 extra bit; reading a 1 makes it
                    // 14.
                    m_extraBits = kLengthExtra[symbol - 257];
                    if (m_extraBits > 0) {
                        if (!needBits(m_extraBits)) {
                            // The base length is already in m_copyLength, so LengthExtra only adds
                            // the extra bits.
                            m_state = State::LengthExtra;
                            return needInput();
                        }
                        m_copyLength += static_cast<int32_t>(takeBits(m_extraBits));
                    }
                    int32_t distance = 0;
                    if (!decodeSymbol(m_distanceTable, distance)) {
                        // The length is complete here, and Distance resumes with it.
                        m_state = State::Distance;
                        return m_error ? false : needInput();
                    }
                    if (distance > 29) {
                        return fail();
                    }
                    m_copyDistance = kDistanceBase[distance];
                    m_extraBits = kDistanceExtra[distance];
                    if (m_extraBits > 0) {
                        if (!needBits(m_extraBits)) {
                            m_state = State::DistanceExtra;
                            return needInput();
                        }
                        m_copyDistance += takeBits(m_extraBits);
                    }
                    if (!copyMatch()) {
                        return false;
                    }
                }
                break;
            // Resumes a length that was cut short before its extra bits, then goes on to the
            // distance code.
            case State::LengthExtra:
                if (!needBits(m_extraBits)) {
                    return needInput();
                }
                m_copyLength += static_cast<int32_t>(takeBits(m_extraBits));
                m_state = State::Distance;
                break;
            // Resumes at the distance code; when it has no extra bits the match is copied right
            // away.
            case State::Distance: {
                int32_t symbol = 0;
                if (!decodeSymbol(m_distanceTable, symbol)) {
                    return m_error ? false : needInput();
                }
                if (symbol > 29) {
                    return fail();
                }
                m_copyDistance = kDistanceBase[symbol];
                m_extraBits = kDistanceExtra[symbol];
                if (m_extraBits > 0) {
                    m_state = State::DistanceExtra;
                } else {
                    if (!copyMatch()) {
                        return false;
                    }
                    m_state = State::LiteralLength;
                }
                break;
            }
            // Adds the distance's extra bits, then copies the match before going back to symbols.
            case State::DistanceExtra:
                if (!needBits(m_extraBits)) {
                    return needInput();
                }
                m_copyDistance += takeBits(m_extraBits);
                if (!copyMatch()) {
                    return false;
                }
                m_state = State::LiteralLength;
                break;
            // Stays in End: every later call sets done again and returns true without reading.
            case State::End:
                m_done = true;
                return needInput();
        }
    }
    return false;
}

}  // namespace setup
