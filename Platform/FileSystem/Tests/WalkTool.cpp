// Walks one folder, as the scan would, so tests can run the real walk as
// another (unprivileged) user. Prints each item's relative path, then each
// error as "error:<relative path>:<errno>".
#include "Platform/FileSystem/DirectoryEnumerator.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::vector<std::string> errors;
    auto enumerator = Platform::DirectoryEnumerator::open(argv[1], [&errors](const Platform::EnumerationError& error) {
        errors.push_back("error:" + error.relativePath + ":" + std::to_string(error.error.systemError));
    });
    if (!enumerator) {
        std::printf("refused:%d\n", enumerator.error().systemError);
        return 1;
    }
    while (auto entry = enumerator->next())
        std::printf("%s\n", entry->relativePath.c_str());
    for (const auto& error : errors)
        std::printf("%s\n", error.c_str());
    return 0;
}
