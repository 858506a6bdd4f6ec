// A VM with the network library (and dos, for files) opened, a private temporary folder,
// and peers started on loopback for the test.
#pragma once

#include "io/network/peer_process.h"
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "io/io.h"
#include "io/network/network_commands.h"
#include "io/network/transfer.h"
#include "kernel/errors/errors.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace nettest
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// SetUp opens dos before the network library on the state of the base class, and TearDown frees
// the two in reverse order while that state still exists. NetworkTimeout and NetworkProtocol are
// globals that outlive a test, so they are set before the test and put back after it.
class NetTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitDosLibrary(state), 0);
        ASSERT_EQ(InitNetworkLibrary(state), 0);
        char pattern[] = "/tmp/vx_net_test.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array,
        // and dir takes the name after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Milliseconds: half of the 10000 that TearDown restores, so a peer that stays silent
        // fails the test sooner.
        NetworkTimeout = 5000;
        NetworkProtocol = IPV4;
    }
    void TearDown() override
    {
        FreeNetworkLibrary(state);
        FreeDosLibrary(state);
        CommandTest::TearDown();
        NetworkTimeout = 10000;
        NetworkProtocol = IPV4;
        std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cleanup";
    }

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << bytes;
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Message(ErrorCode code)
    {
        char text[1024];
        // The text is copied into the returned string before the local buffer goes away.
        return GetErrorText(code, text, sizeof text);
    }
    // Calls and expects success, with the message shown otherwise.
    void Ok(const char *name, std::initializer_list<Arg> args)
    {
        ErrorCode code = Call(name, args);
        // A failed ASSERT returns from Ok alone; the test that called it runs on.
        ASSERT_EQ(code, 0) << name << ": " << Message(code);
    }

    std::string dir;
};

} // namespace nettest
