#include "wine_prefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

namespace testsupport {

namespace {

constexpr int kLastPort = 32;
constexpr double kSetUpLimitS = 120.0;
// How long the wineserver outlives the last program of the prefix.
constexpr const char *kServerLinger = "-p15";

std::string Quoted(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Locks a file for the life of the object.
class FileLock {
   public:
    explicit FileLock(const std::filesystem::path &file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

   private:
    int fd_;
};

}  // namespace

WinePrefix::WinePrefix(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::error_code error;
    std::filesystem::create_directories(folder_ / "ports", error);
    if (error) {
        problem_ = "cannot make " + folder_.string() + ": " + error.message();
        return;
    }
    const FileLock lock(folder_.string() + ".lock");
    if (!std::filesystem::exists(folder_ / "ports" / "mapped")) Make();
    if (!problem_.empty()) return;
    // Started apart from any test program, so that it never holds a pipe of
    // one; it ends by itself once the prefix has been idle for a while.
    ChildCommand server;
    server.argv = {"wineserver", kServerLinger};
    server.environment = Environment();
    server.in = server.out = server.err = Stream::Null;
    Run(server, kSetUpLimitS);
}

void WinePrefix::Make()
{
    // Every port before any program opens one: wineboot makes the prefix,
    // the registry then maps COM1 to COM32 to links of the prefix's own.
    ChildCommand boot;
    boot.argv = {"wineboot", "-i"};
    boot.environment = Environment();
    boot.in = boot.out = boot.err = Stream::Null;
    if (const RunResult r = Run(boot, kSetUpLimitS); r.status != 0) {
        problem_ = "wineboot -i failed with status " + std::to_string(r.status);
        return;
    }
    const std::filesystem::path ports = folder_ / "ports" / "ports.reg";
    {
        std::ofstream reg(ports);
        reg << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n";
        for (int n = 1; n <= kLastPort; ++n) {
            reg << "\"COM" << n << "\"=" << Quoted(PortLink(n).string()) << "\n";
        }
    }
    ChildCommand import;
    import.argv = {"wine", "regedit", "/S", ports.string()};
    import.environment = Environment();
    import.in = import.out = import.err = Stream::Null;
    const RunResult imported = Run(import, kSetUpLimitS);
    // The mapping counts from the next start of the server.
    ChildCommand kill;
    kill.argv = {"wineserver", "-k"};
    kill.environment = Environment();
    kill.in = kill.out = kill.err = Stream::Null;
    Run(kill, kSetUpLimitS);
    if (imported.status != 0) {
        problem_ = "the COM port map could not be imported (status " +
                   std::to_string(imported.status) + ")";
        return;
    }
    std::ofstream(folder_ / "ports" / "mapped")
        << "COM1 to COM32 under " << folder_.string() << "/ports\n";
}

std::filesystem::path WinePrefix::PortLink(int port) const
{
    return folder_ / "ports" / ("com" + std::to_string(port));
}

std::vector<std::string> WinePrefix::Environment() const
{
    return {"PATH=/usr/bin:/bin", "HOME=/tmp", "WINEPREFIX=" + folder_.string(), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree=;mshtml="};
}

ChildCommand WinePrefix::Command(const std::filesystem::path &program,
                                 const std::vector<std::string> &args) const
{
    ChildCommand command;
    command.argv = {"wine", program.string()};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.environment = Environment();
    return command;
}

}  // namespace testsupport
