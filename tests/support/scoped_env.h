// Environment changes that are undone afterwards, so that a test leaves the variables as it
// found them for the tests after it in the same process.
#pragma once

#include <cstdlib>
#include <string>
#include <time.h>

namespace vxtest
{

// Remembers a variable's value (or its absence) and puts it back when it goes.
class KeptEnv
{
  public:
    explicit KeptEnv(const char *name) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
    }
    ~KeptEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
        tzset();
    }
    KeptEnv(const KeptEnv &) = delete;
    KeptEnv &operator=(const KeptEnv &) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Sets a variable (unsets it when value is null) until it goes.
class ScopedEnv : public KeptEnv
{
  public:
    ScopedEnv(const char *name, const char *value) : KeptEnv(name)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        tzset();
    }
};

} // namespace vxtest
