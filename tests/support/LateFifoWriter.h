#pragma once

// A FIFO for tests of readers that must never wait on one: its writer comes
// only after a delay (or when this object goes, whichever is first) and hands
// it `content`, so a reader that does wait sees a wrong result late instead
// of hanging the test.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace ZurevEdaveTest {

class LateFifoWriter {
public:
    explicit LateFifoWriter(const std::filesystem::path &path, std::string content = "{}",
                            std::chrono::milliseconds delay = std::chrono::seconds(2)) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
        writer_ = std::thread([this, path, content = std::move(content), delay] {
            const auto until = std::chrono::steady_clock::now() + delay;
            while (!finished_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) return;  // nobody waited
            [[maybe_unused]] const ssize_t written = ::write(fd, content.data(), content.size());
            ::close(fd);
        });
    }
    ~LateFifoWriter() {
        finished_ = true;
        writer_.join();
    }
    LateFifoWriter(const LateFifoWriter &) = delete;
    LateFifoWriter &operator=(const LateFifoWriter &) = delete;

private:
    std::atomic<bool> finished_ = false;
    std::thread writer_;
};

}  // namespace ZurevEdaveTest
