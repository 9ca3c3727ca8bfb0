/*
 * Rewrites a port map file so that only one mapping line for the given port remains. Each line is
 * read and classified by ParsePortMapLine; the first mapping for the port is replaced in place,
 * later mappings for it are dropped, and all other lines are copied unchanged. The result is
 * written to a sibling ".new" file, which is then renamed over the original.
 */
#include "port_map_edit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "serial/port_map.h"

namespace linnoxports {

namespace fs = std::filesystem;
using linnox::serial::ParsePortMapLine;
using linnox::serial::PortMapLine;

bool WritePortMapLine(const std::string &file, int port, const std::string &device,
                      std::string &error)
{
    const std::string line = "COM" + std::to_string(port) + "=" + device;
    std::vector<std::string> lines;
    bool written = false;
    {
        std::ifstream in(file);
        // A missing or unreadable file yields no lines, so the result is just the new mapping.
        for (std::string raw; std::getline(in, raw);) {
            const PortMapLine parsed = ParsePortMapLine(raw);
            if (parsed.kind == PortMapLine::Kind::Mapping && parsed.port == port) {
                if (!written) lines.push_back(line);
                written = true;
            } else {
                lines.push_back(raw);
            }
        }
    }
    // Appended at the end only when no existing line mapped this port.
    if (!written) lines.push_back(line);

    std::error_code fsError;
    fs::create_directories(fs::path(file).parent_path(), fsError);
    if (fsError) {
        error = "cannot create " + fs::path(file).parent_path().string() + ": " + fsError.message();
        return false;
    }
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string &l : lines) out << l << '\n';
        out.flush();
        if (!out) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            fs::remove(temporary, fsError);
            return false;
        }
    }
    fs::rename(temporary, file, fsError);
    if (fsError) {
        error = "cannot replace " + file + ": " + fsError.message();
        fs::remove(temporary, fsError);
        return false;
    }
    return true;
}

}  // namespace linnoxports
