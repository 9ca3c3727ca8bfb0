/*
 * Turns command-line arguments into Options through one table of named options, each with a
 * handler that parses its value and stores it. ParseOptions looks up each name, takes the value
 * from "=" or from the next argument, and stops at the first error. HelpText prints the same
 * table. The helpers read unsigned numbers in decimal or 0x hex, probabilities, "in|out:" prefixes
 * and hex byte strings. kCommands maps the programmer's command names to their codes.
 */
#include "sim_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>

#include "prg_wire.h"

namespace lbtsim {

namespace {

// Pairs a programmer command's name with its code, so options such as no-answer can take the name.
struct CommandEntry {
    const char *name;
    std::uint8_t code;
};

// CommandName, IsCommand and CommandCode all look up this table. A code missing here is not a
// command for IsCommand.
constexpr std::array<CommandEntry, 6> kCommands{{
    {"PING", prg::kCmdPing},
    {"GETID", prg::kCmdGetId},
    {"WRITEBUFF", prg::kCmdWriteBuff},
    {"ERASESECT", prg::kCmdEraseSect},
    {"WRITESECT", prg::kCmdWriteSect},
    {"BOOT", prg::kCmdBoot},
}};

// Reads the number into a 64-bit value and checks it against max before narrowing. For a
// std::uint8_t, "300" fails instead of wrapping to 44, and "0x1F" gives 31.
template <typename T>
bool ParseUnsigned(const std::string &text, T &out, T max = std::numeric_limits<T>::max())
{
    std::uint64_t v = 0;
    int base = 10;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // The size must be greater than 2, so a bare "0x" stays decimal and then fails on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        first += 2;
    }
    auto [p, ec] = std::from_chars(first, last, v, base);
    // p != last rejects trailing text such as "12ms", and first == last rejects an empty string or
    // "0x" followed by nothing.
    if (ec != std::errc() || p != last || first == last || v > max) return false;
    out = static_cast<T>(v);
    return true;
}

bool ParseProbability(const std::string &text, double &out)
{
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Written as !(v >= 0 && v <= 1) so that a NaN fails as well. A value with trailing text, such
    // as "0.5x", fails because end stops short.
    if (text.empty() || end != text.c_str() + text.size() || !(v >= 0.0 && v <= 1.0)) return false;
    out = v;
    return true;
}

// Splits at the first colon only, so rest keeps any later colons. rest is set even when the
// direction word is rejected.
bool ParseDirection(const std::string &text, Direction &dir, std::string &rest)
{
    auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string d = text.substr(0, colon);
    rest = text.substr(colon + 1);
    if (d == "in")
        dir = Direction::In;
    else if (d == "out")
        dir = Direction::Out;
    else
        return false;
    return true;
}

// Each pair of hex digits, in either case, becomes one byte: "0aFF" gives {0x0A, 0xFF}. An empty
// or odd-length string fails.
bool ParseHex(const std::string &text, std::vector<std::uint8_t> &out)
{
    if (text.empty() || text.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t k = 0; k < text.size(); k += 2) {
        std::uint8_t b = 0;
        auto [p, ec] = std::from_chars(text.data() + k, text.data() + k + 2, b, 16);
        if (ec != std::errc() || p != text.data() + k + 2) return false;
        out.push_back(b);
    }
    return true;
}

using Handler = std::function<bool(Options &, const std::string &)>;

// A flag handler still receives a value: ParseOptions passes an empty string.
struct OptionEntry {
    const char *name;
    const char *argName;  // nullptr: a flag without argument
    const char *help;
    Handler apply;
};

// "in|out:POS" appended to the position fault list `list`.
Handler PositionFault(std::vector<BytePositionFault> Options::*list)
{
    // The member pointer lets one builder fill either drops or corruptions. "out:12" appends an
    // Out fault at position 12.
    return [list](Options &o, const std::string &v) {
        BytePositionFault f;
        std::string rest;
        if (!ParseDirection(v, f.dir, rest) || !ParseUnsigned(rest, f.position)) return false;
        (o.*list).push_back(f);
        return true;
    };
}

// "in|out:P" appended to the rate fault list `list`.
Handler RateFault(std::vector<ByteRateFault> Options::*list)
{
    // "in:0.01" appends an In fault with probability 0.01. A probability outside 0..1 fails the
    // option.
    return [list](Options &o, const std::string &v) {
        ByteRateFault f;
        std::string rest;
        if (!ParseDirection(v, f.dir, rest) || !ParseProbability(rest, f.probability)) {
            return false;
        }
        (o.*list).push_back(f);
        return true;
    };
}

// "N[:MS]" (the N-th, 1-based) or, with every, "K[:MS]" (every K-th),
// appended to `list`; MS defaults to defaultMs.
Handler Counted(std::vector<CountedDelay> Options::*list, bool every, std::uint32_t defaultMs)
{
    // "5" gives n 5 with the default ms. "3:1000" gives n 3 and 1000 ms. With no colon, substr(0,
    // npos) is the whole string. n 0 fails, and ms is capped at 60000.
    return [=](Options &o, const std::string &v) {
        CountedDelay d;
        d.every = every;
        d.ms = defaultMs;
        const auto colon = v.find(':');
        if (!ParseUnsigned(v.substr(0, colon), d.n) || d.n == 0) return false;
        if (colon != std::string::npos &&
            !ParseUnsigned(v.substr(colon + 1), d.ms, std::uint32_t{60000})) {
            return false;
        }
        (o.*list).push_back(d);
        return true;
    };
}

// Built once on the first call. The order here is the order of the help text.
const std::vector<OptionEntry> &Table()
{
    static const std::vector<OptionEntry> table = {
        {"symlink", "PATH", "also make PATH a symbolic link to the slave (removed at exit)",
         [](Options &o, const std::string &v) {
             o.symlinkPath = v;
             // The path is stored before the check, but an empty path still fails the option, so
             // ParseOptions returns an error.
             return !v.empty();
         }},
        {"hwid", "N", "hardware ID reported by GETID (default 4000); chooses the flash layout",
         [](Options &o, const std::string &v) { return ParseUnsigned(v, o.hardwareId); }},
        {"imei", "DIGITS", "IMEI answered to AT+CGSN (default 356938035643809); any length",
         [](Options &o, const std::string &v) {
             // Only 1 to 32 decimal digits are accepted; a sign or a space fails.
             if (v.empty() || v.size() > 32) return false;
             for (char c : v) {
                 if (c < '0' || c > '9') return false;
             }
             o.imei = v;
             return true;
         }},
        {"no-imei", nullptr, "answer AT+CGSN with ERROR",
         [](Options &o, const std::string &) {
             // Clears any IMEI set earlier, including one from an earlier --imei.
             o.imei.reset();
             return true;
         }},
        {"at-baud", "N", "baud rate of the AT command interface (default 115200)",
         [](Options &o, const std::string &v) {
             // Zero fails.
             return ParseUnsigned(v, o.atBaud) && o.atBaud > 0;
         }},
        {"start-in-programmer", nullptr, "start with the flash programmer running",
         [](Options &o, const std::string &) {
             o.startInProgrammer = true;
             return true;
         }},
        {"erase-ms", "N", "time a sector erase takes, in ms (default 200)",
         [](Options &o, const std::string &v) {
             // Accepts 0 to 600000 ms.
             return ParseUnsigned(v, o.eraseMs, std::uint32_t{600000});
         }},
        {"pace", nullptr,
         "take and send bytes no faster than the host's baud rate, 10 bit times each "
         "(the default)",
         [](Options &o, const std::string &) {
             o.pacing = true;
             return true;
         }},
        {"no-pace", nullptr,
         "pass bytes as fast as the pseudo-terminal takes them (for tests that do not "
         "depend on timing)",
         [](Options &o, const std::string &) {
             o.pacing = false;
             return true;
         }},
        {"transport", "direct|dpl|auto",
         "how the programmer takes commands (default auto: decided by the first byte)",
         [](Options &o, const std::string &v) {
             if (v == "direct")
                 o.transport = Transport::Direct;
             else if (v == "dpl")
                 o.transport = Transport::Dpl;
             else if (v == "auto")
                 o.transport = Transport::Auto;
             else
                 return false;
             return true;
         }},
        {"buffer-size", "N", "download RAM buffer in bytes (default and least 65536)",
         [](Options &o, const std::string &v) {
             // Bounded by 16 MiB (1u << 24) above and prg::kMinDownloadBuffer below.
             return ParseUnsigned(v, o.bufferSize, std::uint32_t{1u << 24}) &&
                    o.bufferSize >= prg::kMinDownloadBuffer;
         }},
        {"flash-fill", "pattern|BYTE",
         "initial flash content (default pattern: stands for old firmware)",
         [](Options &o, const std::string &v) {
             // "pattern" clears flashFill. Anything else must be one byte value, decimal or hex,
             // such as "0xFF".
             if (v == "pattern") {
                 o.flashFill.reset();
                 return true;
             }
             std::uint8_t b = 0;
             if (!ParseUnsigned(v, b)) return false;
             o.flashFill = b;
             return true;
         }},
        {"seed", "N", "seed of the fault probabilities and the flash pattern (default 1)",
         [](Options &o, const std::string &v) { return ParseUnsigned(v, o.seed); }},
        {"drop-byte", "in|out:POS", "drop byte number POS (0-based) of a direction; repeatable",
         PositionFault(&Options::drops)},
        {"corrupt-byte", "in|out:POS", "flip bit 0 of byte number POS of a direction; repeatable",
         PositionFault(&Options::corruptions)},
        {"flip-bit", "in|out:POS:BIT",
         "flip bit BIT (0-7) of byte number POS (0-based) of a direction; repeatable",
         [](Options &o, const std::string &v) {
             BitFlip f;
             std::string rest;
             // Splits at the last colon: "in:100:3" gives "in:100" for the direction and position,
             // and bit 3. A bit above 7 fails.
             const auto colon = v.rfind(':');
             if (colon == std::string::npos || !ParseDirection(v.substr(0, colon), f.dir, rest) ||
                 !ParseUnsigned(rest, f.position) ||
                 !ParseUnsigned(v.substr(colon + 1), f.bit, std::uint8_t{7})) {
                 return false;
             }
             o.bitFlips.push_back(f);
             return true;
         }},
        {"drop-rate", "in|out:P", "drop each byte of a direction with probability P",
         RateFault(&Options::dropRates)},
        {"corrupt-rate", "in|out:P", "corrupt each byte of a direction with probability P",
         RateFault(&Options::corruptRates)},
        {"bad-checksum", "K",
         "WRITESECT of sector index K (0-based, in the layout) replies a wrong checksum",
         [](Options &o, const std::string &v) {
             // Any 32-bit index is accepted; it is not checked against the flash layout here.
             std::uint32_t k = 0;
             if (!ParseUnsigned(v, k)) return false;
             o.badChecksumSectors.push_back(k);
             return true;
         }},
        {"no-answer", "CMD[:N]",
         "ignore command CMD (name or code) every time, or only its N-th time (1-based)",
         [](Options &o, const std::string &v) {
             // Without ":N", occurrence keeps the default of NoAnswerFault. An occurrence of 0
             // fails.
             NoAnswerFault f;
             auto colon = v.find(':');
             std::string name = v.substr(0, colon);
             // Takes a command name or any number 0 to 255, whether or not it is a known command.
             auto code = CommandCode(name);
             if (!code) return false;
             f.code = *code;
             if (colon != std::string::npos &&
                 (!ParseUnsigned(v.substr(colon + 1), f.occurrence) || f.occurrence == 0)) {
                 return false;
             }
             o.noAnswer.push_back(f);
             return true;
         }},
        {"answer-delay", "CMD:MS",
         "answer command CMD (name or code) MS ms late, every time; repeatable",
         [](Options &o, const std::string &v) {
             AnswerDelay d;
             const auto colon = v.find(':');
             // The ":MS" part is required; the delay is capped at 600000 ms.
             if (colon == std::string::npos) return false;
             auto code = CommandCode(v.substr(0, colon));
             if (!code || !ParseUnsigned(v.substr(colon + 1), d.ms, std::uint32_t{600000})) {
                 return false;
             }
             d.code = *code;
             o.answerDelays.push_back(d);
             return true;
         }},
        {"hangup-after", "N", "hang up the line once N bytes have come from the host",
         [](Options &o, const std::string &v) {
             std::uint64_t n = 0;
             if (!ParseUnsigned(v, n)) return false;
             o.hangupAfter = n;
             return true;
         }},
        {"nak-storm", "N[@FROM]",
         "answer N intact host DPL frames (0: all) with NAK, from the FROM-th (default 1)",
         [](Options &o, const std::string &v) {
             // "10@5" answers 10 frames with NAK, starting at the 5th. A count of 0 is stored as
             // 0. FROM of 0 fails.
             NakStorm s;
             auto at = v.find('@');
             if (!ParseUnsigned(v.substr(0, at), s.count)) return false;
             if (at != std::string::npos &&
                 (!ParseUnsigned(v.substr(at + 1), s.fromFrame) || s.fromFrame == 0)) {
                 return false;
             }
             o.nakStorm = s;
             return true;
         }},
        {"ack-wait", "MS", "DPL: how long a sent frame waits for the host's ACK (default 250)",
         [](Options &o, const std::string &v) {
             // Accepts 1 to 60000 ms; zero fails.
             return ParseUnsigned(v, o.ackWaitMs, std::uint32_t{60000}) && o.ackWaitMs > 0;
         }},
        {"drop-repeats", nullptr,
         "DPL: acknowledge an Upgrade frame equal to the one before without running it "
         "again (the default runs it again, as a device does)",
         [](Options &o, const std::string &) {
             o.dropRepeats = true;
             return true;
         }},
        {"split-replies", nullptr, "DPL: send the echo and the reply block as two messages",
         [](Options &o, const std::string &) {
             o.splitReplies = true;
             return true;
         }},
        {"late-ack", "N[:MS]",
         "DPL: acknowledge the host's N-th Upgrade frame (1-based) MS ms late (default 300); "
         "repeatable",
         Counted(&Options::lateAcks, false, 300)},
        {"late-ack-every", "K[:MS]",
         "DPL: acknowledge every K-th Upgrade frame of the host MS ms late (default 300)",
         Counted(&Options::lateAcks, true, 300)},
        {"repeat-reply", "N[:MS]",
         "send the programmer's N-th answer (1-based) again MS ms later (default 250); "
         "repeatable",
         Counted(&Options::repeatedReplies, false, 250)},
        {"repeat-reply-every", "K[:MS]",
         "send every K-th answer of the programmer again MS ms later (default 250)",
         Counted(&Options::repeatedReplies, true, 250)},
        {"dlog-frames", "N", "normal firmware: send N debug log frames on the Dlog channel",
         [](Options &o, const std::string &v) { return ParseUnsigned(v, o.dlogFrames); }},
        {"dlog-interval", "MS", "pause between debug log frames (default 50)",
         [](Options &o, const std::string &v) {
             return ParseUnsigned(v, o.dlogIntervalMs, std::uint32_t{3600000});
         }},
        {"ip-message", "SUB:HEX",
         "normal firmware: send these bytes on Ip sub-channel SUB (1-7); repeatable",
         [](Options &o, const std::string &v) {
             // The sub-channel must be 1 to 7, and the payload must be valid hex of at most 65535
             // bytes.
             auto colon = v.find(':');
             std::uint8_t sub = 0;
             DplMessage m;
             if (colon == std::string::npos || !ParseUnsigned(v.substr(0, colon), sub) || sub < 1 ||
                 sub > 7 || !ParseHex(v.substr(colon + 1), m.bytes) || m.bytes.size() > 65535) {
                 return false;
             }
             // Sub-channel 3 gives type 0x83.
             m.type = static_cast<std::uint8_t>(0x80 + sub);
             o.ipMessages.push_back(std::move(m));
             return true;
         }},
        {"stream-delay", "MS",
         "wait after the host opens the line before Dlog and Ip messages (default 200)",
         [](Options &o, const std::string &v) {
             return ParseUnsigned(v, o.streamDelayMs, std::uint32_t{3600000});
         }},
        {"report", "PATH", "write the JSON report here at exit (default: standard output)",
         [](Options &o, const std::string &v) {
             o.reportPath = v;
             return !v.empty();
         }},
        {"dump", "PATH", "write the 8 MiB flash content here at exit",
         [](Options &o, const std::string &v) {
             o.dumpPath = v;
             return !v.empty();
         }},
    };
    return table;
}

}  // namespace

// Returns the known name, or "0x" followed by two uppercase hex digits: 0x2A gives "0x2A".
std::string CommandName(std::uint8_t code)
{
    for (const auto &c : kCommands) {
        if (c.code == code) return c.name;
    }
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[code >> 4] + kHex[code & 15];
}

bool IsCommand(std::uint8_t code)
{
    return std::any_of(kCommands.begin(), kCommands.end(),
                       [code](const CommandEntry &c) { return c.code == code; });
}

// Names match exactly and case-sensitively. Otherwise the text is read as a number, so "16" or
// "0x10" gives 16 even if that is no known command.
std::optional<std::uint8_t> CommandCode(const std::string &name)
{
    for (const auto &c : kCommands) {
        if (name == c.name) return c.code;
    }
    std::uint8_t code = 0;
    if (ParseUnsigned(name, code)) return code;
    return std::nullopt;
}

ParseResult ParseOptions(const std::vector<std::string> &args)
{
    ParseResult result;
    Options options;
    // Each element must be an option or an option's value. An argument that does not start with
    // "--", such as a program name, is reported as unexpected.
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string &arg = args[k];
        // Help stops parsing at once: later arguments are never checked and no options are
        // returned.
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            return result;
        }
        if (arg.rfind("--", 0) != 0) {
            result.error = "unexpected argument '" + arg + "'";
            return result;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // "--seed=5" splits at the "=" here. "--seed 5" takes the value from the next argument
        // further down. A value after "=" may be empty.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionEntry *entry = nullptr;
        // There is no break, so the last entry with a matching name would win.
        for (const auto &e : Table()) {
            if (name == e.name) entry = &e;
        }
        if (!entry) {
            result.error = "unknown option '--" + name + "' (see --help)";
            return result;
        }
        // A flag rejects "=value", and its handler is given an empty string.
        if (!entry->argName) {
            if (value) {
                result.error = "option '--" + name + "' takes no value";
                return result;
            }
            value = std::string();
        } else if (!value) {
            if (k + 1 >= args.size()) {
                result.error = "option '--" + name + "' needs a value " + entry->argName;
                return result;
            }
            // The next argument is taken as the value even if it starts with "--": "--report
            // --dump" sets the report path to "--dump".
            value = args[++k];
        }
        // The first bad value ends parsing. Options are moved into the result only when every
        // argument succeeded.
        if (!entry->apply(options, *value)) {
            result.error = "bad value '" + *value + "' for option '--" + name + "' (expected " +
                           (entry->argName ? entry->argName : "no value") + ")";
            return result;
        }
    }
    result.options = std::move(options);
    return result;
}

// The option column is padded to 30 characters. A longer one ends its line, and its help starts on
// the next line indented by 30.
std::string HelpText()
{
    std::string text =
        "Usage: lbtsim [OPTION]...\n"
        "Simulates an LBT transceiver on a pseudo-terminal: the AT command interface of its\n"
        "normal firmware, its flash programmer (direct or over the DPL Upgrade channel) and\n"
        "its 8 MiB NOR flash. The first line of output is the slave path for the host to\n"
        "open. SIGINT or SIGTERM ends the run; a JSON report is written at exit.\n\nOptions:\n";
    for (const auto &e : Table()) {
        std::string left = std::string("  --") + e.name;
        if (e.argName) left += std::string(" ") + e.argName;
        if (left.size() < 30)
            left.resize(30, ' ');
        else
            left += "\n" + std::string(30, ' ');
        text += left + e.help + "\n";
    }
    // --help is not in the table, so it is added here by hand with the same 30-column layout.
    text += "  --help                      show this text\n";
    return text;
}

}  // namespace lbtsim
