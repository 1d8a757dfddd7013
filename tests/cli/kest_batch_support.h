// Running the built kest-batch from a test, as a user runs it from a shell.
#pragma once

#include "tests/engine/test_support.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kest {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline std::string quote(const std::string &s) { return "'" + replaceAll(s, "'", "'\\''") + "'"; }

// Runs kest-batch with the arguments; its stderr goes through a file in dir, removed after.
inline Outcome kestBatch(const std::vector<std::string> &args, const TempDir &dir) {
    std::string command = quote(KEST_BATCH);
    for (const auto &a : args)
        command += " " + quote(a);
    const std::string errFile = dir.file(".stderr");
    command += " 2>" + quote(errFile);
    Outcome run{};
    FILE *pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.out.append(buffer.data(), n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = readBytes(errFile);
    std::filesystem::remove(errFile);
    return run;
}

// The lines of a file the program wrote, without their CR LF.
inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The value of the header line that starts with key, or a note that there is none.
inline std::string headerValue(const std::string &path, const std::string &key) {
    for (const std::string &line : lines(readBytes(path)))
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return "(missing " + key + ")";
}

// The names of the entries of a folder.
inline std::set<std::string> filesIn(const std::filesystem::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace kest
