/*
 * Feed gathers bytes into a command line until CR, Execute parses it, and Result writes the result
 * code in the verbose or quiet form in force. The echo, verbose and quiet settings persist from
 * line to line; Reset clears only the partial line and its overflow flag.
 */
#include "sim_at.h"

#include <cctype>

#include "sim_report.h"

namespace lbtsim {

namespace {

// Characters past this length are lost, and the line then answers ERROR without running.
constexpr std::size_t kMaxLine = 256;

void Put(std::vector<std::uint8_t> &out, const std::string &s)
{
    out.insert(out.end(), s.begin(), s.end());
}

std::string Upper(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void AtFirmware::Reset()
{
    line_.clear();
    overflow_ = false;
}

AtFirmware::Action AtFirmware::Feed(std::uint8_t byte, std::vector<std::uint8_t> &out,
                                    std::vector<std::string> &lines)
{
    bool printable = byte >= 0x20 && byte < 0x7F;
    // Other control bytes are dropped without echo.
    if (!printable && byte != '\r' && byte != '\n' && byte != 0x08) return Action::None;
    // Echo follows the setting in force before the line runs, so the bytes of ATE0 itself are
    // still echoed.
    if (echo_) out.push_back(byte);
    if (byte == '\n') return Action::None;
    if (byte == 0x08) {
        if (!line_.empty()) line_.pop_back();
        return Action::None;
    }
    if (byte != '\r') {
        if (line_.size() < kMaxLine)
            line_.push_back(static_cast<char>(byte));
        else
            overflow_ = true;
        return Action::None;
    }
    // The line is copied and cleared before it runs, so the next line starts empty whatever the
    // outcome.
    std::string line = line_;
    bool overflow = overflow_;
    Reset();
    // Text that does not start with AT is not a command; modems stay silent.
    std::size_t at = Upper(line).find("AT");
    if (at == std::string::npos) return Action::None;
    // Text before AT is discarded: "xxat e0" runs as "at e0". The match ignores case.
    line = line.substr(at);
    AppendBounded(lines, line);
    if (overflow) {
        Result(false, out);
        return Action::None;
    }
    return Execute(line, out);
}

AtFirmware::Action AtFirmware::Execute(const std::string &line, std::vector<std::uint8_t> &out)
{
    // rest is upper-cased, so "at**" matches. A bare AT leaves rest empty, parses no letters and
    // answers OK.
    std::string rest = Upper(line.substr(2));
    if (rest == "**") {
        // The OK goes out in the old settings before the programmer takes over.
        Result(true, out);
        return Action::StartProgrammer;
    }
    if (rest == "+CGSN") {
        if (!imei_) {
            Result(false, out);
            return Action::None;
        }
        Put(out, "\r\n" + *imei_ + "\r\n");
        Result(true, out);
        return Action::None;
    }
    // Basic commands: a letter with an optional number, one after another.
    bool echo = echo_, verbose = verbose_, quiet = quiet_;
    for (std::size_t k = 0; k < rest.size();) {
        char letter = rest[k++];
        if (letter == ' ') continue;
        // & swallows the following character as part of the command, which then falls to the
        // ignored default case. An & at the end of the line is not a letter, so it gives ERROR.
        if (letter == '&' && k < rest.size())
            ++k;
        else if (!std::isalpha(static_cast<unsigned char>(letter))) {
            Result(false, out);
            return Action::None;
        }
        // A missing number counts as 0, so ATE means ATE0. Numbers stop growing at 255.
        int value = 0;
        while (k < rest.size() && std::isdigit(static_cast<unsigned char>(rest[k]))) {
            value = value * 10 + (rest[k++] - '0');
            if (value > 255) value = 255;
        }
        switch (letter) {
            case 'E':
                echo = value != 0;
                break;
            case 'V':
                verbose = value != 0;
                break;
            case 'Q':
                quiet = value != 0;
                break;
            case 'Z':
                echo = true, verbose = true, quiet = false;
                break;
            default:
                break;
        }
    }
    echo_ = echo;
    verbose_ = verbose;
    quiet_ = quiet;
    // The result uses the new settings, so ATQ1 answers nothing and ATV0 answers "0\r".
    Result(true, out);
    return Action::None;
}

void AtFirmware::Result(bool ok, std::vector<std::uint8_t> &out) const
{
    if (quiet_) return;
    if (verbose_)
        Put(out, ok ? "\r\nOK\r\n" : "\r\nERROR\r\n");
    else
        Put(out, ok ? "0\r" : "4\r");
}

}  // namespace lbtsim
