// The scripted requester back end of the tests. When VX_REQUESTER_ANSWERS names a file, every
// requester takes the next answer from it instead of showing a dialog:
//
//   one answer per line, in the order the requesters open; blank lines and lines that begin
//   with "#" are skipped
//     button N                      message requester: button N (0 is the last one)
//     file PATH[<tab>PATH...]       file requester: the chosen paths (save: the one path)
//     path PATH                     path requester
//     text TEXT                     string requester: the rest of the line (may be empty)
//     index N                       list requester
//     font FAMILY|SIZE[|STYLES]     font requester; STYLES: bold, italic, underline by blanks
//     colour N                      colour requester, decimal or 0xRRGGBB ("color" too)
//     cancel                        any requester cancelled
//     error N                       any requester fails with error N
//
// A missing or exhausted file, or an answer of another kind, answers as cancelled. When
// VX_REQUESTER_LOG names a file, each requester appends one line to it: its kind, then
// name=value fields separated by tabs (tab, line feed and backslash escaped), so tests can
// check what was asked.
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "platform/linux/requesters/requesters_internal.h"
#include "platform/requesters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

namespace
{

// The answers file read so far: its name and how many answers were taken.
std::string AnswersName;
size_t AnswersTaken = 0;

struct Answer {
    std::string kind; // "" when there is none
    std::string value;
};

Answer NextAnswer()
{
    const char *name = std::getenv("VX_REQUESTER_ANSWERS");
    if (!name) return {};
    if (AnswersName != name) {
        AnswersName = name;
        AnswersTaken = 0;
    }
    std::ifstream in(name, std::ios::binary);
    std::string line;
    size_t seen = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (seen++ < AnswersTaken) continue;
        ++AnswersTaken;
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) return {line, ""};
        return {line.substr(0, blank), line.substr(blank + 1)};
    }
    ++AnswersTaken;
    return {};
}

std::string Escape(const char *text)
{
    if (!text) return "<none>";
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '\t')
            out += "\\t";
        else if (*p == '\n')
            out += "\\n";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

using Field = std::pair<const char *, std::string>;

void Log(const char *kind, DisplayObject *display, std::initializer_list<Field> fields)
{
    const char *name = std::getenv("VX_REQUESTER_LOG");
    if (!name || !*name) return;
    std::string line = kind;
    for (const Field &field : fields)
        line += std::string("\t") + field.first + "=" + field.second;
    line += "\tmarked=" + std::to_string(display ? display->requesterOpen : -1);
    line += '\n';
    if (FILE *f = std::fopen(name, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

// 0 or the error of an "error N" answer.
int ErrorOf(const Answer &answer)
{
    return answer.kind == "error" ? std::atoi(answer.value.c_str()) : 0;
}

long Number(const std::string &text)
{
    return std::strtol(text.c_str(), nullptr, 0);
}

char *Copy(const std::string &text)
{
    char *copy = static_cast<char *>(MemAlloc(text.size() + 1, 1));
    if (copy) std::memcpy(copy, text.data(), text.size());
    return copy;
}

} // namespace

int ScriptedRequestersActive()
{
    return std::getenv("VX_REQUESTER_ANSWERS") != nullptr;
}

void ResetScriptedRequesters()
{
    AnswersName.clear();
    AnswersTaken = 0;
}

int ScriptedSystemRequest(DisplayObject *display, const char *title, const char *body, const char *buttons,
                          int icon, int *choice)
{
    Log("system", display,
        {{"title", Escape(title)},
         {"body", Escape(body)},
         {"buttons", Escape(buttons)},
         {"icon", std::to_string(icon)}});
    const Answer answer = NextAnswer();
    if (answer.kind == "button") *choice = static_cast<int>(Number(answer.value));
    return ErrorOf(answer);
}

int ScriptedFileRequest(DisplayObject *display, const char *title, const char *pattern, int mode,
                        const char *folder, const char *file, OsFileAnswer *answer)
{
    Log("file", display,
        {{"title", Escape(title)},
         {"pattern", Escape(pattern)},
         {"mode", std::to_string(mode)},
         {"folder", Escape(folder)},
         {"file", Escape(file)}});
    const Answer given = NextAnswer();
    if (given.kind != "file") return ErrorOf(given);
    std::vector<std::string> paths;
    size_t start = 0;
    for (;;) {
        const size_t tab = given.value.find('\t', start);
        std::string path =
            given.value.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (!path.empty()) paths.push_back(path);
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (mode != REQ_MULTISELECT && paths.size() > 1) paths.resize(1);
    return FillFileAnswer(paths, mode == REQ_SAVEMODE, answer);
}

int ScriptedPathRequest(DisplayObject *display, const char *title, const char *folder, char **path)
{
    Log("path", display, {{"title", Escape(title)}, {"folder", Escape(folder)}});
    const Answer answer = NextAnswer();
    if (answer.kind != "path") return ErrorOf(answer);
    *path = Copy(answer.value);
    return *path ? 0 : ERR_MEM;
}

int ScriptedStringRequest(DisplayObject *display, const char *title, const char *body,
                          const char *defaultText, int type, int maxLength, int password, char **text)
{
    Log("string", display,
        {{"title", Escape(title)},
         {"body", Escape(body)},
         {"default", Escape(defaultText)},
         {"type", std::to_string(type)},
         {"max", std::to_string(maxLength)},
         {"password", std::to_string(password)}});
    const Answer answer = NextAnswer();
    if (answer.kind != "text") return ErrorOf(answer);
    *text = Copy(answer.value);
    return *text ? 0 : ERR_MEM;
}

int ScriptedListRequest(DisplayObject *display, const char *title, const char *body, const char *entries,
                        int preselected, int *index)
{
    std::string list;
    for (const char *p = entries; p && *p; p += std::strlen(p) + 1)
        list += (list.empty() ? "" : "|") + Escape(p);
    Log("list", display,
        {{"title", Escape(title)},
         {"body", Escape(body)},
         {"entries", list},
         {"preselected", std::to_string(preselected)}});
    const Answer answer = NextAnswer();
    if (answer.kind == "index") *index = static_cast<int>(Number(answer.value));
    return ErrorOf(answer);
}

int ScriptedFontRequest(DisplayObject *display, const char *family, int size, OsFontAnswer *answer)
{
    Log("font", display, {{"family", Escape(family)}, {"size", std::to_string(size)}});
    const Answer given = NextAnswer();
    if (given.kind != "font") return ErrorOf(given);
    const std::string &value = given.value;
    const size_t bar = value.find('|');
    const std::string name = value.substr(0, bar);
    std::snprintf(answer->family, sizeof answer->family, "%s", name.c_str());
    answer->size = bar == std::string::npos ? size : static_cast<int>(Number(value.substr(bar + 1)));
    const size_t second = bar == std::string::npos ? bar : value.find('|', bar + 1);
    const std::string styles = second == std::string::npos ? "" : " " + value.substr(second + 1) + " ";
    answer->bold = styles.find(" bold ") != std::string::npos;
    answer->italic = styles.find(" italic ") != std::string::npos;
    answer->underline = styles.find(" underline ") != std::string::npos;
    answer->weight = answer->bold ? 200 : 80;
    answer->slant = answer->italic ? 100 : 0;
    return 0;
}

int ScriptedColorRequest(DisplayObject *display, const char *title, int initial, int *colour)
{
    Log("colour", display, {{"title", Escape(title)}, {"initial", std::to_string(initial)}});
    const Answer answer = NextAnswer();
    if (answer.kind == "colour" || answer.kind == "color")
        *colour = static_cast<int>(Number(answer.value) & 0xFFFFFF);
    return ErrorOf(answer);
}
