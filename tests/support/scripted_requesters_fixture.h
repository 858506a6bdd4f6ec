// The scripted requester back end for tests: a private answers file (VX_REQUESTER_ANSWERS)
// and log (VX_REQUESTER_LOG). The answers are lines such as "button 2", "file /a/b.txt"
// (several paths separated by tabs), "path /a", "text hello", "index 1", "font Vera|12|bold",
// "colour 0xFF0000", "cancel" or "error 1010", one per requester in the order they open; the
// full format is described in src/platform/linux/requesters/scripted_requesters.cpp. Each requester
// appends its kind and name=value fields (tab-separated) to the log.
#pragma once

#include "platform/linux/requesters/requesters_internal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace reqtest
{

class ScriptedRequesters
{
  public:
    ScriptedRequesters()
    {
        char pattern[] = "/tmp/vx_requesters.XXXXXX";
        if (mkdtemp(pattern)) folder_ = pattern;
        answers_ = folder_ + "/answers";
        log_ = folder_ + "/log";
        setenv("VX_REQUESTER_ANSWERS", answers_.c_str(), 1);
        setenv("VX_REQUESTER_LOG", log_.c_str(), 1);
        ResetScriptedRequesters();
    }
    ~ScriptedRequesters()
    {
        unsetenv("VX_REQUESTER_ANSWERS");
        unsetenv("VX_REQUESTER_LOG");
        ResetScriptedRequesters();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScriptedRequesters(const ScriptedRequesters &) = delete;
    ScriptedRequesters &operator=(const ScriptedRequesters &) = delete;

    // Replaces the answers (and forgets the log); the next requester takes the first one.
    void Answer(const std::vector<std::string> &lines)
    {
        std::ofstream out(answers_, std::ios::binary | std::ios::trunc);
        for (const std::string &line : lines)
            out << line << '\n';
        std::filesystem::remove(log_);
        ResetScriptedRequesters();
    }

    // One logged requester: its kind under "kind" and its fields.
    using Entry = std::map<std::string, std::string>;
    std::vector<Entry> Log() const
    {
        std::vector<Entry> entries;
        std::ifstream in(log_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            Entry entry;
            size_t start = 0;
            for (bool first = true;; first = false) {
                const size_t tab = line.find('\t', start);
                const std::string part = line.substr(start, tab == std::string::npos ? tab : tab - start);
                if (first) {
                    entry["kind"] = part;
                } else {
                    const size_t eq = part.find('=');
                    entry[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
                }
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            entries.push_back(entry);
        }
        return entries;
    }

    const std::string &Folder() const { return folder_; }

  private:
    std::string folder_, answers_, log_;
};

} // namespace reqtest
