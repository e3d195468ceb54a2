#pragma once
// A resumable DEFLATE (RFC 1951) decoder. Compressed bytes arrive in chunks of
// any size; process() decodes as far as the buffered input allows and stops
// anywhere, even inside a Huffman code or a block header, resuming there with
// the next chunk. Decoded bytes go to the output sink in blocks of 64 KiB with
// a running CRC-32 of everything written. Memory stays bounded: a 32 KiB
// history, a 64 KiB output block and at most 4 KiB of consumed input.
//
// Invalid streams set `error` (terminal): block type 3, a bad stored length,
// HLIT above 286 or HDIST above 30, an over-subscribed code, an incomplete
// code (see HuffmanCode), no end-of-block code, a repeat before any length or
// past the end, literal/length symbols 286-287, distance symbols 30-31, a bit
// pattern outside the code, a distance reaching before the first output byte,
// or a failed write. Running out of input is never an error. The verdicts are
// zlib's, so a stream one refuses the other refuses too.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace setup {

struct HuffmanTable {
    std::array<int32_t, 16> counts{};   // codes of each length 1..15
    std::array<int32_t, 16> offsets{};  // index in symbols of the first code of each length
    std::vector<int32_t> symbols;       // in canonical code order
    // Codes of up to kFastBits bits, by the next kFastBits stream bits:
    // symbol << 4 | length, 0 when the code is longer or absent.
    static constexpr int kFastBits = 10;
    std::array<uint16_t, 1 << kFastBits> fast{};
};

// Which code a table is built for: they differ in the incomplete sets allowed.
enum class HuffmanCode {
    CodeLengths,  // must be complete
    // Must be complete, except a lone code of length 1, or (distances) no code at all.
    LiteralLength,
    Distance,
};

// Fills `table` from `count` code lengths (0 = unused). False for a length
// above 15, an over-subscribed code, or an incomplete one `code` does not allow.
[[nodiscard]] bool buildHuffmanTable(HuffmanTable& table, const int32_t* lengths, int count,
                                     HuffmanCode code);

class InflateDecoder {
public:
    // Receives each block of decoded bytes; false means the write failed.
    using Output = std::function<bool(std::span<const uint8_t>)>;

    explicit InflateDecoder(Output output);

    // Appends a received chunk to the input (the caller checks error/done first).
    void feed(std::span<const uint8_t> chunk);
    // Decodes the buffered input. True: more input needed or the final block
    // ended (see done); false: error is set.
    [[nodiscard]] bool process();
    // Writes the buffered output; false (and error) when the write fails.
    [[nodiscard]] bool flushOutput();

    bool done() const { return m_done; }
    bool error() const { return m_error; }
    uint32_t crc() const { return m_crc; }            // of the bytes written so far
    uint64_t totalOut() const { return m_totalOut; }  // produced, written or buffered

private:
    enum class State : uint32_t {
        BlockHeader,
        StoredLength,
        StoredCopy,
        DynamicCounts,
        CodeLengthLengths,
        CodeLengths,
        RepeatExtra,
        LiteralLength,
        LengthExtra,
        Distance,
        DistanceExtra,
        End,
    };

    bool needBits(int n);
    uint32_t takeBits(int n);
    bool decodeSymbol(const HuffmanTable& table, int32_t& symbol);
    bool putByte(uint8_t byte);
    bool copyMatch();
    void compactInput();
    bool fail();
    void buildFixedTables();

    Output m_output;
    std::vector<uint8_t> m_input;
    uint64_t m_inputPos = 0;
    // Next bit in the least significant position. Bits above m_bitCount may hold the
    // next input bytes, loaded ahead; loading those bytes again ORs in the same bits.
    uint64_t m_bitBuffer = 0;
    int32_t m_bitCount = 0;
    // The last 32 KiB of output written, then the block being filled (up to
    // 64 KiB): matches copy straight out of the bytes before them.
    std::vector<uint8_t> m_buffer;
    size_t m_outputCount = 0;  // bytes in the block
    uint32_t m_crc = 0;
    uint64_t m_totalOut = 0;
    State m_state = State::BlockHeader;
    bool m_finalBlock = false;
    bool m_done = false;
    bool m_error = false;
    uint16_t m_storedRemaining = 0;
    int32_t m_hlit = 0, m_hdist = 0, m_hclen = 0;
    int32_t m_lengthsRead = 0;
    int32_t m_repeatSymbol = 0;
    std::array<int32_t, 19> m_codeLengthLengths{};
    std::vector<int32_t> m_lengths;
    HuffmanTable m_codeLengthTable, m_literalTable, m_distanceTable;
    int32_t m_copyLength = 0;
    uint32_t m_copyDistance = 0;
    int32_t m_extraBits = 0;
};

}  // namespace setup
