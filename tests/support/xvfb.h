// A private X server for tests that drive the game's real window.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rvtest {

bool executable(const char *path);

// Runs a command on the display to its end; its exit status.
int run_quietly(const std::vector<std::string> &argv, const std::string &display);

// Xvfb on a display number it picks itself, stopped with the object.
struct x_server {
    pid_t pid = -1;
    std::string display;  // ":N" once started
    bool start();
    void stop();
    ~x_server() { stop(); }
};

}  // namespace rvtest
