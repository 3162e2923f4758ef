/*
 * Carries out the encode and decode commands from options that are already parsed. Encoding is
 * planned in full first, one job for each output, and a small set of threads then claims the jobs
 * by index; each job loads, encodes, wraps and writes one texture. Those threads share one worker
 * pool and one Reporter, which holds their lines back so that output follows job order. Decoding
 * reads one file, makes all its pictures in memory and then writes them one after another.
 * Failures travel as exceptions up to a guard that prints one line and yields the exit status.
 */
#include "Commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <ostream>
#include <thread>
#include <utility>

#include "Alpha.h"
#include "CommandSupport.h"
#include "CompressedFiles.h"
#include "ExifOrientation.h"
#include "FileIo.h"
#include "Orientation.h"
#include "PictureFiles.h"

namespace PvrTool {

namespace {

// Runs one piece of work and turns what it throws into a reported failure
// and its exit status.
int RunReported(const std::function<void(const Failure&)>& report, const std::function<void()>& work)
{
    // The handlers run from specific to general: a UsageFailure is also a Failure, and
    // std::bad_alloc is also a std::exception, so the wider handler placed first would take both
    // and give the wrong status or text.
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

}  // namespace

// Writes straight to console.err with no lock or held lines, so it suits work done while no
// Reporter is alive: the planning of an encode, or a whole decode.
int Guarded(Console& console, const std::function<void()>& work)
{
    return RunReported([&](const Failure& failure) { console.err << FailureLine(failure) << std::endl; }, work);
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string Describe(const Texture& texture)
{
    const std::size_t levels = texture.levels.size();
    std::size_t bytes = 0;
    // Sums over the levels the texture holds, so the total is of texture data alone, without the
    // container's header or any compression of the file.
    for (std::size_t level = 0; level < levels; ++level) bytes += LevelBytes(texture, static_cast<int>(level));
    const std::string shape = ShapeName(texture);
    return FormatName(texture.format) + (texture.srgb ? " sRGB" : "") + ", " +
           SizeText(texture.width, texture.height) + ", " + (shape.empty() ? "" : shape + ", ") +
           std::to_string(levels) +
           (levels == 1 ? " level, " : " levels, ") + std::to_string(bytes) + " bytes of data";
}

namespace {

// Collects the lines of concurrent jobs and prints each job's, in the order
// of the jobs, once it and every job before it have finished; keeps the
// progress line (ProgressBar.h: the fraction of all the jobs' encoding and,
// in a batch, "3 of 10 done") at the bottom of a terminal. Results go to
// standard error when the output is standard output.
class Reporter {
public:
    // The vectors get their final size here, so a job index must stay below `total`. Drawing needs
    // no lock yet, as no other thread can know the object. A batch shows its line at once, while a
    // single job waits for console.progressAfter.
    Reporter(Console& console, bool quiet, std::size_t total, bool resultsToErr)
        : console(console), quiet(quiet), resultsToErr(resultsToErr), total(total),
          progress(console.errIsTerminal && !quiet), lines(total), finished(total, false), fractions(total, 0.0),
          start(std::chrono::steady_clock::now())
    {
        Draw();
    }

    // Finished() draws the line again even after the last job, so this is what finally clears it.
    // It takes no lock: the job threads must have been joined before the Reporter goes.
    ~Reporter() { Erase(); }

    void Result(std::size_t job, const std::string& line)
    {
        if (!quiet) Add(job, resultsToErr, line);
    }

    void Warning(std::size_t job, const Failure& warning)
    {
        // Warnings go to standard error wherever the results go, and quiet drops them along with
        // the results.
        if (!quiet) Add(job, true, WarningLine(warning));
    }

    // Not subject to quiet: a failure is reported even when results and warnings are not.
    void Failed(std::size_t job, const Failure& failure) { Add(job, true, FailureLine(failure)); }

    // Whether the progress line can show: without it the encodes are not
    // asked for their progress at all.
    bool ShowsProgress() const { return progress; }

    // The fraction of the job's encoding done, from any job's thread.
    void Progress(std::size_t job, double fraction)
    {
        if (!progress) return;
        std::lock_guard<std::mutex> lock(mutex);
        fractions[job] = fraction;
        // Limits redraws however often the encoder calls. While Draw() still declines to show a
        // single job, `drawn` stays unset, so each call tries again and the line appears soon
        // after the delay has passed.
        if (std::chrono::steady_clock::now() - drawn >= PROGRESS_REDRAW_INTERVAL) Draw();
    }

    void Finished(std::size_t job)
    {
        // Held across the erase, the printing and the redraw, so that no other thread's progress
        // line can land between the printed lines. Call this once for each job, failed ones too,
        // and after its last line: a job that never finishes holds back all later ones, and a line
        // added afterwards may never be printed.
        std::lock_guard<std::mutex> lock(mutex);
        finished[job] = true;
        fractions[job] = 1;
        ++done;
        Erase();
        // Prints the unbroken run of finished jobs. If job 1 finishes first, finished[0] is false
        // and nothing comes out; when job 0 finishes, the loop prints 0 and then 1, and stops with
        // `printed` at 2.
        for (; printed < total && finished[printed]; ++printed) {
            for (const auto& [toErr, text] : lines[printed]) (toErr ? console.err : console.out) << text << std::endl;
            lines[printed].clear();
        }
        Draw();
    }

private:
    void Add(std::size_t job, bool toErr, const std::string& text)
    {
        // Only stores the line. Nothing reaches a stream until Finished() gets to this job, which
        // keeps the lines of jobs running side by side from mixing.
        std::lock_guard<std::mutex> lock(mutex);
        lines[job].emplace_back(toErr, text);
    }

    void Erase()
    {
        // The caller holds the mutex, except in the destructor. Testing `shown` keeps the erase
        // sequence out of a standard error that is redirected to a file, since the line is never
        // drawn there.
        if (shown) console.err << PROGRESS_ERASE << std::flush;
        shown = false;
    }

    void Draw()
    {
        const auto now = std::chrono::steady_clock::now();
        // The delay holds for a single job only, so a quick encode leaves no flicker; with two or
        // more jobs the line shows from the start.
        if (!progress || (total < 2 && now - start < console.progressAfter)) return;
        double sum = 0;
        for (double fraction : fractions) sum += fraction;
        // All jobs weigh the same, whatever their picture size: with four jobs at 1, 0.5, 0 and 0
        // the line shows 0.375 and 1 of 4 done. The division is sound because a plan has at least
        // one job.
        console.err << PROGRESS_ERASE << ProgressLine(sum / static_cast<double>(total), done, total) << std::flush;
        shown = true;
        drawn = now;
    }

    Console& console;
    const bool quiet;
    const bool resultsToErr;
    const std::size_t total;
    // False when standard error is no terminal or the run is quiet; Draw() then writes nothing and
    // the encoder gets no callback.
    const bool progress;
    std::vector<std::vector<std::pair<bool, std::string>>> lines;  // of each job: (to err, text)
    std::vector<bool> finished;
    std::vector<double> fractions;  // of each job's encoding
    // Counts jobs in whatever order they end, failures included, so it can run ahead of `printed`.
    std::size_t done = 0;
    std::size_t printed = 0;  // jobs whose lines are out
    const std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point drawn;  // the line last drawn
    bool shown = false;                           // the line is on the terminal
    // Guards the held lines, the finished flags, the fractions, the counters and the state of the
    // progress line, as well as both console streams while jobs run.
    std::mutex mutex;
};

// One output file and all that is needed to make it. PlanEncode fills it in; the job threads then
// only read it.
struct EncodeJob {
    std::vector<std::string> inputs;  // one, or the images of --cubemap or --array
    std::string output;
    // Empty when no preview is wanted.
    std::string preview;
    Container container;
    FileCompression compression;  // by the output's name
};

// The container -o asks for: by --container, which a name that says one
// must agree with, else by the name, which must then say one.
Container OutputContainer(const EncodeOptions& options)
{
    const std::string name = DisplayName(options.output, true);
    Container byName;
    // `byName` has a meaning only when this returns true; the code below reads it only in that
    // case.
    const bool named = ContainerNamed(options.output, byName);
    if (options.containerNamed) {
        // Compares extensions, not the containers themselves, so that containers sharing one
        // extension do not clash with the name and --container is free to choose between them.
        if (named && ContainerExtension(byName) != ContainerExtension(options.container)) {
            throw UsageFailure(name, "the name says " + ContainerName(byName) + ", --container says " +
                                         ContainerName(options.container));
        }
        return options.container;
    }
    // Comes before the general check on the name so that someone writing to standard output is
    // asked for --container and not told to rename a stream.
    if (IsStandardStream(options.output)) throw UsageFailure(name, "give --container to name the texture container");
    if (!named) {
        std::string extensions;
        const std::vector<std::string> known = ContainerExtensions();
        for (std::size_t i = 0; i < known.size(); ++i) {
            // Builds a spoken list: no separator before the first, " or " before the last, commas
            // between. Three extensions read "A, B or C", two read "A or B".
            extensions += (i == 0 ? "" : i + 1 == known.size() ? " or " : ", ") + known[i];
        }
        throw UsageFailure(name, "the name says no texture container: name it " + extensions +
                                     " (raw data), or give --container");
    }
    return byName;
}

void RequireNotSame(const std::string& input, const std::string& output)
{
    if (IsSameFile(input, output)) throw UsageFailure(output, "is also an input; refusing to overwrite it");
}

// Settles names and checks option clashes before any picture is read. The first breach throws, so
// a bad combination for one input stops the whole batch before a job has started.
std::vector<EncodeJob> PlanEncode(const EncodeOptions& options)
{
    if (options.inputs.empty()) throw UsageFailure("no input pictures");
    // The two tests are equal when both options are missing and also when both are given, so one
    // comparison refuses both cases.
    if (options.output.empty() == options.outDir.empty()) throw UsageFailure("give either -o OUTPUT or --out-dir DIR");
    const bool oneTexture = options.shape.cubemap || options.shape.array;
    if (!options.output.empty() && options.inputs.size() > 1 && !oneTexture) {
        throw UsageFailure("-o names one output; for several inputs use --out-dir DIR");
    }
    for (const auto& [given, option] : {std::pair{options.settings.srgb, "--srgb"},
                                        std::pair{options.settings.premultiply, "--premultiply"},
                                        std::pair{options.settings.bleed, "--bleed"}}) {
        if (given && IsAlphaOnly(options.settings.format)) {
            throw UsageFailure(std::string(option) + ": alpha-only textures hold no colour");
        }
    }
    const bool fromStandardInput =
        std::any_of(options.inputs.begin(), options.inputs.end(), [](const std::string& input) { return IsStandardStream(input); });
    // Standard input is a single stream and cannot supply several pictures, hence one input at
    // most; it also has no file name from which --out-dir could derive an output.
    if (fromStandardInput && options.inputs.size() > 1) throw UsageFailure("- (standard input) must be the only input");
    if (fromStandardInput && options.output.empty()) throw UsageFailure("standard input has no name for --out-dir; give -o OUTPUT");
    // With --out-dir there is no output name to consult, so the container option decides alone.
    const Container container = options.output.empty() ? options.container : OutputContainer(options);
    if (!options.preview.empty()) {
        if (options.inputs.size() > 1 && !oneTexture) throw UsageFailure("--preview takes one input");
        // Checked while planning, so an unsuitable preview name fails before time is spent on
        // encoding; EncodeOne relies on this when it asks for the picture type without testing the
        // answer.
        RequirePictureName(options.preview);
    }

    // Six inputs with --cubemap make one group of six and so one job; three plain inputs make
    // three groups of one.
    std::vector<std::vector<std::string>> groups;  // the inputs of each output
    if (oneTexture) {
        const std::string option = options.shape.cubemap ? "--cubemap" : "--array";
        if (container == Container::RAW) {
            throw UsageFailure(option + ": " + ContainerName(container) +
                               " files hold one image a level; write a .pvr, .ktx or .ktx2 file");
        }
        if (container == Container::PVR2 && options.shape.array) {
            throw UsageFailure(option + ": " + ContainerName(container) +
                               " files hold no arrays, a cube map at most; write a .pvr, .ktx or .ktx2 file");
        }
        if (fromStandardInput) throw UsageFailure(option + ": the pictures are read from files, not - (standard input)");
        groups.push_back(options.inputs);
    } else {
        for (const std::string& input : options.inputs) groups.push_back({input});
    }

    std::vector<EncodeJob> jobs;
    // Catches inputs that would overwrite each other under --out-dir: a/x.png and b/x.tga both
    // lead to x plus the container's extension. The second emplace adds nothing and returns the
    // first entry, so the message can name both inputs.
    std::map<std::string, std::string> sourceOf;  // output -> input
    for (const std::vector<std::string>& inputs : groups) {
        const std::string& input = inputs.front();
        EncodeJob job{inputs, options.output, options.preview, container, CompressionNamed(options.output)};
        if (job.output.empty()) {
            // stem() drops the last extension only, so "wall.large.png" keeps "wall.large". The
            // input's directory is dropped too, and all outputs land directly in the output
            // directory.
            const std::string name = std::filesystem::path(input).stem().string() + ContainerExtension(options.container);
            job.output = (std::filesystem::path(options.outDir) / name).string();
        }
        const auto [at, added] = sourceOf.emplace(job.output, input);
        if (!added) throw UsageFailure(job.output, "would be written from both " + at->second + " and " + input);
        for (const std::string& each : inputs) RequireNotSame(each, job.output);
        if (options.containerSettings.supercompression != Supercompression::NONE && job.container != Container::KTX2) {
            throw UsageFailure(job.output, "--supercompress: only KTX 2.0 files (.ktx2) are supercompressed");
        }
        if (job.container == Container::PVR2) {
            for (const auto& [given, option] : {std::pair{options.settings.srgb, "--srgb"},
                                                std::pair{options.settings.premultiply, "--premultiply"}}) {
                if (given) throw UsageFailure(job.output, std::string(option) + ": PVR version 2 files cannot record it");
            }
        }
        if (!job.preview.empty()) {
            for (const std::string& each : inputs) RequireNotSame(each, job.preview);
            // Equal spellings are caught as plain text; IsSameFile is there for different
            // spellings of one file.
            if (job.preview == job.output || IsSameFile(job.preview, job.output)) {
                throw UsageFailure(job.preview, "is both the output and the preview");
            }
        }
        jobs.push_back(job);
    }
    return jobs;
}

// The images of `texture` at `level`, decoded and turned upright as
// `orientation` says, each with the file it goes to: `path` itself for one
// image, else ImagePath beside it (the extension of `type`).
struct ImageFile {
    // The layer and face it was decoded from, kept for the report line.
    ImageAt at;
    std::string path;
    Picture picture;
};

// Writes nothing: the pictures stay in memory with their paths, so a caller can have them all
// ready before it touches the disk. The files keep the order of `images`.
std::vector<ImageFile> DecodeImages(const Texture& texture, const std::vector<ImageAt>& images, int level,
                                    Ostrel::Decoder decoder, Orientation orientation, const std::string& path,
                                    PictureType type, Ostrel::WorkerPool& pool)
{
    std::vector<ImageFile> files;
    for (const ImageAt& at : images) {
        Picture picture = DecodeTextureLevel(texture, level, decoder, pool, at.layer, at.face);
        TurnUpright(picture, orientation);
        const std::string file =
            images.size() == 1 ? path : ImagePath(path, type == PictureType::TGA ? ".tga" : ".png", at.layer, at.face);
        files.push_back({at, file, std::move(picture)});
    }
    return files;
}

// Runs on a job thread, several at a time. The encoded file and the decoded previews are complete
// in memory before the first write, so a failure in any step up to there leaves no new output
// behind.
void EncodeOne(std::size_t index, const EncodeJob& job, const EncodeOptions& options, Ostrel::WorkerPool& pool,
               Reporter& reporter)
{
    std::string input;
    for (const std::string& each : job.inputs) input += (input.empty() ? "" : ", ") + DisplayName(each, false);
    const bool several = options.shape.cubemap || options.shape.array;
    // Stays upright for a cube map or array, because LoadImageSet is not asked for it; the remark
    // on turning in the result line therefore appears for single pictures only.
    int exifOrientation = EXIF_ORIENTATION_UPRIGHT;
    ImageSet set;
    if (several) {
        set = LoadImageSet(job.inputs, options.shape, options.size, options.settings.srgb, options.reading);
    } else {
        Picture picture = LoadPicture(job.inputs.front(), options.reading, &exifOrientation);
        set.images.push_back(
            WithFile(input, [&] { return FitPicture(std::move(picture), options.size, options.settings.srgb); }));
    }
    const EncodeSettings& settings = options.settings;
    // Only a warning: the encode goes on as asked. It takes all three conditions, so an alpha-only
    // format with hard-edged alpha, or with another quality, passes silently.
    if (IsAlphaOnly(settings.format) && settings.quality == Ostrel::Quality::Exact &&
        std::any_of(set.images.begin(), set.images.end(), HasSoftAlpha)) {
        const bool four = settings.format == EncodeFormat::ALPHA4;
        reporter.Warning(index, Failure(input, std::string("--format ") + (four ? "alpha4" : "alpha2") +
                                                   " with --quality exact keeps " +
                                                   (four ? "4 levels of alpha" : "only alpha 0 and 255") +
                                                   "; the soft alpha of this picture is quantised (--format rgba, "
                                                   "or any other --quality, keeps it)"));
    }
    if (options.flipY) {
        // Must come before encoding, so that all the mip levels are made from the flipped rows. It
        // goes with the bottomUp mark set after the encode: one without the other would have the
        // texture shown upside down.
        for (Picture& picture : set.images) FlipRows(picture);
    }
    // What cannot be done with this picture (more mip levels than it has) names it too.
    Texture texture = WithFile(input, [&] {
        try {
            EncodeProgress progress;
            // Left empty, the callback tells the encoder that nobody is listening.
            if (reporter.ShowsProgress()) {
                progress = [&reporter, index](double fraction) { reporter.Progress(index, fraction); };
            }
            if (!several) return EncodeTexture(std::move(set.images.front()), settings, pool, progress);
            return EncodeImages(std::move(set.images), set.faces, set.layers, options.shape.array, settings, pool,
                                progress);
        } catch (const UsageFailure& failure) {
            // A failure that already names a file passes unchanged. One without a name is thrown
            // again with the input's, still as a UsageFailure, because RunReported picks the exit
            // status by type.
            if (!failure.file.empty()) throw;
            throw UsageFailure(input, failure.what());
        }
    });
    texture.orientation.bottomUp = options.flipY;
    ContainerSettings containerSettings = options.containerSettings;
    containerSettings.compression = job.compression;
    const std::vector<unsigned char> file = WriteContainer(texture, job.container, containerSettings);
    std::vector<ImageFile> previews;
    if (!job.preview.empty()) {
        PictureType type = PictureType::PNG;
        PictureTypeFor(job.preview, type);
        // The same way up as the input.
        previews = WithFile(job.output, [&] {
            // Decodes level 0 of all the images. Passing the texture's own orientation undoes the
            // flip of --flip-y, which is what brings the preview back to the input's way up.
            return DecodeImages(texture, SelectImages(texture, -1, -1), 0, Ostrel::Decoder::Hardware,
                                texture.orientation, job.preview, type, pool);
        });
    }
    // The texture goes first. If saving a preview then fails, the texture stays on disk, but the
    // job counts as failed and its result line is never reached.
    WriteFileAtomically(job.output, file);
    for (const ImageFile& preview : previews) SavePicture(preview.path, preview.picture, {options.pngLevel, &pool});
    const std::string turned = exifOrientation == EXIF_ORIENTATION_UPRIGHT
                                   ? std::string()
                                   : ", turned upright by its Exif orientation " + std::to_string(exifOrientation) +
                                         " (" + ExifOrientationText(exifOrientation) + ")";
    reporter.Result(index, input + " -> " + DisplayName(job.output, true) + ": " + Describe(texture) + turned);
}

// The type decode writes: by --to, which a name that says one must agree
// with, else by the name.
PictureType OutputPictureType(const DecodeOptions& options)
{
    PictureType byName;
    // As with containers, `byName` is read only when the name did give a type.
    const bool named = PictureTypeFor(options.output, byName);
    const std::string name = DisplayName(options.output, true);
    if (options.outputTypeNamed) {
        if (named && byName != options.outputType) throw UsageFailure(name, "the name and --to say different picture types");
        return options.outputType;
    }
    if (IsStandardStream(options.output)) throw UsageFailure(name, "give --to png or --to tga to name the picture type");
    if (!named) throw UsageFailure(name, "cannot tell the picture type: name it .png or .tga, or give --to png or tga");
    return byName;
}

}  // namespace

int RunEncode(const EncodeOptions& options, Console& console)
{
    std::vector<EncodeJob> jobs;
    // Planning and making the directory run under Guarded, because the Reporter needs the number
    // of jobs and so cannot exist yet. A failure here returns before any thread starts.
    const int planned = Guarded(console, [&] {
        jobs = PlanEncode(options);
        if (!options.outDir.empty()) {
            std::error_code error;
            // A directory that already exists is no error; missing parent directories are made as
            // well.
            std::filesystem::create_directories(options.outDir, error);
            if (error) throw Failure(options.outDir, "cannot create directory: " + error.message());
        }
    });
    if (planned != Exit::OK) return planned;

    // Several inputs are read, filtered and written side by side; their
    // levels take turns on the one pool of all the threads.
    const int threads = std::max(1, options.threads);
    // More workers than jobs would sit idle: 8 threads and 3 jobs give 3 workers, 2 threads and 10
    // jobs give 2.
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), jobs.size()));
    Ostrel::WorkerPool pool(threads);

    Reporter reporter(console, options.quiet, jobs.size(), IsStandardStream(options.output));
    std::atomic<std::size_t> next{0};
    std::atomic<int> worst{Exit::OK};  // USAGE above FILE_FAILURE above OK
    const auto work = [&] {
        // fetch_add hands each index to exactly one worker, so no job runs twice or is skipped. A
        // worker stops at its first index past the end.
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            // The guard sits inside the loop, so a failed job does not stop the others; an
            // exception leaving a std::thread would end the whole program.
            const int status = RunReported([&](const Failure& failure) { reporter.Failed(i, failure); },
                                           [&] { EncodeOne(i, jobs[i], options, pool, reporter); });
            // Raises `worst` and never lowers it. If another thread has stored USAGE in the
            // meantime, the exchange fails and reloads `seen`; a FILE_FAILURE is then no longer
            // above it and the loop ends.
            for (int seen = worst.load(); status > seen && !worst.compare_exchange_weak(seen, status);) {
            }
            // Follows RunReported, so the job's result or failure line is already stored when its
            // turn to print comes.
            reporter.Finished(i);
        }
    };
    std::vector<std::thread> jobThreads;
    // Starts at 1 because the calling thread is the first worker; with one worker no thread is
    // created.
    for (int w = 1; w < workers; ++w) jobThreads.emplace_back(work);
    work();
    // The threads use the pool, the reporter and the job list by reference, so they must end
    // before these locals go and before the final status is read.
    for (std::thread& thread : jobThreads) thread.join();
    return worst.load();
}

int RunDecode(const DecodeOptions& options, Console& console)
{
    return Guarded(console, [&] {
        const PictureType type = OutputPictureType(options);
        // Compares the name as given; the names derived from it for several images are not known
        // until the texture has been read and are checked further down.
        RequireNotSame(options.input, options.output);
        const std::vector<unsigned char> bytes = ReadWholeFile(options.input);
        Ostrel::WorkerPool pool(options.threads);
        const std::string input = DisplayName(options.input, false);
        // Every picture is made before the first is written; only the level
        // asked for is read (inflated).
        Texture texture;
        std::vector<ImageFile> files = WithFile(input, [&] {
            ReadSettings reading = options.reading;
            reading.onlyLevel = options.level;
            // A width above 0 marks raw data, which has no header: format and size then come from
            // the options and not from the bytes.
            texture = options.rawWidth > 0
                          ? ReadRaw(bytes, options.rawFormat, options.rawWidth, options.rawHeight, reading)
                          : ReadContainer(bytes, nullptr, reading);
            // --flip-y: the first row is the bottom one, whatever the file records.
            Orientation orientation = texture.orientation;
            // Only ever sets the flag: without --flip-y the orientation the file records stands.
            if (options.flipY) orientation.bottomUp = true;
            if (!options.layout) {
                std::vector<ImageFile> images =
                    DecodeImages(texture, SelectImages(texture, options.layer, options.face), options.level,
                                 options.decoder, orientation, options.output, type, pool);
                // The count is known only after reading the texture, so the check is made here,
                // still ahead of any output.
                if (images.size() > 1 && IsStandardStream(options.output)) {
                    throw Failure("standard output takes one picture; this " + ShapeName(texture) + " has " +
                                  std::to_string(images.size()) +
                                  " images: give --face and --layer, or --layout, or name a file");
                }
                return images;
            }
            if (!IsCubeMap(texture)) {
                throw Failure("--layout " + CubeLayoutName(*options.layout) + ": the texture is " +
                              (ImageCount(texture) > 1 ? "an " + ShapeName(texture) : std::string("a 2D texture")) +
                              ", not a cube map");
            }
            // Asking for face 0 alone gives one entry for each chosen layer; the faces themselves
            // are fetched in the loop below.
            const std::vector<ImageAt> layers = SelectImages(texture, options.layer, 0);
            if (layers.size() > 1 && IsStandardStream(options.output)) {
                throw Failure("standard output takes one picture; this " + ShapeName(texture) + " has " +
                              std::to_string(layers.size()) + " layers: give --layer, or name a file");
            }
            std::vector<ImageFile> joined;
            for (const ImageAt& layer : layers) {
                std::vector<Picture> faces;
                // A face of -1 selects all the faces of this layer. Only their pictures are kept;
                // the paths made for them are dropped, as the joined picture gets its own.
                for (ImageFile& face : DecodeImages(texture, SelectImages(texture, layer.layer, -1), options.level,
                                                    options.decoder, orientation, options.output, type, pool)) {
                    faces.push_back(std::move(face.picture));
                }
                const std::string path =
                    layers.size() == 1 ? options.output
                                       : ImagePath(options.output, type == PictureType::TGA ? ".tga" : ".png",
                                                   layer.layer, -1);
                // The face is -1 because the picture stands for the whole layer.
                joined.push_back({{layer.layer, -1}, path, JoinCubeLayout(faces, *options.layout)});
            }
            return joined;
        });
        // A loop of its own, ahead of the saving: with both in one loop, some pictures would be
        // written before a later path turned out to be the input.
        for (const ImageFile& file : files) RequireNotSame(options.input, file.path);
        for (const ImageFile& file : files) {
            SavePicture(file.path, file.picture, type, {options.pngLevel, &pool});
            // Quiet skips only the report; the picture has been saved by then.
            if (options.quiet) continue;
            std::string what = "level " + std::to_string(options.level);
            // A plain 2D texture reports just its level, as in "level 0, 512 x 256 RGBA"; layer
            // and face are added only where there is a choice of images.
            if (ImageCount(texture) > 1) {
                if (options.layout) {
                    what += ", " + CubeLayoutName(*options.layout) + " of the faces";
                    if (texture.array) what += ", layer " + std::to_string(file.at.layer);
                } else {
                    what += ", " + ImageLabel(texture, file.at.layer, file.at.face);
                }
            }
            (IsStandardStream(options.output) ? console.err : console.out)
                << input << " -> " << DisplayName(file.path, true) << ": " << what << ", "
                << SizeText(file.picture.width, file.picture.height) << (file.picture.hasAlpha ? " RGBA" : " RGB")
                << std::endl;
        }
    });
}

}  // namespace PvrTool
