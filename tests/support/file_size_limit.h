// A full disk without a mount: a file-size limit makes every write past it fail (EFBIG) half
// way through a file, the way a full file system does.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testfs
{

// While it lives, no file of the process may grow beyond the limit; SIGXFSZ is ignored, as
// the player ignores it, so that the write fails instead of the process ending.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return active_; }

  private:
    struct rlimit saved_ {
    };
    void (*previous_)(int) = nullptr;
    bool active_ = false;
};

} // namespace testfs
