#pragma once

// The AT command interface of the device's normal firmware: echo (E), verbose
// (V) and quiet (Q) settings, OK/ERROR result codes, the IMEI after
// AT+CGSN, and AT** to start the flash programmer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lbtsim {

class AtFirmware {
   public:
    explicit AtFirmware(std::optional<std::string> imei) : imei_(std::move(imei)) {}

    enum class Action { None, StartProgrammer };
    // Echo and answers go to `out`; each command line is added to `lines`.
    Action Feed(std::uint8_t byte, std::vector<std::uint8_t> &out, std::vector<std::string> &lines);
    void Reset();

   private:
    Action Execute(const std::string &line, std::vector<std::uint8_t> &out);
    void Result(bool ok, std::vector<std::uint8_t> &out) const;

    std::optional<std::string> imei_;
    std::string line_;
    bool overflow_ = false;
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
};

}  // namespace lbtsim
