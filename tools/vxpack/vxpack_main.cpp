// vxpack: wraps a compiled chunk into an applet container, with the line map of the chunk's
// source so that the player's error messages name the file and line.
#include "vxasm/chunk.h"
#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace
{

// Wrong arguments lead here and end the run with exit code 2; files that cannot be read or
// written, and chunks that are refused, give 1 without this text.
void Usage()
{
    std::cerr << "usage: vxpack CHUNK -o APPLET [--compress] [--version MAJOR.MINOR] [--name TEXT]\n"
                 "       [--author TEXT] [--description TEXT] [--version-text TEXT] [--identifier TEXT]\n"
                 "       [--constant NAME=NUMBER | NAME=\"TEXT\"]... [--label NAME=INDEX]...\n"
                 "       [--link NAME=FILE]... [--warning TEXT]... [--latin1] [--icon SIZE=FILE]...\n";
}

// Replaces whatever bytes held. False means that the file could not be opened, and bytes is then
// left as it was; an empty file gives true and no bytes.
bool ReadFile(const std::string &path, vxpack::Bytes &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Cuts at the first equals sign, so the value may contain more of them: "A=b=c" gives "A" and
// "b=c". An empty value is accepted, an empty name is not, and on false both outputs stay
// untouched.
bool Split(const std::string &text, std::string &name, std::string &value)
{
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    name = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

// Notes each function's source (a nested function without one has its parent's) with the
// last line it uses, in the order the sources first appear.
void NoteSourceLines(const vxasm::Function &function, const std::string &parentSource,
                     std::vector<std::pair<std::string, int32_t>> &sources)
{
    // An empty source counts as a missing one. The main function is given "" as its parent's, so a
    // chunk without any source ends up under the empty name, which SourceLineMap skips.
    const std::string source = function.source && !function.source->empty() ? *function.source : parentSource;
    // Starting from the line of the definition gives a function without line info a last line too.
    int32_t last = function.line_defined;
    for (int32_t line : function.line_info)
        last = std::max(last, line);
    auto found =
        std::find_if(sources.begin(), sources.end(), [&](const auto &s) { return s.first == source; });
    if (found == sources.end())
        sources.emplace_back(source, last);
    else
        found->second = std::max(found->second, last);
    // The source passed down is the resolved one, so a name reaches through several levels of
    // functions that have none of their own.
    for (const vxasm::Function &nested : function.nested)
        NoteSourceLines(nested, source, sources);
}

// One range per source file of the chunk, lines 1 to its last, mapped onto themselves:
// the player then reports that file and the chunk's own line. Sources that name no file
// ("=..." and "?...") get none; a chunk that cannot be read gets no map.
std::vector<vxpack::IncludedFile> SourceLineMap(const vxpack::Bytes &chunk)
{
    std::vector<vxpack::IncludedFile> map;
    std::vector<std::pair<std::string, int32_t>> sources;
    try {
        NoteSourceLines(vxasm::ReadChunk(chunk.data(), chunk.size()).main, "", sources);
    } catch (const vxasm::DisError &) {
        return map;
    }
    for (const auto &[source, last] : sources) {
        // A last line below 1 means that no usable line was recorded, and a range from 1 to it
        // would be empty or reversed.
        if (source.empty() || source[0] == '=' || source[0] == '?' || last < 1) continue;
        vxpack::IncludedFile range;
        range.firstLine = 1;
        range.lastLine = last;
        range.lineOffset = 0;
        // The leading '@' marks a file name and is dropped here only; containingFile keeps the
        // source exactly as the chunk spells it. "@demo.src" gives "demo.src" and "@demo.src".
        range.includedFile = source[0] == '@' ? source.substr(1) : source;
        range.containingFile = source;
        map.push_back(range);
    }
    return map;
}

// Why the bytes are no compiled chunk, or "" when they are one: an applet packed from
// anything else would only fail when run.
std::string NoChunk(const vxpack::Bytes &bytes)
{
    static const uint8_t signature[4] = {27, 'V', 'X', 'B'};
    // The size test has to come first, since the comparison reads four bytes from the start of the
    // vector.
    if (bytes.size() < 4 || !std::equal(signature, signature + 4, bytes.begin())) return "no chunk signature";
    try {
        // The result is thrown away: the chunk is parsed only to see whether the reader throws,
        // and its message then becomes the reason that main prints.
        vxasm::ReadChunk(bytes.data(), bytes.size());
    } catch (const vxasm::DisError &e) {
        return e.what();
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    std::string chunkPath, outPath;
    bool compress = false;
    int major = 8, minor = 0;
    std::vector<std::pair<int, std::string>> headers;
    std::vector<vxpack::Constant> constants;
    std::vector<std::pair<std::string, uint32_t>> labels;
    std::vector<vxpack::LinkedFile> linked;
    std::vector<vxpack::Declaration> declarations;
    std::vector<vxpack::AppIcon> icons;
    bool latin1 = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps the loop's own i, captured by reference, so the value is not read again as an
        // option. A value may start with '-'; if none is left, the program ends here.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        std::string name, value;
        if (arg == "-o") {
            outPath = next();
        } else if (arg == "--compress") {
            compress = true;
        } else if (arg == "--latin1") {
            latin1 = true;
        } else if (arg == "--version") {
            // Both numbers are required: "8.0" converts two fields, while "8" converts one and is
            // refused.
            if (std::sscanf(next().c_str(), "%d.%d", &major, &minor) != 2) {
                Usage();
                return 2;
            }
        } else if (arg == "--name" || arg == "--version-text" || arg == "--author" ||
                   arg == "--description" || arg == "--identifier") {
            int tag = arg == "--name"           ? vxpack::kTitleTag
                      : arg == "--version-text" ? vxpack::kVersionTextTag
                      : arg == "--author"       ? vxpack::kAuthorTag
                      : arg == "--description"  ? vxpack::kDescriptionTag
                                                : vxpack::kIdentifierTag;
            headers.emplace_back(tag, next());
        } else if (arg == "--constant" && Split(next(), name, value)) {
            vxpack::Constant c;
            c.name = name;
            // The quotes must reach the program, so a shell needs them escaped. The length test
            // keeps a single quote character from serving as both ends; NAME="" is an empty string
            // constant.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                c.isString = true;
                c.text = value.substr(1, value.size() - 2);
            } else {
                c.number = std::strtod(value.c_str(), nullptr);
            }
            constants.push_back(c);
        } else if (arg == "--label" && Split(next(), name, value)) {
            labels.emplace_back(name, static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10)));
        } else if (arg == "--link" && Split(next(), name, value)) {
            vxpack::LinkedFile file;
            file.name = name;
            if (!ReadFile(value, file.data)) {
                std::cerr << "vxpack: cannot read " << value << "\n";
                return 1;
            }
            linked.push_back(file);
        } else if (arg == "--warning") {
            vxpack::Declaration d;
            d.type = vxpack::kWarning;
            // Taken before the push, so the ids run 1, 2, 3 in the order of the warnings.
            d.id = static_cast<int32_t>(declarations.size() + 1);
            d.name = next();
            declarations.push_back(d);
        } else if (arg == "--icon" && Split(next(), name, value)) {
            vxpack::AppIcon icon;
            // One number gives both sides: 48=FILE makes an icon of 48 by 48, with the file's
            // bytes stored as read.
            icon.width = icon.height = std::atoi(name.c_str());
            if (!ReadFile(value, icon.data)) {
                std::cerr << "vxpack: cannot read " << value << "\n";
                return 1;
            }
            icons.push_back(icon);
        } else if (!arg.empty() && arg[0] != '-' && chunkPath.empty()) {
            chunkPath = arg;
        } else {
            Usage();
            return 2;
        }
    }
    if (chunkPath.empty() || outPath.empty()) {
        Usage();
        return 2;
    }
    vxpack::Bytes chunk;
    if (!ReadFile(chunkPath, chunk)) {
        std::cerr << "vxpack: cannot read " << chunkPath << "\n";
        return 1;
    }
    if (std::string why = NoChunk(chunk); !why.empty()) {
        std::cerr << "vxpack: " << chunkPath << " is no compiled chunk (" << why << ")\n";
        return 1;
    }
    vxpack::AppletBuilder builder;
    builder.Version(major, minor);
    for (const auto &[tag, text] : headers)
        builder.HeaderString(tag, text);
    // The flag is written with an explicit 0, as the parameter's default is 1; without --latin1
    // the tag is not added at all.
    if (latin1) builder.DisplayFlag(35, 0);
    if (!labels.empty()) builder.Labels(labels);
    if (!constants.empty()) builder.Constants(constants);
    if (!linked.empty()) builder.LinkedFiles(linked);
    if (!declarations.empty()) builder.Declarations(declarations);
    std::vector<vxpack::IncludedFile> lineMap = SourceLineMap(chunk);
    if (!lineMap.empty()) builder.IncludedFiles(27, lineMap);
    builder.Script(chunk).AppIcons(icons);
    vxpack::Bytes applet = builder.Build(compress);
    // Opened only once the whole applet is in memory, so any earlier error leaves an existing
    // output file as it was.
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(applet.data()), static_cast<std::streamsize>(applet.size()));
    // A failed open leaves the stream in a failed state in which write does nothing, so this test
    // reports that case too.
    if (!out) {
        std::cerr << "vxpack: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}
