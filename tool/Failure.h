#pragma once

#include <stdexcept>
#include <string>

namespace PvrTool {

// A reason why one file could not be read, understood, encoded or written.
// `file` may be left empty by code that only sees bytes; the caller that
// knows the path fills it in (WithFile) before the message is printed.
class Failure : public std::runtime_error {
public:
    Failure(std::string file, const std::string& reason) : std::runtime_error(reason), file(std::move(file)) {}
    explicit Failure(const std::string& reason) : Failure(std::string(), reason) {}

    const std::string file;
};

// The command line asks for something that cannot be done whatever the
// files hold (conflicting options, an output type the tool cannot write).
class UsageFailure : public Failure {
public:
    using Failure::Failure;
};

// Runs `work`; a Failure without a file name is given `file`.
template <typename Work>
auto WithFile(const std::string& file, Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const UsageFailure&) {
        throw;
    } catch (const Failure& failure) {
        if (!failure.file.empty()) throw;
        throw Failure(file, failure.what());
    }
}

// Documented exit statuses of the tool.
namespace Exit {
constexpr int OK = 0;
constexpr int FILE_FAILURE = 1;  // an input could not be read or encoded, or an output not written
constexpr int USAGE = 2;         // the command line itself is wrong
}  // namespace Exit

}  // namespace PvrTool
