// The file a download writes: it takes the old file's place only when the whole body has
// arrived, so a refused connection, an error status or a cut body keeps the old file.
#include "io/network/net_fixture.h"
#include "support/folder_entries.h"

#include <vector>

namespace
{

using libtest::Fields;
using nettest::NetTest;
using nettest::PeerProcess;
using nettest::PeerScript;
using nettest::Python;

TEST_F(NetTest, AFailedDownloadKeepsTheOldFile)
{
    const std::string body(100000, 'b');
    Write("body.bin", body);
    Write("target.txt", "precious");
    PeerProcess peer;
    ASSERT_TRUE(peer.Start({Python(), PeerScript("http_peer.py"), dir}));
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
    const auto toTarget = Fields({{"file", Path("target.txt")}, {"fail404", 1}});
    // A port that nothing listens on any more.
    PeerProcess gone;
    ASSERT_TRUE(gone.Start({Python(), PeerScript("http_peer.py"), dir}));
    const int closedPort = gone.port;
    gone.Stop();

    const struct {
        std::string url;
        ErrorCode code;
    } failures[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", ERR_SOCKET},
        {base + "/status/404", ERR_FILENOTFOUND},
        {base + "/status/503", ERR_HTTPERROR},
        {base + "/shortlength", ERR_RECVCLOSED},
        {base + "/brokenchunk", ERR_HTTPERROR},
    };
    for (const auto &failure : failures) {
        EXPECT_EQ(Call("DownloadFile", {failure.url, toTarget}), failure.code) << failure.url;
        EXPECT_EQ(Read(Path("target.txt")), "precious") << failure.url;
    }
    EXPECT_EQ(testfs::FolderEntries(dir), (std::vector<std::string>{"body.bin", "target.txt"}));

    Ok("DownloadFile", {base + "/file/body.bin", toTarget});
    EXPECT_EQ(Read(Path("target.txt")), body);
    EXPECT_EQ(testfs::FolderEntries(dir), (std::vector<std::string>{"body.bin", "target.txt"}));
}

} // namespace
