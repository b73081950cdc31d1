// Start-up figures, measured from outside: the engine program playing the
// sample game from its start to the first frame of its first level, against
// the minimal toolkit + GL canvas program (`startup_minimal`) plus the
// start-up's timer waits plus reading, decoding and uploading the images
// that the loading screen and the first level show, the plain way. The
// programs run in turn, each round in another order; the figures are
// medians. Memory is the peak resident memory of each program (the child's
// ru_maxrss from wait4): the game's against the memory anchor
// (`startup_memory_anchor`), the minimal program linked with the engine's
// libraries that opens the sound device and shows the same images, padded
// to powers of two, drawn once.
//
// startup_bench GAME_PROGRAM MINIMAL_PROGRAM MEMORY_ANCHOR SAMPLE_GAME_FOLDER [rounds]
//
// The game runs in a copy of the game folder whose "GameEngine.cnf" lets
// the progress lines (log level 3) through: the frame loop writes
// "Level.Notify ...End" into the information log after each frame, so the
// first such line marks the first frame of the first level. The game is
// then ended. Needs an X display (xvfb-run).
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The start-up's timer waits: two ticks of the game's timer 100 ms apart,
// then the level's timer of 20 ms before the frame loop.
constexpr double TimerWaitsMs = 100 + 100 + 20;

// The images that the sample game's loading screen and first level show
// (the hero's six frames, the two stars, the font and the meadow).
const char* const FirstLevelImages[] = {
    "images/loading.tga",    "images/backdrop.tga",   "images/fonts/sample.tga",
    "anim/hero_south1.tga",  "anim/hero_south2.tga",  "anim/hero_north1.tga",
    "anim/hero_north2.tga",  "anim/hero_east1.tga",   "anim/hero_east2.tga",
    "anim/star1.tga",        "anim/star2.tga",
};

// Progress lines of the game's start-up, in the order they are written,
// shown as the game's phases.
const char* const Milestones[] = {
    "\"InitFrame\"", "\"App Init End\"", "\"LoadingScreen\"", "\"InitSoundEngine\"",
    "\"StartingLevel\"", "\"VoGame::Notify End\"", "Level.Notify ...End",
};
constexpr const char* FirstFrameLine = "Level.Notify ...End";
// A game that has not drawn its first frame after this long hangs: the
// bound of one test, as a loaded machine may take many times the seconds a
// quiet one does.
constexpr int RunTimeoutMs = 120000;
// The most the game's peak resident memory may exceed the memory anchor's.
constexpr double MemoryGoalMiB = 4.0;

struct Run {
    double ms = 0;             // start to the first frame
    double peakMiB = 0;        // the child's peak resident memory
    double imagesMs = 0;       // startup_minimal's own figure for its images
    std::vector<double> phases;  // milestones, ms since the start (game only)
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The bench's work folder, removed at the end and on failure.
fs::path g_work;

[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "startup_bench: %s\n", text.c_str());
    if (!g_work.empty())
        fs::remove_all(g_work);
    std::exit(1);
}

// The local time of day in milliseconds, as the information log writes it.
double LocalMsOfDay(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sub = when - std::chrono::system_clock::from_time_t(seconds);
    return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
           std::chrono::duration<double, std::milli>(sub).count();
}

// The information log is UTF-16LE; its progress lines are ASCII.
std::string AsciiOfUtf16(const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    return text;
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "HH:MM:SS:ms" at the start of a log line, in milliseconds of the day.
std::optional<double> LineTime(const std::string& line)
{
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d:%d", &h, &m, &s, &ms) != 4)
        return std::nullopt;
    return ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
}

// Milliseconds from the start to the first line of each milestone.
std::vector<double> Phases(const std::string& log, double startMsOfDay)
{
    std::vector<double> phases;
    std::istringstream lines(log);
    std::string line;
    size_t next = 0;
    while (next < std::size(Milestones) && std::getline(lines, line)) {
        if (line.find(Milestones[next]) == std::string::npos)
            continue;
        if (auto at = LineTime(line))
            phases.push_back(*at - startMsOfDay);
        ++next;
    }
    return phases;
}

// Where a child's error output goes, to be shown when it fails.
fs::path ErrorsPath()
{
    return g_work / "errors.txt";
}

std::string ErrorsOfChild()
{
    return ReadWhole(ErrorsPath());
}

// In the child: its folder, its HOME, its output to `outFd` and its errors
// to the errors file.
void SetUpChild(const fs::path& folder, const fs::path& home, int outFd)
{
    if (::chdir(folder.c_str()) != 0)
        _exit(126);
    ::setenv("HOME", home.c_str(), 1);
    ::dup2(outFd, STDOUT_FILENO);
    const int errors = ::open(ErrorsPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors >= 0)
        ::dup2(errors, STDERR_FILENO);
}

double PeakMiBOf(pid_t pid)
{
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) < 0)
        Fail("wait4 failed");
    return double(usage.ru_maxrss) / 1024.0;
}

// Ends the game as a termination request does, so that it lets go of its
// instance lock (a killed game leaves the lock behind, and a new process
// with the same number would make the next start refuse to run); a game
// that has not ended after ten seconds is killed.
double EndGame(pid_t pid)
{
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            return PeakMiBOf(pid);
        }
        ::usleep(2000);
    }
    return double(usage.ru_maxrss) / 1024.0;
}

// The game from its start to the first frame of the first level.
Run RunGame(const std::string& program, const fs::path& folder, const fs::path& home)
{
    const fs::path log = folder / "Sample.info_log.txt";
    fs::remove(log);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CREATE) < 0)
        Fail("cannot watch " + folder.string());

    const auto wallStart = std::chrono::system_clock::now();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        SetUpChild(folder, home, null);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Run run;
    std::string text;
    for (;;) {
        pollfd event{watch, POLLIN, 0};
        const int left = RunTimeoutMs - int(MsBetween(start, Clock::now()));
        int status = 0;
        const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended || left <= 0) {
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            const size_t tail = text.size() > 2000 ? text.size() - 2000 : 0;
            Fail(std::string(ended ? "the game ended" : "the game hung") +
                 " before the first frame of its first level; its log ends:\n" + text.substr(tail) +
                 "\nits errors:\n" + ErrorsOfChild());
        }
        if (::poll(&event, 1, std::min(left, 100)) <= 0)
            continue;
        char drain[4096];
        [[maybe_unused]] const ssize_t n = ::read(watch, drain, sizeof drain);
        text = AsciiOfUtf16(ReadWhole(log));
        if (text.find(FirstFrameLine) != std::string::npos)
            break;
    }
    run.ms = MsBetween(start, Clock::now());
    run.peakMiB = EndGame(pid);
    ::close(watch);
    run.phases = Phases(text, LocalMsOfDay(wallStart));
    return run;
}

// The minimal program (or the memory anchor) from its start to its swapped
// frame, with images to upload first or without.
Run RunMinimal(const std::string& program, const fs::path& folder, const fs::path& home,
               const std::vector<std::string>& images)
{
    int out[2];
    if (::pipe(out) != 0)
        Fail("pipe failed");
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        SetUpChild(folder, home, out[1]);
        std::vector<char*> args{const_cast<char*>(program.c_str())};
        for (const std::string& image : images)
            args.push_back(const_cast<char*>(image.c_str()));
        args.push_back(nullptr);
        ::execv(program.c_str(), args.data());
        _exit(127);
    }
    ::close(out[1]);
    Run run;
    FILE* lines = ::fdopen(out[0], "r");
    char line[256];
    bool drawn = false;
    while (std::fgets(line, sizeof line, lines)) {
        if (std::strncmp(line, "images_ms ", 10) == 0)
            run.imagesMs = std::atof(line + 10);
        if (std::strncmp(line, "first frame", 11) == 0) {
            run.ms = MsBetween(start, Clock::now());
            drawn = true;
            break;
        }
    }
    std::fclose(lines);
    run.peakMiB = PeakMiBOf(pid);
    if (!drawn)
        Fail("the minimal program drew no frame; its errors:\n" + ErrorsOfChild());
    return run;
}

// Width x height x 4 bytes of a TGA file, from its header.
double DecodedBytes(const fs::path& path)
{
    const std::string head = ReadWhole(path).substr(0, 18);
    if (head.size() < 18)
        Fail("no image " + path.string());
    auto u16 = [&](size_t at) { return unsigned(uint8_t(head[at])) | unsigned(uint8_t(head[at + 1])) << 8; };
    return double(u16(12)) * u16(14) * 4;
}

// A copy of the game folder whose settings let progress lines through.
void PrepareGame(const fs::path& sample, const fs::path& game)
{
    fs::copy(sample, game, fs::copy_options::recursive);
    std::istringstream settings(ReadWhole(game / "GameEngine.cnf"));
    std::ostringstream changed;
    std::string line;
    while (std::getline(settings, line)) {
        if (line.rfind("LogInRelease=", 0) != 0)
            changed << line << "\n";
    }
    changed << "LogInRelease=3\n";
    std::ofstream(game / "GameEngine.cnf", std::ios::binary) << changed.str();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: startup_bench GAME_PROGRAM MINIMAL_PROGRAM MEMORY_ANCHOR SAMPLE_GAME_FOLDER [rounds]\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run)\n");
        return 77;
    }
    const std::string gameProgram = fs::absolute(argv[1]).string();
    const std::string minimalProgram = fs::absolute(argv[2]).string();
    const std::string anchorProgram = fs::absolute(argv[3]).string();
    const fs::path sample = fs::absolute(argv[4]);
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 9;

    char pattern[] = "/tmp/startup_bench.XXXXXX";
    if (!::mkdtemp(pattern))
        Fail("cannot make a work folder");
    const fs::path work = pattern;
    g_work = work;
    const fs::path game = work / "game";
    PrepareGame(sample, game);
    // One instance per title and HOME: each program has a home of its own.
    const fs::path gameHome = work / "home-game";
    const fs::path minimalHome = work / "home-minimal";
    fs::create_directories(gameHome);
    fs::create_directories(minimalHome);

    std::vector<std::string> images;
    double pixelBytes = 0;
    for (const char* name : FirstLevelImages) {
        images.push_back((game / name).string());
        pixelBytes += DecodedBytes(game / name);
    }

    std::vector<double> gameMs, minimalMs, imagesMs, gamePeak, minimalPeak, anchorPeak;
    std::vector<std::vector<double>> phases(std::size(Milestones));
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 4; ++side) {
            switch ((round + side) % 4) {
            case 0: {
                const Run run = RunGame(gameProgram, game, gameHome);
                gameMs.push_back(run.ms);
                gamePeak.push_back(run.peakMiB);
                for (size_t i = 0; i < run.phases.size(); ++i)
                    phases[i].push_back(run.phases[i]);
                break;
            }
            case 1: {
                const Run run = RunMinimal(minimalProgram, game, minimalHome, {});
                minimalMs.push_back(run.ms);
                minimalPeak.push_back(run.peakMiB);
                break;
            }
            case 2:
                imagesMs.push_back(RunMinimal(minimalProgram, game, minimalHome, images).imagesMs);
                break;
            default:
                anchorPeak.push_back(RunMinimal(anchorProgram, game, minimalHome, images).peakMiB);
            }
        }
    }
    fs::remove_all(work);

    const double minimal = Median(minimalMs);
    const double imageLoad = Median(imagesMs);
    const double anchor = minimal + TimerWaitsMs + imageLoad;
    const double sampleGame = Median(gameMs);
    const double pixelsMiB = pixelBytes / (1024.0 * 1024.0);
    std::printf("start-up to the first frame, medians of %d runs each (ms)\n", rounds);
    std::printf("  minimal toolkit + GL canvas program, clear and swap   %8.1f\n", minimal);
    std::printf("  + the start-up's timer waits (100 + 100 + 20)         %8.1f\n", TimerWaitsMs);
    std::printf("  + %zu images read, decoded, uploaded the plain way     %8.1f  (%.1f MiB of pixels)\n",
                images.size(), imageLoad, pixelsMiB);
    std::printf("  = anchor                                               %8.1f\n", anchor);
    std::printf("  sample game to the first frame of its first level     %8.1f\n", sampleGame);
    std::printf("the game's progress lines (median ms since its start)\n");
    for (size_t i = 0; i < std::size(Milestones); ++i)
        std::printf("  %-24s %8.1f\n", Milestones[i], Median(phases[i]));
    const double peakGame = Median(gamePeak);
    const double peakAnchor = Median(anchorPeak);
    std::printf("peak resident memory, medians of %d runs each (MiB)\n", rounds);
    std::printf("  minimal toolkit + GL canvas program, clear and swap   %8.1f\n", Median(minimalPeak));
    std::printf("  memory anchor: engine's libraries, sound device open,\n"
                "    %zu images padded to powers of two and drawn once    %8.1f\n",
                images.size(), peakAnchor);
    std::printf("  sample game to the first frame of its first level     %8.1f\n", peakGame);
    std::printf("memory: the game's peak minus the anchor's, MiB (goal at most %.1f)\n", MemoryGoalMiB);
    std::printf("memory %.1f (goal %.1f)\n", peakGame - peakAnchor, MemoryGoalMiB);
    std::printf("ratio %.3f (goal 1.25)\n", sampleGame / anchor);
    return 0;
}
