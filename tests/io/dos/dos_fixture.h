// A VM with the dos library (and the memblock and string libraries that share its engines)
// opened, a private temporary folder, and small file helpers.
#pragma once

#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "io/dos/raw_io.h"
#include "io/io.h"
#include "kernel/errors/errors.h"
#include "libs/memblock/memblock.h"
#include "libs/string/string_commands.h"
#include "vxasm/vxasm.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace dostest
{

using libtest::Arg;
using libtest::nil;

// Standard output of a shell command built by the test itself (fixed texts and our own
// temporary paths only).
inline std::string Shell(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// While it lives, no file of the process may grow beyond the limit: a write past it fails
// (EFBIG) as on a full disk, half way through.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    bool active() const { return active_; }

  private:
    struct rlimit saved_ {
    };
    void (*previous_)(int) = nullptr;
    bool active_ = false;
};

class DosTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitDosLibrary(state), 0);
        InitMemblockLibrary(state);
        InitStringLibrary(state);
        char pattern[] = "/tmp/vx_dos_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        FreeMemblockLibrary(state);
        FreeDosLibrary(state);
        CommandTest::TearDown();
        Shell("rm -rf '" + dir + "'");
    }

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << bytes;
    }
    std::string Read(const std::string &path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Calls the command as a script's error-code call does: the code it hands back as a value
    // (0 on success); -1 when the failure ended the script instead. Numbers and strings only.
    int CodeOf(const char *name, std::initializer_list<Arg> args)
    {
        return CodeOf(name, std::vector<Arg>(args));
    }
    int CodeOf(const char *name, const std::vector<Arg> &args)
    {
        std::string text = "getglobal r0 \"";
        for (const char *c = name; *c; ++c)
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        text += "\"\n";
        int index = 1;
        for (const Arg &arg : args) {
            text += "loadconst r" + std::to_string(index++) + " ";
            if (arg.kind == Arg::Number) {
                char number[64];
                std::snprintf(number, sizeof number, "%.17g", arg.number);
                text += number;
            } else {
                text += "\"";
                for (unsigned char c : arg.text) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                    text += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(escaped);
                }
                text += "\"";
            }
            text += "\n";
        }
        text += "callerr r0 " + std::to_string(index) + " 2\nreturn r0 2\n";
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        lua_settop(state, 0);
        if (VmLoadBuffer(state, chunk.data(), chunk.size(), "=codeof") != 0) return -2;
        if (lua_pcall(state, 0, 1, 0) != 0) return -1;
        return static_cast<int>(lua_tonumber(state, 1));
    }

    // Calls and expects success.
    void Ok(const char *name, std::initializer_list<Arg> args)
    {
        ErrorCode code = Call(name, args);
        char message[512];
        ASSERT_EQ(code, 0) << name << ": " << GetErrorText(code, message, sizeof message);
    }

    std::string dir;
};

} // namespace dostest
