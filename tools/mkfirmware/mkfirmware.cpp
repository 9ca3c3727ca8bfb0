/*
 * Turns a line-oriented text description into a binary image. BuildImage strips comments and hands
 * each remaining line to ParseLine, which fills one Piece with an address and its bytes;
 * BuildImage then checks that the piece ends within the 32-bit address space. The pieces are
 * sorted by address and rejected if any two overlap. They are emitted as records of big-endian
 * address and length followed by the data, with touching pieces merged into one record, and a zero
 * address and zero length end the image.
 */
#include "mkfirmware.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace mkfw {
namespace {

// One directive's output; line is the source line number, used in overlap messages.
struct Piece {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
    int line = 0;
};

// One past the highest address a byte may occupy, 2^32.
constexpr std::uint64_t kAddressLimit = std::uint64_t(1) << 32;

// Decimal unless prefixed 0x or 0X, and the whole word must be consumed. For example "0x1F" gives
// 31, while "0x" alone is read as decimal, stops after the 0 and fails.
bool ParseNumber(const std::string &word, std::uint64_t &value)
{
    const char *first = word.data();
    const char *last = word.data() + word.size();
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        first += 2;
        base = 16;
    }
    if (first == last) return false;
    auto [end, ec] = std::from_chars(first, last, value, base);
    return ec == std::errc() && end == last;
}

// The quoted text that starts at rest[pos], with its escapes resolved.
bool ParseQuoted(const std::string &rest, std::string &text)
{
    std::size_t pos = rest.find_first_not_of(" \t");
    if (pos == std::string::npos || rest[pos] != '"') return false;
    text.clear();
    for (++pos; pos < rest.size(); ++pos) {
        char c = rest[pos];
        if (c == '"') return rest.find_first_not_of(" \t", pos + 1) == std::string::npos;
        if (c == '\\') {
            if (++pos == rest.size()) return false;
            c = rest[pos] == 'n' ? '\n' : rest[pos];
            if (c != '\n' && c != '"' && c != '\\') return false;
        }
        text.push_back(c);
    }
    return false;
}

std::string Hex(std::uint64_t value)
{
    std::ostringstream s;
    s << "0x" << std::hex << value;
    return s.str();
}

// One directive into a piece; an empty string on success, else the problem.
std::string ParseLine(const std::string &line, Piece &piece)
{
    std::istringstream words(line);
    std::string directive, addressWord;
    words >> directive >> addressWord;
    // The address is checked before the directive, so a line with both an unknown directive and a
    // bad address reports the address.
    if (!ParseNumber(addressWord, piece.address) || piece.address > 0xFFFFFFFF)
        return "bad address '" + addressWord + "'";

    if (directive == "string") {
        std::string rest;
        std::getline(words, rest);
        std::string text;
        if (!ParseQuoted(rest, text)) return "string needs one quoted text";
        piece.bytes.assign(text.begin(), text.end());
        // The terminating NUL is part of the piece, so "ab" yields three bytes.
        piece.bytes.push_back(0);
        return {};
    }

    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    auto number = [&](std::size_t i, std::uint64_t limit, std::uint64_t &out) {
        return i < args.size() && ParseNumber(args[i], out) && out <= limit;
    };

    if (directive == "fill" || directive == "pattern") {
        std::uint64_t length = 0, value = 0;
        std::uint64_t valueLimit = directive == "fill" ? 0xFF : 0xFFFFFFFF;
        // Exactly two arguments are required; a fill value must fit in one byte, and a pattern
        // seed must fit in 32 bits.
        if (args.size() != 2 || !number(0, 0xFFFFFFFF, length) || !number(1, valueLimit, value))
            return directive + " needs ADDR LEN " + (directive == "fill" ? "BYTE" : "SEED");
        piece.bytes.resize(length);
        if (directive == "fill") {
            std::fill(piece.bytes.begin(), piece.bytes.end(), std::uint8_t(value));
        } else {
            // A 32-bit xorshift generator whose state would stay zero forever from a zero seed, so
            // zero is replaced by a fixed nonzero constant. Each byte is the top eight bits of the
            // state after one step.
            std::uint32_t state = std::uint32_t(value) ? std::uint32_t(value) : 0x9E3779B9u;
            for (std::uint8_t &b : piece.bytes) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                b = std::uint8_t(state >> 24);
            }
        }
        return {};
    }
    if (directive == "pointer") {
        std::uint64_t target = 0;
        bool little = args.size() == 2 && args[1] == "le";
        // Accepts only TARGET, or TARGET followed by the literal word le.
        if (args.empty() || args.size() > 2 || (args.size() == 2 && !little) ||
            !number(0, 0xFFFFFFFF, target))
            return "pointer needs ADDR TARGET [le]";
        for (int i = 0; i < 4; ++i) {
            // Target 0x12345678 gives bytes 12 34 56 78, or 78 56 34 12 with le.
            int shift = little ? 8 * i : 24 - 8 * i;
            piece.bytes.push_back(std::uint8_t(target >> shift));
        }
        return {};
    }
    return "unknown directive '" + directive + "'";
}

// Appends the low 32 bits of value, most significant byte first.
void PutU32(std::vector<std::uint8_t> &out, std::uint64_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

}  // namespace

bool BuildImage(std::istream &description, std::vector<std::uint8_t> &out, std::string &error)
{
    std::vector<Piece> pieces;
    std::string line;
    for (int number = 1; std::getline(description, line); ++number) {
        // A '#' inside a quoted string is text, not a comment.
        bool quoted = false;
        // A backslash inside quotes skips the next character, so an escaped quote does not end the
        // quoted part.
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && quoted) {
                ++i;
            } else if (line[i] == '"') {
                quoted = !quoted;
            } else if (line[i] == '#' && !quoted) {
                line.erase(i);
                break;
            }
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // A trailing carriage return from CRLF input is dropped here unless stripping a comment
        // already removed it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Piece piece;
        piece.line = number;
        if (std::string problem = ParseLine(line, piece); !problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        // Example: a pointer at 0xFFFFFFFE needs four bytes and would end at 0x100000002, past the
        // limit.
        if (piece.address + piece.bytes.size() > kAddressLimit) {
            error = "line " + std::to_string(number) + ": runs past address 0xffffffff";
            return false;
        }
        // Empty pieces, such as a zero-length fill, are dropped, so they take part in neither the
        // overlap check nor any record.
        if (!piece.bytes.empty()) pieces.push_back(std::move(piece));
    }

    // The stable sort keeps file order among equal addresses, so an overlap message names the
    // earlier line as prev.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece &a, const Piece &b) { return a.address < b.address; });
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const Piece &prev = pieces[i - 1];
        // Comparing neighbours is enough after sorting: if each piece ends at or before the next
        // one starts, no two pieces overlap.
        if (prev.address + prev.bytes.size() > pieces[i].address) {
            error = "line " + std::to_string(pieces[i].line) + ": overlaps line " +
                    std::to_string(prev.line) + " at " + Hex(pieces[i].address);
            return false;
        }
    }

    out.clear();
    for (std::size_t i = 0; i < pieces.size();) {
        std::size_t j = i + 1;
        std::uint64_t end = pieces[i].address + pieces[i].bytes.size();
        // Pieces at 0x100 (4 bytes) and 0x104 (2 bytes) join into one record with address 0x100
        // and length 6.
        while (j < pieces.size() && pieces[j].address == end) {
            end += pieces[j].bytes.size();
            ++j;
        }
        PutU32(out, pieces[i].address);
        PutU32(out, end - pieces[i].address);
        for (std::size_t k = i; k < j; ++k)
            out.insert(out.end(), pieces[k].bytes.begin(), pieces[k].bytes.end());
        i = j;
    }
    // The terminating record is address 0 and length 0, eight zero bytes.
    PutU32(out, 0);
    PutU32(out, 0);
    return true;
}

}  // namespace mkfw
