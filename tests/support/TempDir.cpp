/*
 * Gives tests a private directory and small helpers to write, read and date files in it. The
 * constructor creates the directory and the destructor opens up its permissions before deleting
 * it, ignoring errors so that cleanup does not throw.
 */
#include "TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sonvex-test-XXXXXX";
    // mkdtemp() overwrites the six X characters in place, so `pattern` holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    Root = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests make files read-only on purpose; give the owner write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(Root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    // The iterator yields only what lies below Root, so Root itself needs its own call.
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Root, ignored);
}

void WriteFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void BackDate(const std::string& path) {
    using namespace std::chrono_literals;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - 1h);
}

// A file that cannot be opened reads as an empty string, the same as an empty file; callers cannot
// tell the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void MakeDirectory(const std::string& path) {
    std::filesystem::create_directories(path);
}

} // namespace TestSupport
