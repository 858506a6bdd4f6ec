// The layer check run on small trees: a copy of tools/layers/ beside a src/ of a few files, so
// that --write edits the copy and never the real list. A call by name into a higher floor is
// a breach like an include of it; calls through a hook record and names of other functions
// (static, anonymous, members, methods) are not.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace playertest;

namespace
{

using Files = std::vector<std::pair<std::string, std::string>>;

// Comment lines with no entry: a tree given this alone has no breach listed, so whatever breach
// the check finds is reported. The --write test expects these lines to survive.
const char kAllowedHead[] = "# Known breaches.\n# Delete a line when its breach is fixed; never add one.\n";

// The outcome of one run, with the two output streams kept apart because the tests look for
// breaches in one and for tables in the other. The status is -1 when the process did not exit by
// itself.
struct CheckResult {
    int status;
    std::string out;
    std::string err;
};

// A file that can't be opened reads as an empty string, the same as an empty file; a caller for
// whom that matters has to check.
std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The interpreter that python3 names, asked once: a version manager's launcher in front of it
// took a second or more at each start.
const std::string &Python()
{
    // The lambda runs at the first call and its result is kept for the rest of the process, so the
    // trees built by the tests share one lookup.
    static const std::string path = [] {
        std::string found;
        if (FILE *pipe = popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r")) {
            char buffer[512];
            while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                found.append(buffer, n);
            pclose(pipe);
        }
        // print ends its line, and a line break left in the path would cut the shell command in
        // two.
        while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
            found.pop_back();
        // The result is ready for the shell, quotes included, so Check adds none. A path that
        // itself holds a single quote can't be quoted this way; then, as when nothing was printed,
        // the bare name is used and looked up through PATH.
        return found.empty() || found.find('\'') != std::string::npos ? std::string("python3")
                                                                      : "'" + found + "'";
    }();
    return path;
}

// A tree of the files (paths under src/) with the check and the allowed list beside it.
class LayerTree
{
  public:
    // Lays out tools/layers and src side by side in a temporary folder. The paths in files are
    // relative to src/, and allowed is the full text of the list, not just its entries.
    LayerTree(const Files &files, const std::string &allowed)
    {
        namespace fs = std::filesystem;
        fs::create_directories(dir_.File("tools/layers"));
        fs::copy_file(VX_SOURCE_DIR "/tools/layers/check_layers.py", Script());
        WriteText(Allowed(), allowed);
        // Each tree gets this header besides the files of its test. It is written first, so a test
        // that gives the same path replaces it.
        Files all = {{"plugins/vxplugin.h", "// The plug-in interface.\n#pragma once\n"}};
        all.insert(all.end(), files.begin(), files.end());
        for (const auto &[path, text] : all) {
            const std::string full = dir_.File("src/" + path);
            // Makes the missing folders of a path such as display/displays/ and does nothing for
            // those already there.
            fs::create_directories(fs::path(full).parent_path());
            WriteText(full, text);
        }
    }

    std::string Script() const { return dir_.File("tools/layers/check_layers.py"); }
    std::string Allowed() const { return dir_.File("tools/layers/allowed.txt"); }
    // The limit the script holds, as its line reads.
    std::string MaxLine() const
    {
        // The match points into the string it was made from, so the script's text needs a variable
        // that lives until str() has copied the match out.
        std::smatch found;
        const std::string script = ReadText(Script());
        // Gives the whole match, such as "MAX_ALLOWED = 2", or an empty string when the script has
        // no such line. The copy is read afresh at each call because --write changes it.
        return std::regex_search(script, found, std::regex("MAX_ALLOWED = [0-9]+")) ? found.str() : "";
    }

    // Runs the check of this tree and waits for it. The arguments are pasted in unquoted, so an
    // empty string gives the plain check. The output goes to files at the top of the tree, outside
    // src/, and each run overwrites those of the run before.
    CheckResult Check(const std::string &args) const
    {
        const std::string command = Python() + " '" + Script() + "' " + args + " >'" + dir_.File("out") +
                                    "' 2>'" + dir_.File("err") + "'";
        // system returns a wait status and not the exit code, hence the macros in the next line.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_.File("out")),
                ReadText(dir_.File("err"))};
    }

  private:
    TempDir dir_;
};

// The header that declares the picture functions below, the command file that defines them
// and the player's hook installer that hands one to the display through a record.
const Files kPictureFiles = {
    {"display/display.h", "#pragma once\nstruct BGPicRecord;\nBGPicRecord *CurrentBGPic();\n"
                          "struct Screen {\n    BGPicRecord *CurrentBGPic();\n};\n"
                          "struct PictureHooks {\n    BGPicRecord *(*current)();\n};\n"
                          "extern PictureHooks Pictures;\n"},
    {"display/displays/display_commands.h", "#pragma once\nint DisplayCommandCount();\n"},
    {"display/displays/display_commands.cpp",
     "#include \"display/display.h\"\n\nBGPicRecord *CurrentBGPic()\n{\n    return nullptr;\n}\n\n"
     "BGPicRecord *LastBGPic()\n{\n    return nullptr;\n}\n"},
    {"player/hooks.cpp", "#include \"display/display.h\"\n\nPictureHooks Pictures;\n\nvoid InstallHooks()\n"
                         "{\n    Pictures.current = CurrentBGPic;\n}\n"},
};

// The cases share one tree and one run, each told apart by the number in its path. The first six
// are breaches, among them a call with ::, one inside a condition and one after braces in
// literals. The other eight are not: the name there belongs to the file itself, a member, a
// pointer or another scope, or stands just in a comment, a string or a macro.
TEST(LayerCheck, CallsByNameIntoAHigherFloorAreBreaches)
{
    // Each a display engine file (display/probe/N.cpp): its includes, the head, and a function
    // whose body is the code.
    const struct {
        const char *body;
        const char *calls;             // the function the breach names; none when no breach
        bool includesCommands = false; // the file includes a command header as well
        // Text at file scope before the function, such as a declaration or a definition of the
        // file's own.
        const char *head = "";
    } cases[] = {
        {"    return CurrentBGPic() != nullptr;", "CurrentBGPic"},
        {"    return !::CurrentBGPic();", "CurrentBGPic"},
        {"    if (BGPicRecord *bgpic = CurrentBGPic()) return 1;\n    return 0;", "CurrentBGPic"},
        {"    const char *open = \"{\";\n    char close = '}';\n    return CurrentBGPic() ? open[0] : close;",
         "CurrentBGPic"},
        {"    return CurrentBGPic() ? DisplayCommandCount() : 0;", "CurrentBGPic", true},
        // Declared by the calling file rather than a header.
        {"    return LastBGPic() != nullptr;", "LastBGPic", false, "BGPicRecord *LastBGPic();\n\n"},
        // The file's own function of the name.
        {"    return CurrentBGPic() != nullptr;", nullptr, false,
         "static BGPicRecord *CurrentBGPic()\n{\n    return nullptr;\n}\n\n"},
        {"    BGPicRecord *Local();\n    return Local() != nullptr;", nullptr},
        {"    return Pictures.current() != nullptr;", nullptr},
        {"    BGPicRecord *(*current)() = Pictures.current;\n    return current() != nullptr;", nullptr},
        {"    return screen->CurrentBGPic() != other.CurrentBGPic();", nullptr},
        {"    return Screen::CurrentBGPic != nullptr || other::CurrentBGPic();", nullptr},
        {"    // CurrentBGPic() is the commands' own\n    /* CurrentBGPic() */\n"
         "    return sizeof \"CurrentBGPic()\" + sizeof R\"(CurrentBGPic())\";",
         nullptr},
        {"#define PICTURE() CurrentBGPic()\n    return 0;", nullptr},
    };
    // A copy, as the shared picture files are constant and the probes are added behind them.
    Files files = kPictureFiles;
    std::string entries;
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string path = "display/probe/" + std::to_string(i) + ".cpp";
        files.push_back(
            {path,
             std::string("#include \"display/display.h\"\n") +
                 (cases[i].includesCommands ? "#include \"display/displays/display_commands.h\"\n" : "") +
                 "\n" + cases[i].head + "int Probe(Screen *screen, Screen &other)\n{\n" + cases[i].body +
                 "\n}\n"});
        // One entry for each file with a breach, gathered for the second run. File 4 both includes
        // a command header and calls into it, yet adds a single line, "floor display/probe/4.cpp
        // commands".
        if (cases[i].calls) entries += "floor " + path + " commands\n";
    }
    LayerTree tree(files, kAllowedHead);
    const CheckResult run = tree.Check("");
    // The list holds no entry yet, so the six files make the run fail.
    EXPECT_EQ(run.status, 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].body);
        const std::string path = "display/probe/" + std::to_string(i) + ".cpp";
        const std::string calls = "layers: floor rule broken: " + path + " calls ";
        const std::string breach = calls + (cases[i].calls ? cases[i].calls : "") +
                                   " (defined in display/displays/display_commands.cpp, floor commands)\n";
        // For a breach the complete message is wanted. For the others the search is for the
        // shorter text that ends in "calls ", so that a report of whatever function from that file
        // fails the case. The full path with .cpp keeps file 1 from matching 10 to 13.
        EXPECT_EQ(run.err.find(cases[i].calls ? breach : calls) != std::string::npos,
                  cases[i].calls != nullptr)
            << run.err;
        const std::string include = "layers: floor rule broken: " + path + " includes commands\n";
        // Checked in both directions: the include is reported for the file that has it and for
        // none of the rest.
        EXPECT_EQ(run.err.find(include) != std::string::npos, cases[i].includesCommands) << run.err;
    }
    // An include and a call of the same floor make one entry, the one an include alone makes.
    WriteText(tree.Allowed(), kAllowedHead + entries);
    // The same tree again, now with its six breaches listed. The empty error output shows that
    // these lines account for all that the first run reported.
    const CheckResult listed = tree.Check("");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
}

// Which definitions of a function declared below make the display's call to it a breach.
TEST(LayerCheck, OnlyAnExternalFunctionDefinedAboveIsReachedByName)
{
    // The declaration lies on the display floor, so the caller's include breaks no rule. What
    // decides is where, and how, the function is defined.
    const std::string header = "#pragma once\nint Flip(int frames);\n";
    const std::string caller = "#include \"display/flip.h\"\n\nint Turn()\n{\n    return Flip(2);\n}\n";
    // The definition from its parameter list on. A case puts the start before it: "int Flip",
    // "static int Flip" or "int Screen::Flip".
    const std::string body = "(int frames)\n{\n    return frames;\n}\n";
    const struct {
        const char *what;
        // Added to the header and the caller, which stay the same in each case, so the definition
        // is the one thing that changes the result.
        Files definitions;
        // The folder does not settle the floor alone: display/flip_commands.cpp is reported as
        // floor commands, above the display/turn.cpp beside it. In the last case a second
        // definition in gfx/ serves the call from below, and the one in media/ is no breach.
        const char *breach; // what the message says of the definition; none when no breach
    } cases[] = {
        {"defined by a command file",
         {{"display/flip_commands.cpp", "int Flip" + body}},
         "display/flip_commands.cpp, floor commands"},
        {"defined on the media floor",
         {{"media/flip.cpp", "int Flip" + body}},
         "media/flip.cpp, floor media"},
        {"static above", {{"display/flip_commands.cpp", "static int Flip" + body}}, nullptr},
        {"in an anonymous namespace above",
         {{"media/flip.cpp", "namespace\n{\n\nint Flip" + body + "\n} // namespace\n"}},
         nullptr},
        {"another namespace's function above",
         {{"media/flip.cpp", "namespace video\n{\n\nint Flip" + body + "\n} // namespace video\n"}},
         nullptr},
        {"a member function above",
         {{"media/flip.h", "#pragma once\nstruct Screen {\n    int Flip(int frames);\n};\n"},
          {"media/flip.cpp", "#include \"media/flip.h\"\n\nint Screen::Flip" + body}},
         nullptr},
        {"a lambda above", {{"media/flip.cpp", "auto Flip = [](int frames) { return frames; };\n"}}, nullptr},
        {"defined below as well",
         {{"media/flip.cpp", "int Flip" + body}, {"gfx/flip.cpp", "int Flip" + body}},
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Files files = {{"display/flip.h", header}, {"display/turn.cpp", caller}};
        files.insert(files.end(), c.definitions.begin(), c.definitions.end());
        LayerTree tree(files, kAllowedHead);
        const CheckResult run = tree.Check("");
        EXPECT_EQ(run.status, c.breach ? 1 : 0) << run.err;
        if (c.breach) {
            // Looks for the start of the message up to the closing bracket, so other lines in the
            // output do not disturb it; the status has already told breach from no breach.
            EXPECT_NE(run.err.find("layers: floor rule broken: display/turn.cpp calls Flip (defined in " +
                                   std::string(c.breach) + ")"),
                      std::string::npos)
                << run.err;
        }
    }
}

// What the check sees beyond a header's floor: a call through a header that a listed breach
// lets in, a global variable defined above, and a hook slot that nothing fills.
TEST(LayerCheck, WhatADeclarationBelowDoesNotHide)
{
    // A header in gfx/ that includes one of the objects floor. That include is a breach in itself,
    // which the cases list as allowed; what is tested is a gfx file that gets HasFilters through
    // it.
    const Files filters = {
        {"objects/layer/filters.h", "#pragma once\nint HasFilters();\n"},
        {"objects/layer/filters.cpp", "#include \"objects/layer/filters.h\"\n\nint HasFilters()\n{\n"
                                      "    return 1;\n}\n"},
        {"gfx/transform/tags.h", "#pragma once\n#include \"objects/layer/filters.h\"\nint Tags();\n"},
    };
    // The variables are declared in a header of objects/move and defined in a command file of the
    // same folder, which counts as the higher floor. MoveCount is static there, so a local of that
    // name elsewhere has nothing to do with it.
    const Files moves = {
        {"objects/move/move_lists.h", "#pragma once\nextern int MoveLists;\nextern const int MoveLimit;\n"},
        {"objects/move/layer_move_commands.cpp",
         "#include \"objects/move/move_lists.h\"\n\nint MoveLists = 0;\nconst int MoveLimit = 8;\n"
         "static int MoveCount = 0;\n"},
    };
    // Two slots in a record and one lone pointer, used on the platform floor and filled by the
    // player, once with & before the function and otherwise without. Wake starts as nullptr, which
    // must not pass for a filled slot.
    const Files pump = {
        {"platform/app.h",
         "#pragma once\nstruct PumpRecord {\n    void (*turn)();\n    int (*poll)(int flags);\n"
         "};\nextern PumpRecord Pump;\nextern void (*Wake)();\n"},
        {"platform/app.cpp", "#include \"platform/app.h\"\n\nPumpRecord Pump;\nvoid (*Wake)() = nullptr;\n\n"
                             "int Run()\n{\n    Pump.turn();\n    Wake();\n    return Pump.poll(0);\n}\n"},
        {"player/install.cpp", "#include \"platform/app.h\"\n\nstatic void Turn()\n{\n}\n\n"
                               "static int Poll(int flags)\n{\n    return flags;\n}\n\nvoid Install()\n{\n"
                               "    Pump.turn = Turn;\n    Pump.poll = &Poll;\n    Wake = Turn;\n}\n"},
    };
    // The files with more added, or put in place of those of the same path.
    const auto with = [](Files files, const Files &more) {
        // Files was taken by value, so the base sets above stay unchanged for the cases that
        // follow.
        for (const auto &file : more) {
            auto same = std::find_if(files.begin(), files.end(),
                                     [&](const auto &f) { return f.first == file.first; });
            if (same == files.end())
                files.push_back(file);
            else
                *same = file;
        }
        return files;
    };
    // Both beginnings stop inside a function body, so a case adds the rest of the statement and
    // the closing brace: blit + "Tags();\n}\n" gives a complete file.
    const std::string blit = "#include \"gfx/transform/tags.h\"\n\nint Blit()\n{\n    return ";
    const std::string lists = "#include \"objects/move/move_lists.h\"\n\nint Count(int *moves)\n{\n    ";
    const struct {
        const char *what;
        Files files;
        // Entries put after the head of the list. The filters cases need one for the header's own
        // include, without which its breach would be reported too.
        const char *listed;
        const char *breach; // the message; none when no breach
    } cases[] = {
        {"a call through a header that includes a higher floor",
         with(filters, {{"gfx/blit/blit.cpp", blit + "HasFilters();\n}\n"}}),
         "floor gfx/transform/tags.h objects\n",
         "layers: floor rule broken: gfx/blit/blit.cpp calls HasFilters (defined in "
         "objects/layer/filters.cpp, "
         "floor objects)\n"},
        {"the header alone", with(filters, {{"gfx/blit/blit.cpp", blit + "Tags();\n}\n"}}),
         "floor gfx/transform/tags.h objects\n", nullptr},
        {"a global variable defined above",
         with(moves, {{"objects/move/move_lists.cpp", lists + "return MoveLists;\n}\n"}}), "",
         "layers: floor rule broken: objects/move/move_lists.cpp uses MoveLists (defined in "
         "objects/move/layer_move_commands.cpp, floor commands)\n"},
        {"a constant declared extern above",
         with(moves, {{"objects/move/move_lists.cpp", lists + "return *moves < MoveLimit;\n}\n"}}), "",
         "layers: floor rule broken: objects/move/move_lists.cpp uses MoveLimit (defined in "
         "objects/move/layer_move_commands.cpp, floor commands)\n"},
        {"a member or a local of the name",
         with(moves, {{"objects/move/move_lists.cpp",
                       lists + "int MoveCount = *moves;\n    return MoveCount + moves->MoveLists;\n}\n"}}),
         "", nullptr},
        {"every slot filled", pump, "", nullptr},
        {"a record's slot never filled",
         with(pump,
              {{"player/install.cpp", "#include \"platform/app.h\"\n\nstatic void Turn()\n{\n}\n\n"
                                      "void Install()\n{\n    Pump.turn = Turn;\n    Wake = Turn;\n}\n"}}),
         "", "layers: hook Pump.poll never filled\n"},
        {"a pointer never filled",
         with(pump,
              {{"player/install.cpp", "#include \"platform/app.h\"\n\nstatic void Turn()\n{\n}\n\n"
                                      "static int Poll(int flags)\n{\n    return flags;\n}\n\n"
                                      "void Install()\n{\n    Pump.turn = Turn;\n    Pump.poll = Poll;\n"
                                      "    Wake = nullptr;\n}\n"}}),
         "", "layers: hook Wake never filled\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LayerTree tree(c.files, kAllowedHead + std::string(c.listed));
        const CheckResult run = tree.Check("");
        EXPECT_EQ(run.status, c.breach ? 1 : 0) << run.err;
        // The error output is compared as a whole and not searched: one breach must give exactly
        // this one message, and a listed or absent breach must give none.
        EXPECT_EQ(run.err, c.breach ? c.breach : "");
    }
}

// The hook edges beside the include and call matrices: a slot used on the platform floor and
// filled from the player's.
TEST(LayerCheck, TheMatrixDrawsTheHookEdges)
{
    // The smallest tree with a hook: a record of one slot, called in platform/app.cpp and set in
    // player/install.cpp. The install function includes a header from below and hands its own
    // function down, so no rule is broken.
    const Files files = {
        {"platform/app.h",
         "#pragma once\nstruct PumpRecord {\n    void (*turn)();\n};\nextern PumpRecord Pump;\n"},
        {"platform/app.cpp",
         "#include \"platform/app.h\"\n\nPumpRecord Pump;\n\nvoid Run()\n{\n    Pump.turn();\n}\n"},
        {"player/install.cpp",
         "#include \"platform/app.h\"\n\nstatic void Turn()\n{\n}\n\nvoid Install()\n{\n"
         "    Pump.turn = Turn;\n}\n"},
    };
    LayerTree tree(files, kAllowedHead);
    const CheckResult matrix = tree.Check("--matrix");
    EXPECT_EQ(matrix.status, 0) << matrix.err;
    // The heading carries the totals, here one record, no lone pointer and one slot.
    EXPECT_NE(
        matrix.out.find(
            "Hook edges, row uses a slot that column fills (slots; 1 records and 0 pointers, 1 slots):"),
        std::string::npos)
        << matrix.out;
    // The platform row must read a dash and then 1, for the one slot that the player fills. A
    // pattern is used so that the width of the columns may change.
    EXPECT_TRUE(std::regex_search(matrix.out, std::regex("\nplatform +- +1\n"))) << matrix.out;
    const CheckResult hooks = tree.Check("--hooks");
    EXPECT_EQ(hooks.status, 0) << hooks.err;
    // The listing by slot names both ends of the edge: the function with its floor and file, and
    // the file that calls through the slot. Turn is static, so it is found by the assignment and
    // not by its name from outside.
    EXPECT_NE(hooks.out.find("record Pump of PumpRecord (defined in platform/app.cpp)\n  Pump.turn\n"
                             "    filled by: Turn (player, in player/install.cpp)\n"
                             "    used in:   platform/app.cpp\n"),
              std::string::npos)
        << hooks.out;
}

// A tree with one fixed entry listed (the blit no longer includes the display) and the given
// breaches besides it.
Files BlitTree(const Files &more)
{
    // The bitmap and the codec include the display from gfx/ and so hold two standing breaches.
    // They call nothing from it, which keeps the count to includes. The media files break no rule
    // here and give the added files something higher to reach for.
    Files files = {
        {"display/display.h", "#pragma once\nint DisplayWidth();\n"},
        {"display/display.cpp",
         "#include \"display/display.h\"\n\nint DisplayWidth()\n{\n    return 1;\n}\n"},
        {"media/media.h", "#pragma once\nint MediaCount();\n"},
        {"media/media.cpp", "#include \"media/media.h\"\n\nint MediaCount()\n{\n    return 0;\n}\n"},
        {"gfx/blit/blit.cpp", "// Blits.\nint Blit()\n{\n    return 0;\n}\n"},
        {"gfx/bitmap/bitmap.cpp", "#include \"display/display.h\"\n\nint Width()\n{\n    return 2;\n}\n"},
        {"gfx/codecs/codec.cpp", "#include \"display/display.h\"\n\nint Decode()\n{\n    return 3;\n}\n"},
    };
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// --write may shorten the list and never lengthen it. With a breach that is not listed it must
// fail and leave both the list and the limit as they were, even though the blit's entry could go.
TEST(LayerCheck, WriteOnlyDeletesFixedEntries)
{
    // Three entries for a tree with two of these breaches left. The comment between them shows
    // whether the lines around a deleted one are kept.
    const std::string listed = std::string(kAllowedHead) + "floor gfx/bitmap/bitmap.cpp display\n" +
                               "# the blit is next\nfloor gfx/blit/blit.cpp display\n" +
                               "floor gfx/codecs/codec.cpp display\n";
    const struct {
        const char *what;
        Files more;
        int status;
        // Searched for in both outputs joined, as a refusal and a success need not be printed to
        // the same stream.
        const char *message;
    } cases[] = {
        // The fixed blit does not pay for a new include: nothing is written.
        {"an unlisted include",
         {{"common/unicode.cpp", "#include \"media/media.h\"\n\nint Letters()\n{\n    return 1;\n}\n"}},
         1,
         "layers: floor rule broken: common/unicode.cpp includes media"},
        {"an unlisted call",
         {{"common/unicode.cpp",
           "#include \"common/count.h\"\n\nint Letters()\n{\n    return MediaCount();\n}\n"},
          {"common/count.h", "#pragma once\nint MediaCount();\n"}},
         1,
         "layers: floor rule broken: common/unicode.cpp calls MediaCount (defined in media/media.cpp, floor "
         "media)"},
        {"no new breach", {}, 0, "layers: 1 fixed breaches deleted, 2 left in tools/layers/allowed.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LayerTree tree(BlitTree(c.more), listed);
        // Taken before the run, since --write changes the tree's copy of the script as well as the
        // list.
        const std::string limit = tree.MaxLine();
        // If no limit were found, the comparison after a refused write would hold between two
        // empty strings and prove nothing.
        ASSERT_FALSE(limit.empty());
        const CheckResult run = tree.Check("--write");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
        if (c.status) {
            // The whole text is compared, so a partial write shows too.
            EXPECT_EQ(ReadText(tree.Allowed()), listed);
            EXPECT_EQ(tree.MaxLine(), limit);
            continue;
        }
        // The comments and the order are kept; the limit falls to the entries left.
        EXPECT_EQ(ReadText(tree.Allowed()), std::string(kAllowedHead) +
                                                "floor gfx/bitmap/bitmap.cpp display\n" +
                                                "# the blit is next\nfloor gfx/codecs/codec.cpp display\n");
        // Three entries less the fixed one leave two, whatever the limit was before.
        EXPECT_EQ(tree.MaxLine(), "MAX_ALLOWED = 2");
        // The plain check must accept the list and the lowered limit that --write has just left.
        EXPECT_EQ(tree.Check("").status, 0);
        // Nothing left to delete: the list stays as it is.
        const std::string written = ReadText(tree.Allowed());
        // A second --write finds no fixed entry. It must succeed and change neither file, so it
        // can be run at any time.
        EXPECT_EQ(tree.Check("--write").status, 0);
        EXPECT_EQ(ReadText(tree.Allowed()), written);
        EXPECT_EQ(tree.MaxLine(), "MAX_ALLOWED = 2");
    }
}

// Options that print something must do so with status 0 although the tree has breaches that are
// not listed. An unknown option gives 2, which tells a wrong call from the 1 of a broken rule.
TEST(LayerCheck, OptionsOtherThanTheCheck)
{
    // Breaches the check would report: an option that checks must say so.
    const Files files = BlitTree({{"common/unicode.cpp", "#include \"common/count.h\"\n\nint Letters()\n{\n"
                                                         "    return MediaCount() + MediaCount();\n}\n"},
                                  {"common/count.h", "#pragma once\nint MediaCount();\n"}});
    const struct {
        const char *args;
        int status;
        // An empty string is found in whatever was printed, so the --check case in effect says
        // nothing of the standard output.
        const char *out; // in the standard output
        const char *err; // in the error output; none when it must stay empty
    } cases[] = {
        {"--help", 0, "Usage: check_layers.py [--matrix | --write | --help]", nullptr},
        {"-h", 0, "Usage: check_layers.py", nullptr},
        {"--check", 2, "", "layers: unknown option --check"},
        {"--matrix", 0, "Upward calls by name, row calls column (call sites; 2 in all)", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // A new tree for each option, so that what one run writes can't help or spoil the next.
        LayerTree tree(files, kAllowedHead);
        const CheckResult run = tree.Check(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        if (c.err) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
            // A refused option must also show the usage, and on the error output, where --help
            // prints nothing.
            EXPECT_NE(run.err.find("Usage: check_layers.py"), std::string::npos) << run.err;
        } else {
            // For --matrix this means that the breaches in the tree are drawn in the table and not
            // reported as errors.
            EXPECT_EQ(run.err, "");
        }
        // None of these options may touch the list; that is left to --write.
        EXPECT_EQ(ReadText(tree.Allowed()), kAllowedHead);
    }
}

} // namespace
