// Packed rich-text blocks: the byte-pair substitution coder that stores an item's RTF text.
//
// Block: 'e' 'b' P L(24-bit big-endian) payload[L] checksum end-mark (']' last, '[' more follow).
// The payload is the result of P passes; each pass header is E N (code first second)*N '['.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Largest input one block can describe (its payload length field is 24 bits wide).
constexpr size_t RTF_BLOCK_MAX = 0xFFFFFE;

// Packs data[0..n) into *out (replaced). Texts longer than RTF_BLOCK_MAX become several blocks in a
// row. The last block ends with ']' when last is set, '[' otherwise. Returns 1.
int rtf_pack(const uint8_t* data, size_t n, std::vector<uint8_t>* out, int last);

// The most text a packed buffer may unpack to, all of its blocks together. A hostile buffer of a
// few bytes per block could otherwise unpack to 16 MB per block.
constexpr size_t RTF_UNPACK_MAX = size_t(64) << 20;
constexpr int RTF_TOO_LARGE = -1;
constexpr int RTF_CHECKSUM_MISMATCH = 2;

// Unpacks every block of buf[0..n) into *out (replaced). Returns 1 on success;
// RTF_CHECKSUM_MISMATCH when every block decoded but a block's checksum does not match (*out holds
// what decoded); 0 (and *out emptied) on a wrong signature, a short buffer, a wrong end mark or a
// corrupt pass; RTF_TOO_LARGE (and *out emptied) when the text would pass `limit`.
int rtf_unpack(const uint8_t* buf, size_t n, std::vector<uint8_t>* out, size_t limit = RTF_UNPACK_MAX);

// Internal passes, exposed for tests.
// Runs the passes over *list (the data of one block, n bytes) and prepends the block header.
int rtf_passes(std::vector<uint8_t>* list, size_t n);
// One pass over *list: returns the new length (pass header included), or 0 when it would not gain
// (the list is then left unchanged).
size_t rtf_pass(std::vector<uint8_t>* list);
// Undoes the passes of *list, which begins with 'e' 'b' P followed by the payload. Returns 1 or 0;
// a pass that would make the list longer than `limit` fails.
int rtf_unpass(std::vector<uint8_t>* list, size_t limit = RTF_UNPACK_MAX);
