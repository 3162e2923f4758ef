#include "Commands.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <ostream>
#include <thread>
#include <utility>

#include "FileIo.h"
#include "Metrics.h"
#include "PictureFiles.h"
#include "pvrtc/format/WordGrid.h"

namespace PvrTool {

namespace {

// Runs one piece of work and turns what it throws into a reported failure
// and its exit status.
int RunReported(const std::function<void(const Failure&)>& report, const std::function<void()>& work)
{
    try {
        work();
        return Exit::OK;
    } catch (const UsageFailure& failure) {
        report(failure);
        return Exit::USAGE;
    } catch (const Failure& failure) {
        report(failure);
        return Exit::FILE_FAILURE;
    } catch (const std::bad_alloc&) {
        report(Failure("out of memory"));
        return Exit::FILE_FAILURE;
    } catch (const std::exception& error) {
        report(Failure(error.what()));
        return Exit::FILE_FAILURE;
    }
}

int Guarded(Console& console, const std::function<void()>& work)
{
    return RunReported([&](const Failure& failure) { console.err << FailureLine(failure) << std::endl; }, work);
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string Describe(const Texture& texture)
{
    std::size_t bytes = 0;
    for (const auto& level : texture.levels) bytes += level.size();
    const std::size_t levels = texture.levels.size();
    return FormatName(texture.format) + (texture.srgb ? " sRGB" : "") + ", " +
           SizeText(texture.width, texture.height) + ", " + std::to_string(levels) +
           (levels == 1 ? " level, " : " levels, ") + std::to_string(bytes) + " bytes of data";
}

// Serialises the lines of concurrent jobs and keeps a batch's progress line
// ("pvrtc: 3 of 10 done") at the bottom of a terminal.
class Reporter {
public:
    Reporter(Console& console, bool quiet, std::size_t total)
        : console(console), quiet(quiet), total(total), progress(console.errIsTerminal && !quiet && total > 1)
    {
        Draw();
    }

    ~Reporter()
    {
        if (progress) console.err << "\r\033[K" << std::flush;
    }

    void Result(const std::string& line)
    {
        if (quiet) return;
        std::lock_guard<std::mutex> lock(mutex);
        Erase();
        console.out << line << std::endl;
        Draw();
    }

    void Failed(const Failure& failure)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Erase();
        console.err << FailureLine(failure) << std::endl;
        Draw();
    }

    void Finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        Draw();
    }

private:
    void Erase()
    {
        if (progress) console.err << "\r\033[K" << std::flush;
    }

    void Draw()
    {
        if (progress) console.err << "\rpvrtc: " << done << " of " << total << " done" << std::flush;
    }

    Console& console;
    const bool quiet;
    const std::size_t total;
    const bool progress;
    std::size_t done = 0;
    std::mutex mutex;
};

struct EncodeJob {
    std::string input;
    std::string output;
    std::string preview;
};

void RequireNotSame(const std::string& input, const std::string& output)
{
    if (IsSameFile(input, output)) throw UsageFailure(output, "is also an input; refusing to overwrite it");
}

std::vector<EncodeJob> PlanEncode(const EncodeOptions& options)
{
    if (options.inputs.empty()) throw UsageFailure("no input pictures");
    if (options.output.empty() == options.outDir.empty()) throw UsageFailure("give either -o OUTPUT or --out-dir DIR");
    if (!options.output.empty() && options.inputs.size() > 1) {
        throw UsageFailure("-o names one output; for several inputs use --out-dir DIR");
    }
    if (options.settings.srgb && IsAlphaOnly(options.settings.format)) {
        throw UsageFailure("--srgb: alpha-only textures hold no colour");
    }
    if (!options.preview.empty()) {
        if (options.inputs.size() > 1) throw UsageFailure("--preview takes one input");
        RequirePictureName(options.preview);
    }

    std::vector<EncodeJob> jobs;
    std::map<std::string, std::string> sourceOf;  // output -> input
    for (const std::string& input : options.inputs) {
        EncodeJob job{input, options.output, options.preview};
        if (job.output.empty()) {
            const std::string name = std::filesystem::path(input).stem().string() + ContainerExtension(options.container);
            job.output = (std::filesystem::path(options.outDir) / name).string();
        }
        const auto [at, added] = sourceOf.emplace(job.output, input);
        if (!added) throw UsageFailure(job.output, "would be written from both " + at->second + " and " + input);
        RequireNotSame(input, job.output);
        if (!job.preview.empty()) {
            RequireNotSame(input, job.preview);
            if (job.preview == job.output || IsSameFile(job.preview, job.output)) {
                throw UsageFailure(job.preview, "is both the output and the preview");
            }
        }
        jobs.push_back(job);
    }
    return jobs;
}

void EncodeOne(const EncodeJob& job, const EncodeOptions& options, Ostrel::WorkerPool& pool, Reporter& reporter)
{
    Picture picture = LoadPicture(job.input);
    if (options.flipY) FlipRows(picture);
    const Texture texture =
        WithFile(job.input, [&] { return EncodeTexture(std::move(picture), options.settings, pool); });
    WriteFileAtomically(job.output, WriteContainer(texture, ContainerFor(job.output)));
    if (!job.preview.empty()) {
        Picture decoded =
            WithFile(job.output, [&] { return DecodeTextureLevel(texture, 0, Ostrel::Decoder::Hardware, pool); });
        if (options.flipY) FlipRows(decoded);  // the same way up as the input
        SavePicture(job.preview, decoded);
    }
    reporter.Result(job.input + " -> " + job.output + ": " + Describe(texture));
}

// A picture file, or level 0 of a PVR or KTX texture.
Picture LoadComparable(const std::string& path, Ostrel::Decoder decoder, Ostrel::WorkerPool& pool)
{
    if (ContainerFor(path) == Container::RAW) return LoadPicture(path);
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    return WithFile(path, [&] { return DecodeTextureLevel(ReadContainer(bytes), 0, decoder, pool); });
}

}  // namespace

std::string FailureLine(const Failure& failure)
{
    return "pvrtc: error: " + (failure.file.empty() ? std::string() : failure.file + ": ") + failure.what();
}

int RunEncode(const EncodeOptions& options, Console& console)
{
    std::vector<EncodeJob> jobs;
    const int planned = Guarded(console, [&] {
        jobs = PlanEncode(options);
        if (!options.outDir.empty()) {
            std::error_code error;
            std::filesystem::create_directories(options.outDir, error);
            if (error) throw Failure(options.outDir, "cannot create directory: " + error.message());
        }
    });
    if (planned != Exit::OK) return planned;

    // Several inputs are read, filtered and written side by side; their
    // levels take turns on the one pool of all the threads.
    const int threads = std::max(1, options.threads);
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), jobs.size()));
    Ostrel::WorkerPool pool(threads);

    Reporter reporter(console, options.quiet, jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyFailed{false};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const int status = RunReported([&](const Failure& failure) { reporter.Failed(failure); },
                                           [&] { EncodeOne(jobs[i], options, pool, reporter); });
            if (status != Exit::OK) anyFailed = true;
            reporter.Finished();
        }
    };
    std::vector<std::thread> jobThreads;
    for (int w = 1; w < workers; ++w) jobThreads.emplace_back(work);
    work();
    for (std::thread& thread : jobThreads) thread.join();
    return anyFailed ? Exit::FILE_FAILURE : Exit::OK;
}

int RunDecode(const DecodeOptions& options, Console& console)
{
    return Guarded(console, [&] {
        RequirePictureName(options.output);
        RequireNotSame(options.input, options.output);
        const std::vector<unsigned char> bytes = ReadWholeFile(options.input);
        Ostrel::WorkerPool pool(options.threads);
        Picture picture = WithFile(options.input, [&] {
            const Texture texture = options.rawWidth > 0
                                        ? ReadRaw(bytes, options.rawFormat, options.rawWidth, options.rawHeight)
                                        : ReadContainer(bytes);
            return DecodeTextureLevel(texture, options.level, options.decoder, pool);
        });
        if (options.flipY) FlipRows(picture);
        SavePicture(options.output, picture);
        if (!options.quiet) {
            console.out << options.input << " -> " << options.output << ": level " << options.level << ", "
                        << SizeText(picture.width, picture.height) << (picture.hasAlpha ? " RGBA" : " RGB")
                        << std::endl;
        }
    });
}

int RunCompare(const CompareOptions& options, Console& console)
{
    return Guarded(console, [&] {
        if (!options.diff.empty()) RequirePictureName(options.diff);
        Ostrel::WorkerPool pool(options.threads);
        const Picture first = LoadComparable(options.first, options.decoder, pool);
        const Picture second = LoadComparable(options.second, options.decoder, pool);
        const Comparison comparison = WithFile(options.second, [&] { return ComparePictures(first, second); });
        if (!options.diff.empty()) SavePicture(options.diff, DifferencePicture(first, second, options.diffScale));
        console.out << "size: " << SizeText(first.width, first.height) << "\n" << FormatComparison(comparison)
                    << std::flush;
    });
}

int RunInfo(const std::string& path, Console& console)
{
    return Guarded(console, [&] {
        const std::vector<unsigned char> bytes = ReadWholeFile(path);
        Container container;
        HeaderFields fields;
        const Texture texture = WithFile(path, [&] { return ReadContainer(bytes, &container, &fields); });
        std::ostream& out = console.out;
        out << "file: " << path << "\n"
            << "container: " << ContainerName(container) << "\n"
            << "texture: " << Describe(texture) << "\n"
            << "format: " << FormatName(texture.format) << "\n"
            << "size: " << SizeText(texture.width, texture.height) << "\n"
            << "levels: " << texture.levels.size() << "\n"
            << "colour space: " << (texture.srgb ? "sRGB" : "linear") << "\n"
            << "flags: " << (texture.premultiplied ? "premultiplied alpha" : "none") << "\n";
        // Each level's words: at least 2 x 2, so the smallest levels are stored as that tile.
        for (std::size_t level = 0; level < texture.levels.size(); ++level) {
            const int width = LevelSide(texture.width, static_cast<int>(level));
            const int height = LevelSide(texture.height, static_cast<int>(level));
            const auto grid = Ostrel::Data::WordGrid::ForLevel(width, height, Ostrel::WordWidth(texture.format));
            out << "level " << level << ": " << SizeText(width, height) << ", " << SizeText(grid.wordsX, grid.wordsY)
                << " words, " << texture.levels[level].size() << " bytes\n";
        }
        out << "header:\n";
        for (const auto& [name, value] : fields) out << "  " << name << ": " << value << "\n";
        out << std::flush;
    });
}

}  // namespace PvrTool
