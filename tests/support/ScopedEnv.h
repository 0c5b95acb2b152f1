#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <time.h>

namespace ZurevEdaveTest {

// Sets an environment variable for one scope and restores the previous value.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<std::string> &value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = std::string(old);
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    void set(const std::optional<std::string> &value) {
        if (value) setenv(name_, value->c_str(), 1);
        else unsetenv(name_);
        if (std::string(name_) == "TZ") tzset();
    }
    const char *name_;
    std::optional<std::string> old_;
};

}  // namespace ZurevEdaveTest
