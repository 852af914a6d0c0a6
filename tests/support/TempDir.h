#pragma once

#include <string>
#include <string_view>

namespace TestSupport {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes. Path() ends without a slash.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const noexcept { return Root; }
    std::string operator/(std::string_view name) const { return Root + "/" + std::string(name); }

private:
    std::string Root;
};

void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);
// Sets a file's modification time an hour back, as for music copied long ago: the service holds
// back a file written within the last seconds as one still being copied.
void BackDate(const std::string& path);
void MakeDirectory(const std::string& path);

} // namespace TestSupport
