// The file a download writes: it takes the old file's place only when the whole body has
// arrived, so a refused connection, an error status or a cut body keeps the old file.
#include "io/network/net_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace
{

using libtest::Fields;
using nettest::NetTest;
using nettest::PeerProcess;
using nettest::PeerScript;
using nettest::Python;

// A loopback port that nothing listens on.
int ClosedPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr *>(&address), length);
    getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

std::vector<std::string> Entries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(NetTest, AFailedDownloadKeepsTheOldFile)
{
    const std::string body(100000, 'b');
    Write("body.bin", body);
    Write("target.txt", "precious");
    PeerProcess peer;
    ASSERT_TRUE(peer.Start({Python(), PeerScript("http_peer.py"), dir}));
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
    const auto toTarget = Fields({{"file", Path("target.txt")}, {"fail404", 1}});

    const struct {
        std::string url;
        ErrorCode code;
    } failures[] = {
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", ERR_SOCKET},
        {base + "/status/404", ERR_FILENOTFOUND},
        {base + "/status/503", ERR_HTTPERROR},
        {base + "/shortlength", ERR_RECVCLOSED},
        {base + "/brokenchunk", ERR_HTTPERROR},
    };
    for (const auto &failure : failures) {
        EXPECT_EQ(Call("DownloadFile", {failure.url, toTarget}), failure.code) << failure.url;
        EXPECT_EQ(Read(Path("target.txt")), "precious") << failure.url;
    }
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"body.bin", "target.txt"}));

    Ok("DownloadFile", {base + "/file/body.bin", toTarget});
    EXPECT_EQ(Read(Path("target.txt")), body);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"body.bin", "target.txt"}));
}

} // namespace
