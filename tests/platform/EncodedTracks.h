#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace TestSupport {

// Runs a program found on PATH with an argument vector (no shell) and waits for it; its output
// goes to /dev/null. True when it exited with status 0.
inline bool RunQuietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether this machine's GStreamer has the element (gst-inspect-1.0 from the GStreamer tools).
inline bool HaveGstElement(const std::string& name) {
    return RunQuietly({"gst-inspect-1.0", "--exists", name});
}

// Writes `milliseconds` of a stereo 44.1 kHz sine tone to `path` through `encoder`, a pipeline
// fragment such as "lamemp3enc" or "vorbisenc ! oggmux", with gst-launch-1.0. The path must
// not contain blanks. True when the file was written.
inline bool EncodeTrack(const std::string& path, const std::string& encoder, int milliseconds) {
    std::ostringstream description;
    description << "audiotestsrc num-buffers=" << milliseconds / 10
                << " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
                << encoder << " ! filesink location=" << path;
    std::vector<std::string> arguments{"gst-launch-1.0", "-q"};
    std::istringstream words(description.str());
    for (std::string word; words >> word;)
        arguments.push_back(word);
    return RunQuietly(arguments);
}

} // namespace TestSupport
