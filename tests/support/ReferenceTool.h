#pragma once

// Running the reference tools of the picture tests (Debian's djpeg, cjpeg, ImageMagick, netpbm)
// honestly: a tool that is not installed skips the test that needs it, with the reason; a tool
// that is there but makes nothing of a valid file fails the test with its own words, its
// complaints and its exit status, never with a bare "no picture".
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "picture/HostTools.h"
#include "platform/Picture.h"

namespace scenara::reference_tool {

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What a shell command wrote to its standard output and its standard error, and how it ended.
struct ToolOutput {
    std::string command;
    bool started = false;
    int status = -1;  // the exit status; 128 + the signal's number for a killed one
    std::string out, err;

    // The command, how it ended and what it said, for a failure's text.
    std::string Describe() const {
        std::string text = "`" + command + "` ";
        text += started ? "exited with status " + std::to_string(status) : "could not be started";
        std::string said = err.size() > 2000 ? err.substr(0, 2000) + "..." : err;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        return text + (said.empty() ? ", saying nothing" : ", saying: " + said);
    }
};

// Runs `command` with /bin/sh (under Wine too, see HostTools.h), its complaints kept in a file of
// their own so that they can be shown.
inline ToolOutput RunTool(const std::string& command) {
    static int runs = 0;
    const std::string errors = testing::TempDir() + "scenara_tool_" + std::to_string(getpid()) +
                               "_" + std::to_string(++runs) + ".err";
    const std::string line = "(" + command + ") 2>" + Quote(host_tools::ToolPath(errors));
    ToolOutput run;
    run.command = command;
#ifdef _WIN32
    if (auto output = host_tools::Run(line)) {
        run.started = true;
        run.status = output->status;
        run.out = std::move(output->text);
        if (!output->problem.empty())
            run.err = "(" + output->problem + ") ";
    }
#else
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.out.append(buffer, n);
        const int ended = ::pclose(pipe);
        run.started = ended != -1;
        run.status = WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + WTERMSIG(ended);
    }
#endif
    {
        std::ifstream in(errors, std::ios::binary);
        run.err.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(errors.c_str());
    return run;
}

// Why `program` cannot be asked here, or nullopt when it can.
inline std::optional<std::string> Unavailable(const std::string& program) {
    if (!host_tools::ToolsReachable())
        return "the reference tools are Debian programs, run here only under Wine";
    static std::map<std::string, bool> found;
    const auto known = found.find(program);
    const bool there = known != found.end()
                           ? known->second
                           : (found[program] = RunTool("command -v " + program).status == 0);
    if (!there)
        return program + " is not installed";
    return std::nullopt;
}

// ImageMagick's convert: Debian's own program, not a wrapper that a PATH might put in front of
// it, where there is one; and whether it works, which it shows by making a picture of a colour.
struct ImageMagickState {
    std::string program;
    std::optional<std::string> missing;  // why there is none
    std::string broken;                  // why the one there does not count: its own words
};

inline const ImageMagickState& ImageMagick() {
    static const ImageMagickState state = [] {
        ImageMagickState s;
        s.program = "/usr/bin/convert";
        if (RunTool("test -x /usr/bin/convert").status != 0) {
            s.program = "convert";
            s.missing = Unavailable("convert");
            if (s.missing)
                return s;
        }
        // Two pixels of #102030 as a binary PPM: the header, then the samples.
        const ToolOutput probe = RunTool(s.program + " -size 2x1 xc:'#102030' -depth 8 ppm:-");
        const std::string samples = "\x10\x20\x30\x10\x20\x30";
        const bool works =
            probe.status == 0 && probe.out.rfind("P6", 0) == 0 &&
            probe.out.size() > samples.size() &&
            probe.out.compare(probe.out.size() - samples.size(), samples.size(), samples) == 0;
        if (!works)
            s.broken = "ImageMagick is installed but makes no picture of a plain colour: " +
                       probe.Describe();
        return s;
    }();
    return state;
}

// The picture a reference tool made of a file, or, when it made none, why.
struct ToolPicture : Picture {
    std::string failure;  // empty when the tool gave the picture
};

// What `run` gave, read by `parse` (which gives the empty picture for what it cannot read).
template <typename Parse>
ToolPicture PictureOf(const ToolOutput& run, Parse parse) {
    ToolPicture result;
    if (run.status == 0)
        static_cast<Picture&>(result) = parse(run.out);
    if (result.Empty())
        result.failure =
            (run.status == 0 ? "no picture could be read from the " +
                                   std::to_string(run.out.size()) + " bytes written by "
                             : std::string("no picture: ")) +
            run.Describe();
    return result;
}

// Whether the tool gave its picture; its own message where not.
inline testing::AssertionResult Given(const ToolPicture& picture) {
    if (picture.failure.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << picture.failure;
}

// What a command made of a valid input, with the tool's own message as a failure where it made
// nothing (the caller stops at the empty output).
inline std::string Made(const std::string& command) {
    const ToolOutput run = RunTool(command);
    if (run.status != 0 || run.out.empty())
        ADD_FAILURE() << "no output: " << run.Describe();
    return run.status == 0 ? run.out : std::string();
}

}  // namespace scenara::reference_tool

// Skips a test whose reference tool is not installed (or cannot be run here at all), with the
// reason.
#define SCENARA_REQUIRE_TOOL(program)                                                      \
    if (const auto scenara_unavailable_ = ::scenara::reference_tool::Unavailable(program)) \
    GTEST_SKIP() << *scenara_unavailable_

// The same for ImageMagick, which must also work: one that is there and makes no picture fails
// the test with its own message.
#define SCENARA_REQUIRE_IMAGEMAGICK()                                           \
    if (const auto& scenara_magick_ = ::scenara::reference_tool::ImageMagick(); \
        scenara_magick_.missing)                                                \
        GTEST_SKIP() << *scenara_magick_.missing;                               \
    else if (!scenara_magick_.broken.empty())                                   \
    GTEST_FAIL() << scenara_magick_.broken
