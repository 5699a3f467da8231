// A board root of a fuzz target's own: the agent may store settings (a Set through
// params_set), so a target that runs it sets PRINTSRV_ROOT to a fresh directory before any
// static initialiser reads it, and removes the directory at exit. A target defines one
// FuzzBoardRoot with init_priority(101).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

struct FuzzBoardRoot {
    std::string path;
    FuzzBoardRoot() {
        char pattern[] = "/tmp/pssfuzz.XXXXXX";
        if (!mkdtemp(pattern)) abort();
        path = pattern;
        setenv("PRINTSRV_ROOT", path.c_str(), 1);
        std::filesystem::create_directories(path + "/etc");
        std::filesystem::create_directories(path + "/var");
    }
    ~FuzzBoardRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
