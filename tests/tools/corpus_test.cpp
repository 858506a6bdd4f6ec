// The sample sources in tests/tools/corpus: assemble, disassemble and assemble again
// to the same bytes; together they use every opcode and every header option.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "vxasm/chunk.h"
#include "vxasm/opcodes.h"
#include "vxasm/vxasm.h"

namespace
{

namespace fs = std::filesystem;

struct Sample {
    std::string name;
    std::string text;
};

// Sorted by name because a directory is listed in no fixed order. The damage test draws from one
// random sequence across the samples, so their order decides which bits are flipped in which
// sample.
std::vector<Sample> LoadCorpus()
{
    std::vector<Sample> samples;
    for (const auto &entry : fs::directory_iterator(fs::path(VX_SOURCE_DIR) / "tests/tools/corpus")) {
        // Other files may lie in the folder without becoming samples.
        if (entry.path().extension() != ".vxs") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        samples.push_back({entry.path().filename().string(), text.str()});
    }
    std::sort(samples.begin(), samples.end(),
              [](const Sample &a, const Sample &b) { return a.name < b.name; });
    return samples;
}

// Verification is off because some samples are meant to be refused by the VM and must still
// assemble; the VM test asks for the verdict itself. The round trip gives the listing another name
// than the sample and still wants equal bytes.
vxasm::AsmOptions Unverified(const std::string &name)
{
    vxasm::AsmOptions options;
    options.file_name = name;
    options.verify = false;
    return options;
}

// The VM error a sample declares with "; expect-vm-error: N", else 0.
int ExpectedVmError(const std::string &text)
{
    const std::string key = "; expect-vm-error: ";
    size_t at = text.find(key);
    // The first mark in the text counts. "; expect-vm-error: 3" gives 3, and stoi stops at the end
    // of the number; a mark with no number after it throws.
    return at == std::string::npos ? 0 : std::stoi(text.substr(at + key.size()));
}

// Adds to the sets without clearing them, so one pair gathers the whole corpus. It descends into
// nested functions, whose code is not part of their parent's.
void CollectOpcodes(const vxasm::Function &f, std::set<uint32_t> &ops, std::set<uint32_t> &jump_kinds)
{
    for (uint32_t word : f.code) {
        ops.insert(vxasm::GetOp(word));
        // The jump kind is read from jump words alone, as the field has no such meaning in other
        // words.
        if (vxasm::GetOp(word) == vxasm::kOpJump) jump_kinds.insert(vxasm::GetJumpKind(word));
    }
    for (const vxasm::Function &child : f.nested)
        CollectOpcodes(child, ops, jump_kinds);
}

TEST(Corpus, AssembleDisassembleAssembleGivesTheSameBytes)
{
    std::vector<Sample> samples = LoadCorpus();
    // Without this an empty folder would pass, the loop below having nothing to check.
    ASSERT_GE(samples.size(), 10u);
    for (const Sample &sample : samples) {
        SCOPED_TRACE(sample.name);
        std::vector<uint8_t> first = vxasm::Assemble(sample.text, Unverified(sample.name));
        std::string listing = vxasm::Disassemble(first);
        // TryAssemble reports the line and message of a refusal, which the assertion prints beside
        // the listing.
        vxasm::AsmResult second = vxasm::TryAssemble(listing, Unverified("listing"));
        ASSERT_TRUE(second.ok) << second.line << ": " << second.message << "\n" << listing;
        EXPECT_EQ(first, second.bytes) << listing;
        EXPECT_EQ(listing, vxasm::Disassemble(second.bytes));
    }
}

TEST(Corpus, CoversEveryOpcodeJumpKindAndHeaderOption)
{
    std::set<uint32_t> ops, jump_kinds;
    std::string all_text;
    for (const Sample &sample : LoadCorpus()) {
        std::vector<uint8_t> bytes = vxasm::Assemble(sample.text, Unverified(sample.name));
        // Opcodes are taken from the assembled chunk, read back, and not from the source text; the
        // header options below are looked up in the text.
        CollectOpcodes(vxasm::ReadChunk(bytes.data(), bytes.size()).main, ops, jump_kinds);
        all_text += sample.text;
    }
    for (uint32_t op = 0; op < vxasm::kOpCount; ++op)
        EXPECT_TRUE(ops.count(op)) << "opcode " << op << " unused";
    // Compared as a whole set, so a kind outside these four fails as well as a missing one.
    EXPECT_EQ(jump_kinds, (std::set<uint32_t>{0, 1, 2, 3}));
    // Plain substrings: ".byteorder 7" needs that very value in a sample, while ".word" matches
    // whatever follows it.
    for (const char *option :
         {".byteorder little", ".byteorder 7", ".sizesize 8", ".headerbyte", ".testnumber", ".signature",
          ".word", ".lineinfo", ".nups", ".vararg 2", ".source none", "bits(0x"}) {
        EXPECT_NE(all_text.find(option), std::string::npos) << option;
    }
}

TEST(Corpus, RawWordsStayRawInTheListing)
{
    for (const Sample &sample : LoadCorpus()) {
        if (sample.name != "bad_words.vxs") continue;
        std::string listing = vxasm::Disassemble(vxasm::Assemble(sample.text, Unverified(sample.name)));
        size_t words = 0;
        for (size_t at = listing.find(".word"); at != std::string::npos; at = listing.find(".word", at + 1))
            ++words;
        EXPECT_EQ(words, 9u) << listing;
        // Leaving here keeps the failure below for the case where the sample is gone, which the
        // loop alone would pass in silence.
        return;
    }
    FAIL() << "bad_words.vxs missing";
}

TEST(Corpus, TheVmLoadsTheGoodSamplesAndRefusesTheBadOnes)
{
    if (!vxasm::VmVerifierAvailable()) GTEST_SKIP() << "no VM loader in this build";
    for (const Sample &sample : LoadCorpus()) {
        SCOPED_TRACE(sample.name);
        std::vector<uint8_t> bytes = vxasm::Assemble(sample.text, Unverified(sample.name));
        // A sample without the mark expects 0, the result for a chunk that loads.
        EXPECT_EQ(vxasm::VerifyWithVm(bytes.data(), bytes.size()), ExpectedVmError(sample.text));
    }
}

// Every cut of a chunk is refused cleanly; a cut never reads past its end.
TEST(Corpus, TruncatedChunksAreRefused)
{
    for (const Sample &sample : LoadCorpus()) {
        SCOPED_TRACE(sample.name);
        std::vector<uint8_t> bytes = vxasm::Assemble(sample.text, Unverified(sample.name));
        // Lengths run from 0, the empty chunk, to one byte short of the whole. Each cut is a
        // vector of its own, so a read past its end cannot land on the bytes that follow in the
        // full chunk.
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_THROW(vxasm::Disassemble(cut), vxasm::DisError) << "length " << n;
        }
    }
}

} // namespace

namespace
{

// Damaged chunks: whatever the disassembler accepts must assemble again, and the new
// chunk must print the same listing (bytes can differ only where the reader ignores
// them: string terminators, high halves of 8-byte sizes, trailing bytes).
TEST(Corpus, EveryListingOfADamagedChunkAssemblesBack)
{
    // A fixed seed gives the same damage on each run, so a failing sample and round can be
    // repeated. The low 8 bits are dropped because they repeat after few steps in such a
    // generator.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    size_t accepted = 0;
    for (const Sample &sample : LoadCorpus()) {
        std::vector<uint8_t> bytes = vxasm::Assemble(sample.text, Unverified(sample.name));
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> damaged = bytes;
            // One to three bits. Two flips may hit the same bit and undo each other; the chunk
            // then is whole and must still make the round trip.
            int flips = 1 + static_cast<int>(next() % 3);
            for (int i = 0; i < flips; ++i)
                damaged[next() % damaged.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
            std::string listing;
            try {
                listing = vxasm::Disassemble(damaged);
            } catch (const vxasm::DisError &) {
                // A refusal is a fine answer to damage, but just as a DisError: another exception
                // fails the test.
                continue;
            }
            ++accepted;
            vxasm::AsmResult again = vxasm::TryAssemble(listing, Unverified("listing"));
            ASSERT_TRUE(again.ok) << sample.name << " round " << round << ": " << again.line << ": "
                                  << again.message << "\n"
                                  << listing;
            ASSERT_EQ(vxasm::Disassemble(again.bytes), listing) << sample.name << " round " << round;
        }
    }
    // Keeps the test from passing with nearly everything refused. Ten samples, the least the first
    // test allows, make 3000 rounds.
    EXPECT_GT(accepted, 1000u);
}

} // namespace
