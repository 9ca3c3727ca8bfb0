#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace lbtsim {

namespace {

constexpr std::size_t kReadChunk = 4096;
// Paced, the host's bytes are read as they come and handed to the device at
// their wire time, up to this many ahead. Reading ahead keeps the simulator's
// own scheduling delays on a busy machine from leaving the line idle while
// the host still has bytes queued (a pseudo-terminal holds 4 KiB on the
// master's side anyway, out of the reach of the host's purge).
constexpr std::size_t kReceiveAhead = 4096;
// How often the host's line settings are looked at while nothing happens.
constexpr auto kSettingsRefresh = std::chrono::milliseconds(20);
// Pause between looks at a line whose slave side is closed.
constexpr int kClosedPollMs = 10;
constexpr std::uint32_t kDefaultPtyBaud = 38400;

// A poll time-out to the nanosecond: at 921600 baud a byte takes 11 us, so
// a wait rounded up to whole milliseconds would add its own latency to every
// exchange on the line.
timespec TimeUntil(TimePoint now, TimePoint t)
{
    auto d = std::clamp<SimClock::duration>(t - now, SimClock::duration::zero(),
                                            std::chrono::seconds(1));
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

Simulator::Simulator(Options options) : options_(std::move(options)) {}

Simulator::~Simulator()
{
    Stop();
    if (symlinkMade_) ::unlink(options_.symlinkPath.c_str());
}

bool Simulator::Start(std::string *error)
{
    auto fail = [&](const std::string &what) {
        if (error) *error = what;
        return false;
    };
    if (thread_.joinable() || running_) return fail("simulator already started");
    master_ = linnox::ports::UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (master_.get() < 0) return fail(std::string("posix_openpt: ") + std::strerror(errno));
    if (grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) {
        return fail(std::string("grantpt/unlockpt: ") + std::strerror(errno));
    }
    char name[256] = {};
    if (ptsname_r(master_.get(), name, sizeof name) != 0) {
        return fail(std::string("ptsname: ") + std::strerror(errno));
    }
    slavePath_ = name;
    if (!options_.symlinkPath.empty()) {
        struct stat st {};
        if (lstat(options_.symlinkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                return fail("'" + options_.symlinkPath + "' exists and is not a symbolic link");
            }
            ::unlink(options_.symlinkPath.c_str());
        }
        if (symlink(slavePath_.c_str(), options_.symlinkPath.c_str()) != 0) {
            return fail("cannot create symbolic link '" + options_.symlinkPath +
                        "': " + std::strerror(errno));
        }
        symlinkMade_ = true;
    }
    wake_ = linnox::ports::UniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake_.get() < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
    initialSettings_ = ReadLineSettings(master_.get());
    if (initialSettings_) hostBaud_ = initialSettings_->baud;
    device_.emplace(options_);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Simulator::Run()
{
    while (!stopping_.load()) {
        PollOnce();
        if (master_.get() < 0) break;  // hung up
    }
    {
        std::lock_guard<std::mutex> lock(endMutex_);
        running_ = false;
    }
    ended_.notify_all();
}

bool Simulator::WaitEnded(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(endMutex_);
    return ended_.wait_for(lock, timeout, [this] { return !running_.load(); });
}

SimClock::duration Simulator::ByteTime() const
{
    std::uint32_t baud = hostBaud_.load();
    if (baud == 0) baud = kDefaultPtyBaud;
    return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

void Simulator::SetHostOpen(bool open, TimePoint now)
{
    if (open == hostOpen_) return;
    hostOpen_ = open;
    if (!open) {
        closedSeen_ = true;
        output_.clear();
        outputHead_ = 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    device_->SetHostPresent(open, now);
}

void Simulator::HostGone()
{
    SetHostOpen(false, SimClock::now());
}

void Simulator::CheckSettings(TimePoint now)
{
    auto s = ReadLineSettings(master_.get());
    if (!s) return;
    hostBaud_ = s->baud;
    // Before the host first sends anything, its configuring the line is the
    // only sign that it opened the slave.
    if (!hostOpen_ && !closedSeen_ && initialSettings_ && !(*s == *initialSettings_)) {
        SetHostOpen(true, now);
    }
}

void Simulator::PollOnce()
{
    TimePoint now = SimClock::now();
    if (closedSeen_ && !hostOpen_) {
        pollfd m{master_.get(), POLLIN, 0};
        ::poll(&m, 1, 0);
        if (m.revents & (POLLHUP | POLLERR)) {
            WhileClosed(now);
            return;
        }
        SetHostOpen(true, now);
    }
    CheckSettings(now);

    std::optional<TimePoint> deadline;
    if (!RunDevice(now, deadline)) return;
    WriteOutput(now);

    TimePoint wakeAt = now + kSettingsRefresh;
    if (deadline) wakeAt = std::min(wakeAt, *deadline);
    if (inputHead_ < input_.size()) wakeAt = std::min(wakeAt, input_[inputHead_].due);
    bool outputPending = outputHead_ < output_.size();
    if (outputPending && options_.pacing) wakeAt = std::min(wakeAt, nextOut_);

    pollfd fds[2] = {{master_.get(), 0, 0}, {wake_.get(), POLLIN, 0}};
    if (ReceiveRoom() > 0) fds[0].events |= POLLIN;
    if (outputPending && (!options_.pacing || nextOut_ <= now)) fds[0].events |= POLLOUT;
    const timespec wait = TimeUntil(now, wakeAt);
    int r = ::ppoll(fds, 2, &wait, nullptr);
    if (r <= 0) return;
    if (fds[1].revents & POLLIN) {
        std::uint64_t v;
        (void)!::read(wake_.get(), &v, sizeof v);
    }
    now = SimClock::now();
    if (fds[0].revents & POLLIN) {
        if (ReadInput(now)) {
            SetHostOpen(true, now);
        } else {
            HostGone();
            return;
        }
    }
    // The slave side was closed. What the host wrote before it closed is
    // still on its way to the device (see WhileClosed).
    if (fds[0].revents & (POLLHUP | POLLERR)) HostGone();
}

bool Simulator::RunDevice(TimePoint now, std::optional<TimePoint> &deadline)
{
    bool hangup = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_->SetByteTime(options_.pacing ? ByteTime() : SimClock::duration::zero());
        DeliverInput(now);
        device_->Tick(now);
        std::vector<std::uint8_t> out = device_->TakeOutput();
        if (hostOpen_) output_.insert(output_.end(), out.begin(), out.end());
        hangup = device_->HangupRequested();
        deadline = device_->NextDeadline();
    }
    if (hangup) master_.reset();
    return !hangup;
}

void Simulator::WhileClosed(TimePoint now)
{
    // Bytes the host wrote just before it closed are still in the master's
    // queue or on their paced way: the device takes them, as a UART takes
    // the last bytes of a sender that hangs up right after writing them
    // (the BOOT command of a whole run, for one).
    (void)ReadInput(now);
    std::optional<TimePoint> deadline;
    if (!RunDevice(now, deadline)) return;
    // Master reads fail at once while the slave is closed, so look again
    // after a pause instead of spinning on them.
    TimePoint wakeAt = now + std::chrono::milliseconds(kClosedPollMs);
    if (deadline) wakeAt = std::min(wakeAt, *deadline);
    if (inputHead_ < input_.size()) wakeAt = std::min(wakeAt, input_[inputHead_].due);
    pollfd w{wake_.get(), POLLIN, 0};
    const timespec wait = TimeUntil(now, wakeAt);
    ::ppoll(&w, 1, &wait, nullptr);
    std::uint64_t v;
    if (w.revents & POLLIN) (void)!::read(wake_.get(), &v, sizeof v);
}

std::size_t Simulator::ReceiveRoom() const
{
    if (!options_.pacing) return kReadChunk;
    const std::size_t backlog = input_.size() - inputHead_;
    return backlog < kReceiveAhead ? std::min(kReadChunk, kReceiveAhead - backlog) : 0;
}

bool Simulator::ReadInput(TimePoint now)
{
    std::uint8_t buf[kReadChunk];
    const std::size_t room = ReceiveRoom();
    if (room == 0) return true;
    ssize_t n = ::read(master_.get(), buf, room);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    // The host sets its rate before it writes, so the rate now is the rate
    // these bytes were sent at.
    CheckSettings(now);
    std::uint32_t baud = hostBaud_.load();
    auto count = static_cast<std::size_t>(n);
    wireNanos_ += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(ByteTime() * count).count());
    if (!options_.pacing) {
        std::lock_guard<std::mutex> lock(mutex_);
        device_->Receive(std::span<const std::uint8_t>(buf, count), baud, now);
        return true;
    }
    if (inputHead_ == input_.size()) {
        input_.clear();
        inputHead_ = 0;
    }
    SimClock::duration t = ByteTime();
    for (std::size_t k = 0; k < count; ++k) {
        lastArrival_ = std::max(lastArrival_, now) + t;
        input_.push_back({lastArrival_, buf[k], baud});
    }
    return true;
}

void Simulator::DeliverInput(TimePoint now)
{
    // Called with mutex_ held.
    while (inputHead_ < input_.size() && input_[inputHead_].due <= now) {
        std::size_t end = inputHead_;
        std::vector<std::uint8_t> run;
        while (end < input_.size() && input_[end].due <= now &&
               input_[end].baud == input_[inputHead_].baud) {
            run.push_back(input_[end].byte);
            ++end;
        }
        device_->Receive(run, input_[inputHead_].baud, now);
        inputHead_ = end;
    }
}

void Simulator::WriteOutput(TimePoint now)
{
    if (!hostOpen_) {
        output_.clear();
        outputHead_ = 0;
        return;
    }
    while (outputHead_ < output_.size()) {
        std::size_t want = output_.size() - outputHead_;
        if (options_.pacing) {
            if (now < nextOut_) return;
            SimClock::duration t = ByteTime();
            // Catch up at most a few milliseconds of idle line.
            nextOut_ = std::max(nextOut_, now - std::chrono::milliseconds(2));
            auto allowed = static_cast<std::size_t>((now - nextOut_) / t) + 1;
            want = std::min(want, allowed);
        }
        ssize_t n = ::write(master_.get(), output_.data() + outputHead_, want);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            HostGone();
            return;
        }
        outputHead_ += static_cast<std::size_t>(n);
        wireNanos_ += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(ByteTime() * n).count());
        if (options_.pacing) nextOut_ += ByteTime() * n;
    }
    output_.clear();
    outputHead_ = 0;
}

Report Simulator::Report()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!device_) return lbtsim::Report{};
    lbtsim::Report r = device_->Report(SimClock::now());
    r.wireTimeUs = wireNanos_.load() / 1000;
    return r;
}

void Simulator::SendMessage(DplMessage message)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!device_) return;
        device_->SendMessage(std::move(message), SimClock::now());
    }
    if (wake_.get() >= 0) {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }
}

void Simulator::Stop()
{
    stopping_ = true;
    if (wake_.get() >= 0) {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

std::vector<std::uint8_t> Simulator::Flash()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!device_) return {};
    return device_->FlashContents(SimClock::now());
}

Report Simulator::Finish(std::string *error)
{
    Stop();
    lbtsim::Report r = Report();
    if (!options_.dumpPath.empty() && device_) {
        std::vector<std::uint8_t> bytes = Flash();
        std::ofstream f(options_.dumpPath, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        if (f)
            r.flashDump = options_.dumpPath;
        else if (error)
            *error = "cannot write flash dump '" + options_.dumpPath + "'";
    }
    return r;
}

}  // namespace lbtsim
